#include "run/resultwindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "run/resultmodel.h"

namespace marlowen {

namespace {

// Characters of a statement shown in the report; the whole statement was run.
constexpr qsizetype kShownStatement = 2000;
// Characters shown on each side of the place an error refers to.
constexpr qsizetype kErrorContext = 30;
// Widest column after sizing the columns to their contents; wider values stay cut off until the user
// widens the column.
constexpr int kWidestColumn = 300;
// Rows whose values the columns are sized to.
constexpr int kSizedRows = 50;
// Room added to a column sized to its contents, so that neighbouring values do not run together.
constexpr int kColumnPadding = 12;

QString escaped(const QString& text) {
  return text.toHtmlEscaped();
}

QString paragraph(const QString& html, const char* color = nullptr) {
  const QString style = color ? QStringLiteral(" style='color:%1'").arg(QLatin1String(color)) : QString();
  return QStringLiteral("<p%1>%2</p>").arg(style, html);
}

QString statementHtml(const QString& statement) {
  QString shown = statement.left(kShownStatement);
  if (shown.size() < statement.size()) shown += QStringLiteral(u"…（共 %1 个字符）").arg(statement.size());
  return QStringLiteral("<p><code style='white-space:pre-wrap'>%1</code></p>").arg(escaped(shown));
}

// The statement around the place an error refers to, the place itself (up to the next blank) marked.
QString errorPlaceHtml(const std::string& statement, std::int64_t offset) {
  const QString before = QString::fromUtf8(statement.data(), static_cast<qsizetype>(offset));
  const QString rest =
      QString::fromUtf8(statement.data() + offset, static_cast<qsizetype>(statement.size()) - offset);
  qsizetype tokenEnd = 0;
  while (tokenEnd < rest.size() && tokenEnd < kErrorContext && !rest[tokenEnd].isSpace()) ++tokenEnd;
  const QString lead = before.right(kErrorContext);
  QString html = QStringLiteral(u"出错位置：<code style='white-space:pre-wrap'>");
  if (lead.size() < before.size()) html += u'…';
  html += escaped(lead);
  if (tokenEnd == 0) {
    html += QStringLiteral(u"</code><span style='color:#c00000'>（语句在此结束）</span>");
    return html;
  }
  html += QStringLiteral("<span style='color:#c00000;text-decoration:underline'>") +
          escaped(rest.left(tokenEnd)) + QStringLiteral("</span>");
  const QString trail = rest.mid(tokenEnd, kErrorContext);
  html += escaped(trail);
  if (tokenEnd + trail.size() < rest.size()) html += u'…';
  html += QStringLiteral("</code>");
  return html;
}

}  // namespace

ResultTable::ResultTable(ResultModel* model, QWidget* parent) : QTableView(parent), model_(model) {
  setModel(model);
  model->setParent(this);
  setEditTriggers(NoEditTriggers);
  setSelectionMode(ExtendedSelection);
  setSelectionBehavior(SelectItems);
  setWordWrap(false);
  setAlternatingRowColors(true);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader()->setStretchLastSection(false);
  // Columns fit the first rows: before the table is shown the view would measure every row read so far.
  horizontalHeader()->setResizeContentsPrecision(kSizedRows);
  resizeColumnsToContents();
  for (int c = 0; c < model->columnCount(); ++c)
    setColumnWidth(c, std::min(columnWidth(c) + kColumnPadding, kWidestColumn));
}

QString ResultTable::selectionText() const {
  const QItemSelection selection = selectionModel()->selection();
  if (selection.isEmpty()) return {};
  std::vector<char> rowMarked(static_cast<std::size_t>(model_->rowCount()), 0);
  std::vector<char> columnMarked(static_cast<std::size_t>(model_->columnCount()), 0);
  for (const QItemSelectionRange& range : selection) {
    for (int r = range.top(); r <= range.bottom(); ++r) rowMarked[static_cast<std::size_t>(r)] = 1;
    for (int c = range.left(); c <= range.right(); ++c) columnMarked[static_cast<std::size_t>(c)] = 1;
  }
  std::vector<int> rows;
  std::vector<int> columns;
  for (std::size_t r = 0; r < rowMarked.size(); ++r) {
    if (rowMarked[r]) rows.push_back(static_cast<int>(r));
  }
  for (std::size_t c = 0; c < columnMarked.size(); ++c) {
    if (columnMarked[c]) columns.push_back(static_cast<int>(c));
  }
  const bool oneRange = selection.size() == 1;
  return model_->copyText(rows, columns, [&](int row, int column) {
    if (oneRange) return true;
    for (const QItemSelectionRange& range : selection) {
      if (row >= range.top() && row <= range.bottom() && column >= range.left() && column <= range.right())
        return true;
    }
    return false;
  });
}

void ResultTable::copySelection() const {
  const QString text = selectionText();
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void ResultTable::selectAll() {
  model_->fetchAll();
  QTableView::selectAll();
}

void ResultTable::keyPressEvent(QKeyEvent* event) {
  // The view's own copy takes the current cell only.
  if (event->matches(QKeySequence::Copy)) {
    copySelection();
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void ResultTable::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* copy = menu.addAction(QStringLiteral(u"复制"), this, &ResultTable::copySelection);
  copy->setShortcut(QKeySequence::Copy);
  copy->setEnabled(selectionModel()->hasSelection());
  QAction* all = menu.addAction(QStringLiteral(u"全选"), this, &ResultTable::selectAll);
  all->setShortcut(QKeySequence::SelectAll);
  menu.exec(event->globalPos());
}

ResultWindow::ResultWindow(QWidget* mainWindow) : QWidget(mainWindow, Qt::Window), mainWindow_(mainWindow) {
  setObjectName(QStringLiteral("resultWindow"));
  setWindowTitle(QStringLiteral(u"执行结果"));
  setAttribute(Qt::WA_DeleteOnClose, false);

  run_ = new QAction(QStringLiteral(u"再次执行"), this);
  run_->setShortcuts({QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_Return),
                      QKeySequence(Qt::CTRL | Qt::Key_Enter)});
  run_->setShortcutContext(Qt::WindowShortcut);
  run_->setToolTip(QStringLiteral(u"再次执行主窗口输出框中的语句 (F5)"));
  connect(run_, &QAction::triggered, this, &ResultWindow::runRequested);
  addAction(run_);

  auto* close = new QAction(this);
  close->setShortcut(Qt::Key_Escape);
  close->setShortcutContext(Qt::WindowShortcut);
  connect(close, &QAction::triggered, this, &QWidget::close);
  addAction(close);

  open_ = new QAction(QStringLiteral(u"打开数据库…"), this);
  open_->setToolTip(QStringLiteral(u"在一个 SQLite 数据库文件中执行语句"));
  connect(open_, &QAction::triggered, this, &ResultWindow::chooseFile);
  sample_ = new QAction(QStringLiteral(u"示例数据库"), this);
  sample_->setToolTip(QStringLiteral(u"在内存中的示例数据库（STUDENT、DEPARTMENT）中执行语句"));
  connect(sample_, &QAction::triggered, this, &ResultWindow::sampleRequested);

  auto* bar = new QHBoxLayout;
  for (QAction* action : {run_, open_, sample_}) {
    auto* button = new QToolButton(this);
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(button);
  }
  bar->addStretch(1);
  database_ = new QLabel(this);
  database_->setObjectName(QStringLiteral("database"));
  database_->setTextFormat(Qt::PlainText);
  database_->setWordWrap(true);
  database_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  report_ = new QTextBrowser(this);
  report_->setObjectName(QStringLiteral("report"));
  report_->setOpenLinks(false);
  results_ = new QTabWidget(this);
  results_->setObjectName(QStringLiteral("results"));
  results_->setTabBarAutoHide(true);
  results_->setDocumentMode(true);
  connect(results_, &QTabWidget::currentChanged, this, &ResultWindow::updateStatus);
  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(report_);
  splitter->addWidget(results_);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 3);
  splitter->setChildrenCollapsible(false);

  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("status"));
  status_->setTextFormat(Qt::PlainText);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addWidget(database_);
  layout->addWidget(splitter, 1);
  layout->addWidget(status_);
  results_->hide();
  resize(kDefaultSize);
}

ResultWindow::~ResultWindow() {
  clearResults();
}

void ResultWindow::setDatabase(const QString& name, const QString& description) {
  setWindowTitle(name.isEmpty() ? QStringLiteral(u"执行结果") : QStringLiteral(u"执行结果 - ") + name);
  database_->setText(description);
  if (!name.isEmpty()) directory_ = QFileInfo(name).absolutePath();
}

void ResultWindow::clearResults() {
  while (results_->count() > 0) {
    QWidget* page = results_->widget(0);
    results_->removeTab(0);
    delete page;  // with it its model and the statement it still reads
  }
  results_->hide();
  updateStatus();
}

void ResultWindow::showRun(RunView view) {
  clearResults();
  QString html;
  for (const QString& note : view.notes) {
    html += paragraph(QStringLiteral(u"已略去备注（备注不是 SQL，不执行）：") + escaped(note), "#707070");
  }
  if (!view.message.isEmpty())
    html += paragraph(escaped(view.message), view.messageIsError ? "#c00000" : nullptr);

  const auto queries =
      std::count_if(view.report.statements.begin(), view.report.statements.end(),
                    [](const StatementOutcome& o) { return o.kind == StatementOutcome::Kind::Rows; });
  for (StatementOutcome& outcome : view.report.statements) {
    html += statementHtml(QString::fromUtf8(outcome.statement));
    switch (outcome.kind) {
      case StatementOutcome::Kind::Rows: {
        auto* model = new ResultModel(std::move(outcome.rows));
        auto* table = new ResultTable(model);
        connect(model, &ResultModel::progressed, this, &ResultWindow::updateStatus);
        const int number = results_->addTab(table, QStringLiteral(u"结果 %1").arg(results_->count() + 1)) + 1;
        QString line = queries > 1 ? QStringLiteral(u"查询完成，结果见下方“结果 %1”").arg(number)
                                   : QStringLiteral(u"查询完成，结果见下表");
        if (model->atEnd() && !model->truncated())
          line += QStringLiteral(u"（%1 行）").arg(model->rowCount());
        html += paragraph(escaped(line), "#006000");
        break;
      }
      case StatementOutcome::Kind::Changed:
        html += paragraph(QStringLiteral(u"执行成功，%1 行受影响").arg(outcome.changes), "#006000");
        break;
      case StatementOutcome::Kind::Failed:
        html +=
            paragraph(QStringLiteral(u"执行出错：") + escaped(QString::fromUtf8(outcome.error)), "#c00000");
        if (outcome.errorOffset >= 0)
          html += paragraph(errorPlaceHtml(outcome.statement, outcome.errorOffset));
        break;
    }
  }
  if (view.report.stoppedEarly) html += paragraph(QStringLiteral(u"出错语句之后的语句没有执行。"), "#c00000");
  report_->setHtml(html);
  results_->setVisible(results_->count() > 0);
  if (results_->count() > 0) results_->setCurrentIndex(0);
  updateStatus();
}

void ResultWindow::present() {
  if (!placed_) {
    placed_ = true;
    if (QScreen* screen = mainWindow_->screen()) {
      const QRect place =
          placeBeside(mainWindow_->frameGeometry(), kDefaultSize, screen->availableGeometry());
      resize(place.size());
      move(place.topLeft());
    }
  }
  show();
  raise();
  activateWindow();
  if (ResultTable* table = currentTable()) {
    table->setFocus(Qt::OtherFocusReason);
  } else {
    report_->setFocus(Qt::OtherFocusReason);
  }
}

QString ResultWindow::reportText() const {
  return report_->toPlainText();
}

QString ResultWindow::statusText() const {
  return status_->text();
}

QString ResultWindow::databaseText() const {
  return database_->text();
}

int ResultWindow::tableCount() const {
  return results_->count();
}

ResultTable* ResultWindow::table(int index) const {
  return qobject_cast<ResultTable*>(results_->widget(index));
}

ResultTable* ResultWindow::currentTable() const {
  return qobject_cast<ResultTable*>(results_->currentWidget());
}

void ResultWindow::closeEvent(QCloseEvent* event) {
  // A query being read keeps SQLite's hold on its database; a closed window reads no further.
  clearResults();
  QWidget::closeEvent(event);
}

void ResultWindow::chooseFile() {
  if (fileDialog_) {
    fileDialog_->raise();
    fileDialog_->activateWindow();
    return;
  }
  fileDialog_ = new QFileDialog(
      this, QStringLiteral(u"打开数据库"), directory_.isEmpty() ? QDir::homePath() : directory_,
      QStringLiteral(u"SQLite 数据库 (*.db *.sqlite *.sqlite3 *.db3);;所有文件 (*)"));
  fileDialog_->setObjectName(QStringLiteral("openDatabaseDialog"));
  fileDialog_->setFileMode(QFileDialog::ExistingFile);
  fileDialog_->setAcceptMode(QFileDialog::AcceptOpen);
  fileDialog_->setAttribute(Qt::WA_DeleteOnClose);
  // Not modal: being a child of the main window, even a window-modal dialog here would block the main window.
  fileDialog_->setWindowModality(Qt::NonModal);
  connect(fileDialog_.data(), &QFileDialog::fileSelected, this, &ResultWindow::openRequested);
  fileDialog_->show();
}

void ResultWindow::updateStatus() {
  const ResultTable* table = currentTable();
  if (!table) {
    status_->clear();
    return;
  }
  const ResultModel* model = table->resultModel();
  const int rows = model->rowCount();
  if (!model->error().isEmpty()) {
    status_->setText(QStringLiteral(u"读取了 %1 行后出错：").arg(rows) + model->error());
  } else if (!model->atEnd()) {
    status_->setText(QStringLiteral(u"已读取 %1 行，向下滚动读取更多").arg(rows));
  } else if (model->truncated()) {
    status_->setText(QStringLiteral(u"只读取了前 %1 行").arg(rows));
  } else {
    status_->setText(QStringLiteral(u"共 %1 行").arg(rows));
  }
}

QRect placeBeside(const QRect& mainFrame, const QSize& size, const QRect& available) {
  constexpr int gap = 8;
  const QSize smallest = ResultWindow::kSmallestSize;
  const int rightRoom = available.x() + available.width() - (mainFrame.x() + mainFrame.width()) - gap;
  const int leftRoom = mainFrame.x() - available.x() - gap;
  const int belowRoom = available.y() + available.height() - (mainFrame.y() + mainFrame.height()) - gap;
  const int height = std::min(size.height(), available.height());
  const int width = std::min(size.width(), available.width());
  auto fitY = [&](int y, int h) {
    return std::clamp(y, available.y(), std::max(available.y(), available.y() + available.height() - h));
  };
  auto fitX = [&](int x, int w) {
    return std::clamp(x, available.x(), std::max(available.x(), available.x() + available.width() - w));
  };
  auto right = [&](int w) {
    return QRect(mainFrame.x() + mainFrame.width() + gap, fitY(mainFrame.y(), height), w, height);
  };
  auto left = [&](int w) { return QRect(mainFrame.x() - gap - w, fitY(mainFrame.y(), height), w, height); };

  if (rightRoom >= width) return right(width);
  if (leftRoom >= width) return left(width);
  if (std::max(rightRoom, leftRoom) >= smallest.width())
    return rightRoom >= leftRoom ? right(rightRoom) : left(leftRoom);
  if (belowRoom >= smallest.height()) {
    const int h = std::min(height, belowRoom);
    return QRect(fitX(mainFrame.x(), width), mainFrame.y() + mainFrame.height() + gap, width, h);
  }
  return QRect(available.x() + available.width() - width, fitY(mainFrame.y(), height), width, height);
}

}  // namespace marlowen
