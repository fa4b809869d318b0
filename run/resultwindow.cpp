/*
 * Builds the result window: a bar of actions, notice lines, a report pane of HTML that tells each
 * statement's outcome, tabs of ResultTable views over ResultModels, and a side pane with the
 * schema tree and the run history. Callers fill it through setDatabase, showRun, showPlan,
 * showSchema, watch and setRunning, and hear back through signals such as runRequested,
 * stopRequested and exportRequested. updateStatus alone enables the actions and writes the status
 * line; it runs on model progress, on the session's answers and every 100 ms while anything is
 * busy. ResultTable adds copying of selections, small ones at once and large ones through the
 * session's worker, select-all and Ctrl+End that first read every row, and column widths that
 * follow the values scrolled into view; placeBeside picks where the window first appears.
 */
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
#include <QSet>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <algorithm>
#include <tuple>

#include "run/history.h"
#include "run/keys.h"
#include "run/resultmodel.h"

namespace marlowen {

namespace {

// What the schema pane keeps on its items: the name as it can stand in a statement, the table or view that a
// count of rows is for, and the item's place in the tree (to keep it open across a refresh).
constexpr int kSqlNameRole = Qt::UserRole;
constexpr int kTableRole = Qt::UserRole + 1;
constexpr int kPathRole = Qt::UserRole + 2;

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

// With a colour, the paragraph gets it as an inline style; `html` is put in as it is, so callers
// escape any text they pass.
QString paragraph(const QString& html, const char* color = nullptr) {
  const QString style = color ? QStringLiteral(" style='color:%1'").arg(QLatin1String(color)) : QString();
  return QStringLiteral("<p%1>%2</p>").arg(style, html);
}

// At most 2000 × 4 bytes are converted, enough for 2000 characters, and the result is cut to 2000
// UTF-16 units.
QString statementHtml(const StatementOutcome& outcome) {
  // The statement kept is at most a few tens of kilobytes; only its beginning is converted.
  const std::string& kept = outcome.statement;
  QString shown =
      QString::fromUtf8(kept.data(), static_cast<qsizetype>(std::min<std::size_t>(
                                         kept.size(), static_cast<std::size_t>(kShownStatement) * 4)))
          .left(kShownStatement);
  // A note follows when the part shown, in UTF-8 bytes, is shorter than the whole statement: its
  // character count when the kept text is all of it, else its size in bytes, since the characters
  // past what was kept are not known.
  if (static_cast<std::size_t>(shown.toUtf8().size()) < outcome.statementSize) {
    const QString size = outcome.statementSize == kept.size()
                             ? QStringLiteral(u"共 %1 个字符").arg(characterCount(kept))
                             : QStringLiteral(u"共 %1 字节").arg(outcome.statementSize);
    shown += QStringLiteral(u"…（%1）").arg(size);
  }
  return QStringLiteral("<p><code style='white-space:pre-wrap'>%1</code></p>").arg(escaped(shown));
}

// The statement around the place an error refers to, the place itself (up to the next blank) marked.
QString errorPlaceHtml(const StatementOutcome& outcome) {
  const std::string& near = outcome.errorNear;
  // errorNear is a piece of the statement beginning at byte errorNearStart, while errorOffset
  // counts from the statement's start; with errorNearStart 100 and errorOffset 130, 30 bytes of
  // the piece stand before the place. The split relies on the offset lying inside the piece.
  const auto offset = static_cast<std::size_t>(outcome.errorOffset - outcome.errorNearStart);
  const QString before = QString::fromUtf8(near.data(), static_cast<qsizetype>(offset));
  const QString rest = QString::fromUtf8(near.data() + offset, static_cast<qsizetype>(near.size() - offset));
  const bool moreBefore = outcome.errorNearStart > 0;
  const bool moreAfter =
      static_cast<std::size_t>(outcome.errorNearStart) + near.size() < outcome.statementSize;
  // The place marked runs to the next blank, at most 30 characters.
  qsizetype tokenEnd = 0;
  while (tokenEnd < rest.size() && tokenEnd < kErrorContext && !rest[tokenEnd].isSpace()) ++tokenEnd;
  // At most 30 characters before the place are shown; "…" leads when more precede, in the piece or
  // before it.
  const QString lead = before.right(kErrorContext);
  QString html = QStringLiteral(u"出错位置：<code style='white-space:pre-wrap'>");
  if (lead.size() < before.size() || moreBefore) html += u'…';
  html += escaped(lead);
  // With nothing to mark, the text before is followed by a note that the statement ends there.
  if (tokenEnd == 0) {
    html += QStringLiteral(u"</code><span style='color:#c00000'>（语句在此结束）</span>");
    return html;
  }
  html += QStringLiteral("<span style='color:#c00000;text-decoration:underline'>") +
          escaped(rest.left(tokenEnd)) + QStringLiteral("</span>");
  // Up to 30 characters follow the marked part; "…" ends the line when more of the piece or of the
  // statement comes after.
  const QString trail = rest.mid(tokenEnd, kErrorContext);
  html += escaped(trail);
  if (tokenEnd + trail.size() < rest.size() || moreAfter) html += u'…';
  html += QStringLiteral("</code>");
  return html;
}

// "（用时 0.003 秒）" after a statement's outcome.
QString timeNote(std::chrono::nanoseconds elapsed) {
  return QStringLiteral(u"（用时 %1）").arg(secondsText(elapsed));
}

}  // namespace

ResultTable::ResultTable(ResultModel* model, QWidget* parent) : QTableView(parent), model_(model) {
  // The model is reparented to the table, so deleting the table, as clearResults does, deletes the
  // model, whose destructor releases the query it still reads.
  setModel(model);
  model->setParent(this);
  setEditTriggers(NoEditTriggers);
  setSelectionMode(ExtendedSelection);
  setSelectionBehavior(SelectItems);
  setWordWrap(false);
  setAlternatingRowColors(true);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // A fixed row height from the font lets the view place rows without measuring them, which
  // matters for a result of a million rows.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader()->setStretchLastSection(false);
  // Columns fit the first rows: before the table is shown the view would measure every row read so far.
  horizontalHeader()->setResizeContentsPrecision(kSizedRows);
  resizeColumnsToContents();
  // Each column gets 12 pixels of room and no more than 300: a column measured at 350 ends at 300,
  // one at 80 at 92.
  for (int c = 0; c < model->columnCount(); ++c)
    setColumnWidth(c, std::min(columnWidth(c) + kColumnPadding, kWidestColumn));
  connect(model, &ResultModel::progressed, this, &ResultTable::rowsProgressed);
  // Once shown, the columns follow the values that come into view.
  sizedByUser_.assign(static_cast<std::size_t>(model->columnCount()), 0);
  // sectionResized also fires for the widths fitColumns sets; fitting_ tells those apart, so only
  // a column the user sizes is marked and then left alone.
  connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int) {
    if (!fitting_ && column >= 0 && static_cast<std::size_t>(column) < sizedByUser_.size())
      sizedByUser_[static_cast<std::size_t>(column)] = 1;
  });
  // One 50 ms single-shot timer gathers bursts of scrolling, resizing and arriving rows into one
  // fitting.
  fitTimer_.setSingleShot(true);
  fitTimer_.setInterval(50);
  connect(&fitTimer_, &QTimer::timeout, this, &ResultTable::fitColumns);
  connect(model, &QAbstractItemModel::rowsInserted, &fitTimer_, qOverload<>(&QTimer::start));
}

void ResultTable::fitColumns() {
  // A hidden table is not measured; the Show event starts the timer again.
  if (!isVisible()) return;
  fitting_ = true;
  // Only the rows in view are measured.
  horizontalHeader()->setResizeContentsPrecision(0);
  // A column may grow to a third of the viewport, but at least to 100 pixels: a viewport 1200
  // pixels wide allows 400.
  const int widest = std::max(kWidestColumn / 3, viewport()->width() / 3);
  for (int c = 0; c < model_->columnCount(); ++c) {
    if (sizedByUser_[static_cast<std::size_t>(c)]) continue;
    const int wanted = std::min(
        std::max(sizeHintForColumn(c), horizontalHeader()->sectionSizeHint(c)) + kColumnPadding, widest);
    // Columns only grow, so a column does not shrink back when its wide values scroll out of view.
    if (wanted > columnWidth(c)) setColumnWidth(c, wanted);
  }
  fitting_ = false;
}

void ResultTable::scrollContentsBy(int dx, int dy) {
  QTableView::scrollContentsBy(dx, dy);
  // Only a vertical scroll brings new rows into view.
  if (dy != 0) fitTimer_.start();
}

bool ResultTable::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Show || event->type() == QEvent::Resize) fitTimer_.start();
  if (event->type() == QEvent::ToolTip) {
    // A value that its column cuts short shows whole (as far as it is shown at all) as the tooltip.
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    // Only cells the model gives no tooltip of its own get this one, and only when the shown text
    // plus the padding is wider than the column.
    if (index.isValid() && !model_->data(index, Qt::ToolTipRole).isValid()) {
      const QString shown = model_->data(index, Qt::DisplayRole).toString();
      if (fontMetrics().horizontalAdvance(shown) + kColumnPadding > columnWidth(index.column())) {
        QToolTip::showText(help->globalPos(), shown, viewport(), visualRect(index));
        // Returning true keeps the view from showing its own tooltip over this one.
        return true;
      }
    }
  }
  return QTableView::viewportEvent(event);
}

// Each selected rectangle is passed as it stands; copyRows sorts and merges them.
CopySelection ResultTable::selection() const {
  CopySelection picked;
  for (const QItemSelectionRange& range : selectionModel()->selection())
    picked.ranges.push_back({range.top(), range.left(), range.bottom(), range.right()});
  return picked;
}

QString ResultTable::selectionText() const {
  // Copies on the calling thread with the header and no stop flag.
  return copyRows(model_->columnNames(), model_->rows(), selection(), true, kCopyLimit).text;
}

void ResultTable::copySelection() {
  copy(true);
}

void ResultTable::copySelectionWithoutHeader() {
  copy(false);
}

void ResultTable::copy(bool withHeader) {
  // While select-all waits for every row, the copy is remembered with its header choice and made
  // by rowsProgressed once the rows are in.
  if (selectAllWaits_) {
    copyWaits_ = true;
    copyWithHeader_ = withHeader;
    return;
  }
  // One background copy at a time.
  if (copying_) return;
  const CopySelection picked = selection();
  if (picked.ranges.empty()) return;
  // Cells are counted range by range, 1000 rows by 5 columns giving 5000; overlapping ranges count
  // their shared cells twice.
  std::size_t cells = 0;
  for (const CopySelection::Range& r : picked.ranges)
    cells += static_cast<std::size_t>(r.bottom - r.top + 1) * static_cast<std::size_t>(r.right - r.left + 1);
  DatabaseSession* worker = model_->worker();
  // A small selection, or a model without a session, is copied at once.
  if (cells <= kQuickCopyCells || !worker) {
    copied(copyRows(model_->columnNames(), model_->rows(), picked, withHeader, kCopyLimit));
    return;
  }
  // The rows stay as they are while the worker reads them: it gets the list of their batches.
  copying_ = true;
  auto result = std::make_shared<CopiedText>();
  const std::atomic<bool>* stop = worker->stopFlag();
  // The first function fills the shared result; the second, guarded by a QPointer, hands it to
  // copied() unless the table has gone meanwhile.
  worker->post([result, names = model_->columnNames(), rows = model_->rows(), picked, withHeader,
                stop] { *result = copyRows(names, rows, picked, withHeader, kCopyLimit, stop); },
               [table = QPointer<ResultTable>(this), result] {
                 if (!table) return;
                 table->copying_ = false;
                 table->copied(*result);
               });
  emit told(QStringLiteral(u"正在复制 %1 个单元格…").arg(cells));
}

void ResultTable::copied(const CopiedText& copied) {
  // A stopped copy leaves the clipboard as it was.
  if (copied.stopped) {
    emit told(QStringLiteral(u"复制已停止，剪贴板没有改变。"));
    return;
  }
  // An empty text changes nothing, so an empty clipboard does not replace what was on it.
  if (copied.text.isEmpty()) return;
  QGuiApplication::clipboard()->setText(copied.text);
  QStringList said;
  // Rows left out because of kCopyLimit are reported with the number copied and the number
  // selected.
  if (copied.rows < copied.rowsAsked)
    said << QStringLiteral(u"只复制了前 %1 行（共选中 %2 行；一次最多复制 %3 个字符）。")
                .arg(copied.rows)
                .arg(copied.rowsAsked)
                .arg(kCopyLimit);
  if (copied.cutValues > 0)
    said << QStringLiteral(u"%1 个值太长，只复制了开头（每个值最多 %2 字节）。")
                .arg(copied.cutValues)
                .arg(RowBatch::kKeptCellBytes);
  // A large copy with nothing else to report still says how many rows it took; an empty `said`
  // gives an empty notice, which tell() hides.
  if (said.isEmpty() && copied.rowsAsked > static_cast<std::size_t>(kQuickCopyCells))
    said << QStringLiteral(u"已复制 %1 行。").arg(copied.rows);
  emit told(said.join(u' '));
}

// Selecting before every row is read would select only the rows read so far, so the rows are read
// first and rowsProgressed selects them once reading ends.
void ResultTable::selectAll() {
  if (!model_->atEnd()) {
    selectAllWaits_ = true;
    model_->readAll();
    return;
  }
  QTableView::selectAll();
}

bool ResultTable::busy() const {
  return model_->reading() || copying_ || selectAllWaits_;
}

void ResultTable::rowsProgressed() {
  // Runs on every progressed signal; nothing happens until the pending read has ended, whether at
  // the end, stopped or failed.
  if (model_->reading()) return;
  if (selectAllWaits_) {
    selectAllWaits_ = false;
    // The selection is made before the waiting copy, so that copy takes all the rows.
    QTableView::selectAll();
    if (copyWaits_) {
      copyWaits_ = false;
      copy(copyWithHeader_);
    }
  }
  if (endWaits_) {
    endWaits_ = false;
    // The last row in the column of the current cell, or the first column when there is none.
    const QModelIndex last = model_->index(model_->rowCount() - 1, std::max(0, currentIndex().column()));
    setCurrentIndex(last);
    scrollTo(last);
  }
}

void ResultTable::keyPressEvent(QKeyEvent* event) {
  // The view's own copy takes the current cell only.
  if (event->matches(QKeySequence::Copy)) {
    copySelection();
    event->accept();
    return;
  }
  // Ctrl+End goes to the last row of the result, not to the last row read so far.
  if (event->matches(QKeySequence::MoveToEndOfDocument) && !model_->atEnd()) {
    endWaits_ = true;
    model_->readAll();
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void ResultTable::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  // The same copy as Ctrl+C, with the header; the entries below copy without it and select every
  // row.
  QAction* copy = menu.addAction(QStringLiteral(u"复制"), this, &ResultTable::copySelection);
  copy->setShortcut(QKeySequence::Copy);
  copy->setEnabled(selectionModel()->hasSelection());
  QAction* bare =
      menu.addAction(QStringLiteral(u"复制（不含列名）"), this, &ResultTable::copySelectionWithoutHeader);
  bare->setEnabled(selectionModel()->hasSelection());
  QAction* all = menu.addAction(QStringLiteral(u"全选"), this, &ResultTable::selectAll);
  all->setShortcut(QKeySequence::SelectAll);
  menu.exec(event->globalPos());
}

// A top-level window that keeps the main window as parent; with WA_DeleteOnClose off, closing
// hides it and it stays for the next run.
ResultWindow::ResultWindow(QWidget* mainWindow) : QWidget(mainWindow, Qt::Window), mainWindow_(mainWindow) {
  setObjectName(QStringLiteral("resultWindow"));
  setAttribute(Qt::WA_DeleteOnClose, false);

  run_ = new QAction(QStringLiteral(u"再次执行 (F5)"), this);
  run_->setShortcuts(runKeys());
  // WindowShortcut lets F5 act from any widget of this window.
  run_->setShortcutContext(Qt::WindowShortcut);
  run_->setToolTip(QStringLiteral(u"再次执行主窗口输出框中的语句 (F5)"));
  connect(run_, &QAction::triggered, this, &ResultWindow::runRequested);
  addAction(run_);

  stop_ = new QAction(QStringLiteral(u"停止 (Esc)"), this);
  stop_->setObjectName(QStringLiteral("stop"));
  stop_->setToolTip(QStringLiteral(u"停止正在执行的语句、读取或复制 (Esc)"));
  // Off until updateStatus finds something busy.
  stop_->setEnabled(false);
  connect(stop_, &QAction::triggered, this, &ResultWindow::stopRequested);

  // Esc stops what runs; when nothing runs it closes the window.
  auto* escape = new QAction(this);
  escape->setShortcut(Qt::Key_Escape);
  escape->setShortcutContext(Qt::WindowShortcut);
  connect(escape, &QAction::triggered, this, &ResultWindow::escape);
  addAction(escape);

  open_ = new QAction(QStringLiteral(u"打开数据库…"), this);
  open_->setToolTip(QStringLiteral(u"在一个 SQLite 数据库文件中执行语句"));
  connect(open_, &QAction::triggered, this, &ResultWindow::chooseFile);
  plan_ = new QAction(QStringLiteral(u"查询计划"), this);
  plan_->setObjectName(QStringLiteral("plan"));
  plan_->setToolTip(QStringLiteral(u"SQLite 会怎样执行选中的部分或光标所在的语句（不执行它）"));
  connect(plan_, &QAction::triggered, this, &ResultWindow::planRequested);
  export_ = new QAction(QStringLiteral(u"导出…"), this);
  export_->setObjectName(QStringLiteral("export"));
  export_->setToolTip(QStringLiteral(u"把当前结果的所有行写入 CSV 或制表符分隔的文本文件"));
  connect(export_, &QAction::triggered, this, &ResultWindow::chooseExportFile);
  sample_ = new QAction(QStringLiteral(u"示例数据库"), this);
  sample_->setToolTip(QStringLiteral(u"在内存中的示例数据库（STUDENT、DEPARTMENT）中执行语句"));
  connect(sample_, &QAction::triggered, this, &ResultWindow::sampleRequested);

  auto* bar = new QHBoxLayout;
  // One text-only button for each action; the escape action has no button.
  for (QAction* action : {run_, stop_, plan_, export_, open_, sample_}) {
    auto* button = new QToolButton(this);
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(button);
  }
  bar->addStretch(1);
  // Plain text, so a message that holds "<" is not read as markup; text can be selected and
  // copied.
  auto label = [this](const char* name) {
    auto* line = new QLabel(this);
    line->setObjectName(QLatin1String(name));
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return line;
  };
  notice_ = label("notice");
  notice_->hide();
  database_ = label("database");
  transaction_ = label("transaction");
  transaction_->setText(QStringLiteral(u"事务进行中：修改尚未提交。执行 COMMIT 保存，或 ROLLBACK 撤销。"));
  transaction_->setStyleSheet(QStringLiteral("color:#a05000"));
  transaction_->hide();

  report_ = new QTextBrowser(this);
  report_->setObjectName(QStringLiteral("report"));
  // Links in the report do nothing.
  report_->setOpenLinks(false);
  results_ = new QTabWidget(this);
  results_->setObjectName(QStringLiteral("results"));
  results_->setTabBarAutoHide(true);
  results_->setDocumentMode(true);
  // The status line speaks of the tab shown, so it is rewritten when the tab changes.
  connect(results_, &QTabWidget::currentChanged, this, &ResultWindow::updateStatus);
  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(report_);
  splitter->addWidget(results_);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 3);
  splitter->setChildrenCollapsible(false);

  // Beside the results: the session's history.
  side_ = new QTabWidget(this);
  side_->setObjectName(QStringLiteral("side"));
  side_->setDocumentMode(true);
  history_ = new QTableView(side_);
  history_->setObjectName(QStringLiteral("history"));
  history_->setSelectionBehavior(QAbstractItemView::SelectRows);
  history_->setSelectionMode(QAbstractItemView::SingleSelection);
  history_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  history_->setWordWrap(false);
  history_->verticalHeader()->hide();
  history_->horizontalHeader()->setStretchLastSection(true);
  // The filter below takes Enter and F5 on an entry.
  history_->installEventFilter(this);
  connect(history_, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& index) { emit historyRestoreRequested(index.row()); });
  schema_ = new QTreeWidget(side_);
  schema_->setObjectName(QStringLiteral("schema"));
  schema_->setHeaderLabels({QStringLiteral(u"名称"), QStringLiteral(u"类型"), QStringLiteral(u"说明")});
  schema_->setContextMenuPolicy(Qt::CustomContextMenu);
  schema_->setToolTip(QStringLiteral(u"双击名称，把它放到输出框的光标处"));
  // Group items and index items carry no SQL name, so double-clicking them does nothing.
  connect(schema_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
    const QString name = item->data(0, kSqlNameRole).toString();
    if (!name.isEmpty()) emit nameChosen(name);
  });
  connect(schema_, &QWidget::customContextMenuRequested, this, &ResultWindow::schemaMenu);
  side_->addTab(schema_, QStringLiteral(u"结构"));
  side_->addTab(history_, QStringLiteral(u"历史"));
  auto* across = new QSplitter(Qt::Horizontal, this);
  across->addWidget(side_);
  across->addWidget(splitter);
  across->setStretchFactor(0, 1);
  across->setStretchFactor(1, 3);
  across->setChildrenCollapsible(false);

  status_ = label("status");
  status_->setWordWrap(false);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addWidget(notice_);
  layout->addWidget(database_);
  layout->addWidget(transaction_);
  layout->addWidget(across, 1);
  layout->addWidget(status_);
  // Hidden until a run adds a table.
  results_->hide();
  resize(kDefaultSize);

  // While something runs, the time and the rows read so far are shown as they grow.
  tick_.setInterval(100);
  connect(&tick_, &QTimer::timeout, this, &ResultWindow::updateStatus);
  updateTitle();
}

ResultWindow::~ResultWindow() {
  clearResults();
}

void ResultWindow::setDatabase(const QString& name, const QString& description) {
  name_ = name;
  updateTitle();
  database_->setText(description);
  // Dialogs then open in the database's folder; an empty name keeps the folder they had.
  if (!name.isEmpty()) directory_ = QFileInfo(name).absolutePath();
}

void ResultWindow::setTransactionOpen(bool open) {
  transaction_->setVisible(open);
}

void ResultWindow::setHistory(RunHistory* history) {
  history_->setModel(history);
  history_->resizeColumnToContents(RunHistory::Started);
  history_->setColumnWidth(RunHistory::Statements, 200);
  // The newest run stands first and is the one Enter takes.
  connect(history, &QAbstractItemModel::rowsInserted, history_,
          [this] { history_->setCurrentIndex(history_->model()->index(0, RunHistory::Statements)); });
}

void ResultWindow::showSchema(const Schema& schema) {
  // What was open stays open, so that a refresh after a run does not fold the user's view away.
  QSet<QString> expanded;
  // Items are remembered by their path in the tree, such as a group title, an object's name and a
  // column's name joined by "/", which stays the same across a refresh.
  for (QTreeWidgetItemIterator it(schema_); *it; ++it) {
    if ((*it)->isExpanded()) expanded.insert((*it)->data(0, kPathRole).toString());
  }
  // Nothing shown before means the first schema: tables and views then start open; later the
  // user's choice is kept.
  const bool first = schema_->topLevelItemCount() == 0;
  schema_->clear();
  auto text = [](const std::string& value) { return QString::fromStdString(value); };
  auto add = [&](QTreeWidgetItem* parent, const QString& path, const QStringList& columns,
                 const std::string& sqlName, const QString& toolTip = QString()) {
    auto* item = parent ? new QTreeWidgetItem(parent, columns) : new QTreeWidgetItem(schema_, columns);
    item->setData(0, kPathRole, path);
    if (!sqlName.empty()) item->setData(0, kSqlNameRole, text(sqlName));
    if (!toolTip.isEmpty()) item->setToolTip(0, toolTip);
    if (expanded.contains(path)) item->setExpanded(true);
    return item;
  };
  // All four groups are shown, each with its count, even when it holds nothing.
  const std::pair<SchemaObject::Kind, QString> kinds[] = {
      {SchemaObject::Kind::Table, QStringLiteral(u"表")},
      {SchemaObject::Kind::View, QStringLiteral(u"视图")},
      {SchemaObject::Kind::Index, QStringLiteral(u"索引")},
      {SchemaObject::Kind::Trigger, QStringLiteral(u"触发器")}};
  for (const auto& [kind, title] : kinds) {
    const auto count = std::count_if(schema.objects.begin(), schema.objects.end(),
                                     [kind = kind](const SchemaObject& o) { return o.kind == kind; });
    QTreeWidgetItem* group = add(nullptr, title, {QStringLiteral(u"%1（%2）").arg(title).arg(count)}, {});
    if (first && (kind == SchemaObject::Kind::Table || kind == SchemaObject::Kind::View))
      group->setExpanded(true);
    for (const SchemaObject& object : schema.objects) {
      if (object.kind != kind) continue;
      const QString name = text(object.name);
      QString about;
      // Later notes replace earlier ones: a virtual table replaces the internal note, and a read
      // error replaces everything.
      if (object.internal) about = QStringLiteral(u"SQLite 内部");
      if (kind == SchemaObject::Kind::Index || kind == SchemaObject::Kind::Trigger)
        about = QStringLiteral(u"属于 ") + text(object.table) + (about.isEmpty() ? QString() : u'，' + about);
      if (object.tableKind == SchemaObject::TableKind::Virtual) about = QStringLiteral(u"虚拟表");
      if (!object.error.empty()) about = QStringLiteral(u"读不出：") + text(object.error);
      QTreeWidgetItem* item =
          add(group, title + u'/' + name, {name, QString(), about}, object.sqlName, text(object.sql));
      // Only tables and views carry the table role, so only they get a row count and the count
      // entry of the menu.
      item->setData(
          0, kTableRole,
          (kind == SchemaObject::Kind::Table || kind == SchemaObject::Kind::View) ? name : QString());
      if (object.internal) item->setForeground(0, palette().brush(QPalette::Disabled, QPalette::Text));
      for (const SchemaColumn& column : object.columns) {
        QStringList notes;
        if (column.primaryKey > 0) notes << QStringLiteral(u"主键 %1").arg(column.primaryKey);
        if (column.notNull) notes << QStringLiteral(u"非空");
        if (column.defaultValue) notes << QStringLiteral(u"默认 ") + text(*column.defaultValue);
        if (column.hidden != SchemaColumn::Hidden::No) notes << QStringLiteral(u"隐藏或生成列");
        add(item, title + u'/' + name + u'/' + text(column.name),
            {text(column.name), text(column.type), notes.join(u'，')}, column.sqlName);
      }
      for (const SchemaIndex& index : object.indexes) {
        QStringList columns;
        for (const SchemaIndexColumn& column : index.columns) {
          // Only the index's key columns are listed; a key column without a name is an expression
          // and is listed as one.
          if (column.key) columns << (column.name.empty() ? QStringLiteral(u"表达式") : text(column.name));
        }
        add(item, title + u'/' + name + QStringLiteral(u"/索引/") + text(index.name),
            {text(index.name), index.unique ? QStringLiteral(u"唯一索引") : QStringLiteral(u"索引"),
             columns.join(QStringLiteral(", "))},
            {});
      }
    }
  }
  schema_->resizeColumnToContents(0);
  // A read error comes last as a top-level item with no path and no SQL name.
  if (!schema.error.empty())
    add(nullptr, QString(), {QStringLiteral(u"读取结构时出错：") + text(schema.error)}, {});
}

void ResultWindow::showRowCount(const QString& table, const QString& text) {
  for (QTreeWidgetItemIterator it(schema_); *it; ++it) {
    // The count is written in the type column of each item for that table or view.
    if ((*it)->data(0, kTableRole).toString() == table) (*it)->setText(1, text);
  }
}

void ResultWindow::schemaMenu(const QPoint& at) {
  QTreeWidgetItem* item = schema_->itemAt(at);
  if (!item) return;
  QMenu menu(this);
  const QString name = item->data(0, kSqlNameRole).toString();
  if (!name.isEmpty()) {
    menu.addAction(QStringLiteral(u"放到输出框（双击）"), this, [this, name] { emit nameChosen(name); });
  }
  const QString table = item->data(0, kTableRole).toString();
  if (!table.isEmpty()) {
    menu.addAction(QStringLiteral(u"统计行数"), this, [this, table] { emit rowCountRequested(table); });
  }
  // An item with neither a name nor a table gets no menu.
  if (!menu.isEmpty()) menu.exec(schema_->viewport()->mapToGlobal(at));
}

void ResultWindow::showPlan(const QString& statement, const QueryPlan& plan) {
  // The previous tables go first, since a plan replaces what the window shows.
  clearResults();
  tell(QString());
  QString html = paragraph(QStringLiteral(u"查询计划（语句没有执行）："));
  html += QStringLiteral("<p><code style='white-space:pre-wrap'>%1</code></p>")
              .arg(escaped(statement.left(kShownStatement)));
  if (plan.stopped) {
    html += paragraph(QStringLiteral(u"已停止。"), "#a05000");
  } else if (!plan.error.empty()) {
    html += paragraph(QStringLiteral(u"执行出错：") + escaped(QString::fromStdString(plan.error)), "#c00000");
  } else if (plan.pragma) {
    html += paragraph(QStringLiteral(u"PRAGMA 没有查询计划；为了不改动任何设置，它也没有被预先处理。"));
  } else if (plan.tree.empty()) {
    html += paragraph(QStringLiteral(u"SQLite 执行这条语句时不读取表中的行，所以没有查询计划。"));
  } else {
    QString tree;
    for (const std::string& line : plan.tree) tree += QString::fromStdString(line) + u'\n';
    html += QStringLiteral("<pre>%1</pre>").arg(escaped(tree));
  }
  if (plan.moreStatements) html += paragraph(QStringLiteral(u"只显示了第一条语句的查询计划。"), "#707070");
  report_->setHtml(html);
  updateStatus();
}

void ResultWindow::chooseExportFile() {
  if (!currentTable()) {
    tell(QStringLiteral(u"没有可以导出的结果：先执行一条查询。"), true);
    return;
  }
  // One export dialog at a time; the QPointer clears itself once the dialog deletes itself on
  // close.
  if (exportDialog_) {
    exportDialog_->raise();
    exportDialog_->activateWindow();
    return;
  }
  const QString csv = QStringLiteral(u"CSV 文件 (*.csv)");
  const QString tabs = QStringLiteral(u"制表符分隔的文本 (*.tsv *.txt)");
  exportDialog_ =
      new QFileDialog(this, QStringLiteral(u"导出结果"), directory_.isEmpty() ? QDir::homePath() : directory_,
                      csv + QStringLiteral(";;") + tabs);
  exportDialog_->setObjectName(QStringLiteral("exportDialog"));
  exportDialog_->setAcceptMode(QFileDialog::AcceptSave);
  exportDialog_->setFileMode(QFileDialog::AnyFile);
  exportDialog_->setDefaultSuffix(QStringLiteral("csv"));
  exportDialog_->selectFile(QStringLiteral(u"结果.csv"));
  exportDialog_->setAttribute(Qt::WA_DeleteOnClose);
  exportDialog_->setWindowModality(Qt::NonModal);
  connect(exportDialog_.data(), &QFileDialog::fileSelected, this, [this, tabs](const QString& path) {
    // Tab-separated when its filter is chosen or the name ends in .tsv or .txt, CSV otherwise:
    // "a.txt" chosen under the CSV filter still gives tabs.
    const bool tabSeparated = exportDialog_->selectedNameFilter() == tabs ||
                              path.endsWith(QStringLiteral(".tsv")) || path.endsWith(QStringLiteral(".txt"));
    emit exportRequested(path, tabSeparated ? ExportFormat::TabSeparated : ExportFormat::Csv);
  });
  exportDialog_->show();
}

bool ResultWindow::eventFilter(QObject* watched, QEvent* event) {
  // Taking the ShortcutOverride keeps the window's F5 shortcut from seeing the key; only the
  // KeyPress emits, so one press runs the entry once.
  if (watched == history_ &&
      (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
    // Enter and F5 on an entry run it again, ahead of the window's own F5.
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool runs =
        key->modifiers() == Qt::NoModifier &&
        (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_F5);
    if (runs && history_->currentIndex().isValid()) {
      event->accept();
      if (event->type() == QEvent::KeyPress) emit historyRunRequested(history_->currentIndex().row());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void ResultWindow::watch(DatabaseSession* session) {
  // Only one session is watched: its answers update the status.
  if (session_) disconnect(session_, nullptr, this, nullptr);
  session_ = session;
  if (session) connect(session, &DatabaseSession::answered, this, &ResultWindow::updateStatus);
  updateStatus();
}

void ResultWindow::setRunning(const QString& what) {
  // An empty text means nothing runs; the clock restarts only when a run begins.
  running_ = what;
  if (!what.isEmpty()) runningFor_.start();
  updateStatus();
}

void ResultWindow::tell(const QString& text, bool isError) {
  notice_->setText(text);
  // Red for errors; an empty text hides the line.
  notice_->setStyleSheet(isError ? QStringLiteral("color:#c00000") : QString());
  notice_->setVisible(!text.isEmpty());
}

void ResultWindow::clearResults() {
  while (results_->count() > 0) {
    QWidget* page = results_->widget(0);
    // The tab is removed before its page is deleted, so the tab widget holds no deleted page.
    results_->removeTab(0);
    delete page;  // with it its model and the query it still reads
  }
  results_->hide();
  updateStatus();
}

void ResultWindow::closeResults() {
  for (int i = 0; i < results_->count(); ++i) {
    // Reading stops but the rows read stay shown, unlike clearResults.
    if (ResultTable* shown = table(i)) shown->resultModel()->close();
  }
}

// The view is taken by value so that its columns and rows can be moved into the models.
void ResultWindow::showRun(RunView view) {
  clearResults();
  tell(QString());
  QString html;
  for (const QString& note : view.notes) {
    html += paragraph(QStringLiteral(u"已略去备注（备注不是 SQL，不执行）：") + escaped(note), "#707070");
  }
  if (!view.message.isEmpty())
    html += paragraph(escaped(view.message), view.messageIsError ? "#c00000" : nullptr);

  // With more than one query each result line names its tab; with one it points to the table
  // below.
  const auto queries =
      std::count_if(view.report.statements.begin(), view.report.statements.end(),
                    [](const StatementOutcome& o) { return o.kind == StatementOutcome::Kind::Rows; });
  bool stopped = false;
  for (std::size_t i = 0; i < view.report.statements.size(); ++i) {
    StatementOutcome& outcome = view.report.statements[i];
    const bool last = i + 1 == view.report.statements.size();
    html += statementHtml(outcome);
    stopped = stopped || outcome.stopped;
    switch (outcome.kind) {
      case StatementOutcome::Kind::Rows: {
        const std::optional<std::vector<PlanRow>> planned =
            outcome.queryPlan ? planRows(outcome.columns, outcome.rows) : std::nullopt;
        auto* model = new ResultModel(std::move(outcome.columns), std::move(outcome.rows));
        model->setStatement(outcome.statement, outcome.statementSize == outcome.statement.size());
        ReadState state;
        // Only the last statement can still have rows left in SQLite, under view.query; earlier
        // results are complete as given, and query 0 means nothing is left.
        state.atEnd = !last || view.query == 0;
        state.truncated = outcome.truncated;
        state.stopped = outcome.stopped;
        state.error = outcome.error;
        // Earlier statements get query 0, so their models keep the session only for large copies
        // and read nothing.
        model->setSource(view.session, last ? view.query : 0, state);
        auto* table = new ResultTable(model);
        connect(model, &ResultModel::progressed, this, &ResultWindow::updateStatus);
        connect(table, &ResultTable::told, this, [this](const QString& text) {
          tell(text);
          updateStatus();
        });
        // addTab returns the tab's index, so the number counts from 1.
        const int number = results_->addTab(table, QStringLiteral(u"结果 %1").arg(results_->count() + 1)) + 1;
        QString line;
        if (outcome.stopped) {
          line = QStringLiteral(u"已停止：读取了 %1 行").arg(model->rowCount());
        } else {
          line = queries > 1 ? QStringLiteral(u"查询完成，结果见下方“结果 %1”").arg(number)
                             : QStringLiteral(u"查询完成，结果见下表");
        }
        QStringList details;
        // A row count is given only when every row was read, none left out and reading not
        // stopped; otherwise the status line says how far reading got.
        if (model->atEnd() && !model->truncated() && !outcome.stopped)
          details << QStringLiteral(u"%1 行").arg(model->rowCount());
        details << QStringLiteral(u"用时 %1").arg(secondsText(outcome.elapsed));
        line += QStringLiteral(u"（%1）").arg(details.join(u'，'));
        html += paragraph(escaped(line), outcome.stopped ? "#a05000" : "#006000");
        // An EXPLAIN QUERY PLAN result shows as a table and, drawn from the same rows, as a tree.
        if (planned) {
          // EXPLAIN QUERY PLAN: the rows as the tree they stand for.
          QString tree;
          for (const std::string& l : drawPlan(*planned)) tree += QString::fromStdString(l) + u'\n';
          html += QStringLiteral("<pre>%1</pre>").arg(escaped(tree));
        }
        break;
      }
      case StatementOutcome::Kind::Changed:
        html += paragraph(
            QStringLiteral(u"执行成功，%1 行受影响").arg(outcome.changes) + timeNote(outcome.elapsed),
            "#006000");
        break;
      case StatementOutcome::Kind::Failed:
        if (outcome.stopped) {
          html += paragraph(QStringLiteral(u"已停止") + timeNote(outcome.elapsed) +
                                QStringLiteral(u"：SQLite 放弃了这条语句，数据库保持它执行之前的样子。"),
                            "#a05000");
          break;
        }
        QString why;
        if (outcome.outOfMemory) why = QStringLiteral(u"（这次执行可用的内存用完了）");
        // A statement that was too long is reported as such even when memory also ran out; the
        // limit is shifted from bytes to megabytes, 104857600 >> 20 giving 100.
        if (outcome.tooLong)
          why = QStringLiteral(u"（一条语句最长 %1 MB，SQLite 解析它要用几倍于此的内存）")
                    .arg(RunLimits().longestStatement >> 20);
        html += paragraph(
            QStringLiteral(u"执行出错：") + escaped(QString::fromStdString(outcome.error)) + why, "#c00000");
        // errorOffset is −1 when SQLite names no place.
        if (outcome.errorOffset >= 0) html += paragraph(errorPlaceHtml(outcome));
        break;
    }
  }
  // Whether a stop or an error ended the run is told by whether any outcome was stopped.
  if (view.report.stoppedEarly) {
    html += paragraph(stopped ? QStringLiteral(u"停止之后的语句没有执行。")
                              : QStringLiteral(u"出错语句之后的语句没有执行。"),
                      stopped ? "#a05000" : "#c00000");
  }
  report_->setHtml(html);
  results_->setVisible(results_->count() > 0);
  if (results_->count() > 0) results_->setCurrentIndex(0);
  updateStatus();
}

void ResultWindow::present() {
  // Only the first showing picks a place; after that the window opens where the user left it.
  if (!placed_) {
    placed_ = true;
    if (QScreen* screen = mainWindow_->screen()) {
      // The window's frame is not known before it is shown: the main window's, under the same window
      // manager, stands in for it.
      const QRect outer = mainWindow_->frameGeometry();
      const QRect inner = mainWindow_->geometry();
      const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                           outer.right() - inner.right(), outer.bottom() - inner.bottom());
      // The box to keep in sight, in screen coordinates; with none, an empty rectangle.
      const QRect keep =
          keptInSight_ ? QRect(keptInSight_->mapToGlobal(QPoint(0, 0)), keptInSight_->size()) : QRect();
      const QSize framed(frame.left() + frame.right(), frame.top() + frame.bottom());
      const QRect place = placeBeside(outer, keep, kDefaultSize + framed, kSmallestSize + framed,
                                      screen->availableGeometry());
      // placeBeside works with frames, so the place is shrunk by the frame to give the window's
      // own size.
      resize(place.size().shrunkBy(frame));
      move(place.topLeft());
    }
  }
  show();
  raise();
  activateWindow();
  // The table shown takes the keys, or the report when there is none.
  focusResult();
}

void ResultWindow::focusResult() {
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

QString ResultWindow::noticeText() const {
  // isVisibleTo asks whether the label would show within this window, so the answer holds even
  // while the window is hidden.
  return notice_->isVisibleTo(const_cast<ResultWindow*>(this)) ? notice_->text() : QString();
}

QString ResultWindow::transactionText() const {
  return transaction_->isVisibleTo(const_cast<ResultWindow*>(this)) ? transaction_->text() : QString();
}

bool ResultWindow::busy() const {
  // Busy when a run is under way, when the watched session says it is busy, or when a table reads
  // rows or copies.
  return !running_.isEmpty() || (session_ && session_->busy()) || readingRows();
}

bool ResultWindow::readingRows() const {
  for (int i = 0; i < results_->count(); ++i) {
    // Every tab holds a ResultTable, as showRun adds only these.
    if (table(i)->busy()) return true;
  }
  return false;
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
  // What runs for a window no one sees stops, and a query being read keeps SQLite's hold on its database: a
  // closed window reads no further.
  if (busy()) emit stopRequested();
  // Deleting the tables deletes their models, which close the queries they still read.
  clearResults();
  QWidget::closeEvent(event);
}

void ResultWindow::escape() {
  // Esc stops what is busy first; only when nothing is busy does it close the window.
  if (busy()) {
    emit stopRequested();
  } else {
    close();
  }
}

void ResultWindow::chooseFile() {
  // One open dialog at a time, brought forward when asked for again.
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

void ResultWindow::updateTitle() {
  QString title = QStringLiteral(u"执行结果");
  if (!name_.isEmpty()) title += QStringLiteral(" - ") + name_;
  if (!running_.isEmpty()) title += QStringLiteral(u"（正在执行）");
  setWindowTitle(title);
}

void ResultWindow::updateStatus() {
  // Stop works only while something is busy; Run again only while no run is under way, so it stays
  // on while rows are read; the other actions wait until all work ends.
  const bool working = busy();
  stop_->setEnabled(working);
  run_->setEnabled(running_.isEmpty());
  open_->setEnabled(!working);
  sample_->setEnabled(!working);
  plan_->setEnabled(!working);
  export_->setEnabled(!working);
  updateTitle();
  if (working) {
    // The clock and timer start on the first busy call; when the work is reading rows rather than
    // a run, which setRunning would have timed, the clock starts here.
    if (!tick_.isActive()) {
      if (running_.isEmpty()) runningFor_.start();
      tick_.start();
    }
    QString text = running_.isEmpty() ? QStringLiteral(u"正在读取…") : running_;
    const double seconds = runningFor_.isValid() ? static_cast<double>(runningFor_.elapsed()) / 1000 : 0;
    text += QStringLiteral(u"  已用 %1 秒").arg(seconds, 0, 'f', 1);
    if (session_) {
      // waitingSince is milliseconds of steady_clock since its epoch, 0 when nothing waits; now is
      // taken the same way, so the difference is how long the lock has been awaited.
      const std::int64_t since = session_->progress().waitingSince.load(std::memory_order_relaxed);
      if (since > 0) {
        const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count();
        text += QStringLiteral(u"  等待另一个程序释放数据库的锁…（已等待 %1，最多等待 %2 秒）")
                    .arg(secondsText(std::chrono::milliseconds(now - since)))
                    .arg(Database::kLockWait.count() / 1000);
      }
      const std::uint64_t rows = session_->progress().rowsRead.load(std::memory_order_relaxed);
      if (rows > 0) text += QStringLiteral(u"  已读取 %1 行").arg(rows);
    }
    text += QStringLiteral(u"  （停止：Esc）");
    status_->setText(text);
    return;
  }
  // When nothing is busy, the status speaks of the tab shown.
  tick_.stop();
  const ResultTable* table = currentTable();
  if (!table) {
    status_->clear();
    return;
  }
  const ResultModel* model = table->resultModel();
  const int rows = model->rowCount();
  // An error counts only when reading was not stopped, so a stop reads as stopped, not as a
  // failure.
  if (!model->error().isEmpty() && !model->stopped()) {
    status_->setText(QStringLiteral(u"读取了 %1 行后出错：").arg(rows) + model->error());
  } else if (model->stopped()) {
    status_->setText(QStringLiteral(u"已停止：读取了 %1 行").arg(rows));
  } else if (!model->atEnd()) {
    status_->setText(QStringLiteral(u"已读取 %1 行，向下滚动读取更多（Ctrl+End 读到最后一行）").arg(rows));
  } else if (model->truncated()) {
    status_->setText(QStringLiteral(u"只读取了前 %1 行").arg(rows));
  } else {
    status_->setText(QStringLiteral(u"共 %1 行").arg(rows));
  }
}

QString secondsText(std::chrono::nanoseconds elapsed) {
  // Three decimals: 3 ms gives "0.003 秒".
  const double seconds = std::chrono::duration<double>(elapsed).count();
  return QStringLiteral(u"%1 秒").arg(seconds, 0, 'f', 3);
}

QRect placeBeside(const QRect& mainFrame, const QRect& kept, const QSize& size, const QSize& smallest,
                  const QRect& available) {
  constexpr int gap = 8;
  // The window's own frame may come out a little larger than estimated: it keeps a gap from the box.
  const QRect keep = kept.isNull() ? kept : kept.adjusted(-gap, -gap, gap, gap);
  // The size is clipped to the screen, and the least size is never larger than the size tried, so
  // every unshrunk place is accepted and some place is returned.
  const QSize outer(std::min(size.width(), available.width()), std::min(size.height(), available.height()));
  const QSize least(std::min(smallest.width(), outer.width()), std::min(smallest.height(), outer.height()));
  // Each place is moved onto the screen: with a screen 1920 wide and a window 800 wide, x = 1500
  // becomes 1120.
  auto within = [&](int x, int y) {
    x = std::clamp(x, available.left(), available.left() + available.width() - outer.width());
    y = std::clamp(y, available.top(), available.top() + available.height() - outer.height());
    return QRect(QPoint(x, y), outer);
  };
  // The area two rectangles share, in 64 bits so that the product of large sides cannot overflow
  // an int.
  auto covered = [](const QRect& a, const QRect& b) {
    const QRect both = a.intersected(b);
    return both.isEmpty() ? std::int64_t{0} : std::int64_t{both.width()} * both.height();
  };
  const int right = mainFrame.left() + mainFrame.width() + gap;
  const int left = mainFrame.left() - gap - outer.width();
  const int below = mainFrame.top() + mainFrame.height() + gap;
  const int above = mainFrame.top() - gap - outer.height();
  const int farRight = available.left() + available.width() - outer.width();
  const int farDown = available.top() + available.height() - outer.height();
  // Beside the main window first (right, left, below, above), then the screen's edges and corners.
  const std::pair<int, int> places[] = {
      {right, mainFrame.top()},  {left, mainFrame.top()},     {mainFrame.left(), below},
      {mainFrame.left(), above}, {farRight, available.top()}, {available.left(), available.top()},
      {farRight, farDown},       {available.left(), farDown}, {right, available.top()},
      {left, available.top()},   {mainFrame.left(), farDown}, {mainFrame.left(), available.top()},
  };
  QRect best;
  // Scores compare element by element: least cover of the box first, then least cover of the main
  // window, then the squared distance of centres; the first place with the lowest score wins.
  std::tuple<std::int64_t, std::int64_t, std::int64_t> bestScore{};
  auto consider = [&](const QRect& place) {
    // Places narrower or shorter than the least size are skipped.
    if (place.width() < least.width() || place.height() < least.height()) return;
    const QPoint apart = place.center() - mainFrame.center();
    const std::tuple<std::int64_t, std::int64_t, std::int64_t> score{
        covered(place, keep), covered(place, mainFrame),
        std::int64_t{apart.x()} * apart.x() + std::int64_t{apart.y()} * apart.y()};
    if (best.isNull() || score < bestScore) {
      best = place;
      bestScore = score;
    }
  };
  for (const auto& [x, y] : places) {
    const QRect place = within(x, y);
    consider(place);
    // A place over the box is also tried cut to end above or left of the box, or to begin below or
    // right of it; cuts smaller than the least size are skipped by consider.
    if (!place.intersects(keep)) continue;
    // Smaller, down to the least size, to leave the output box free: ending above it or left of it,
    // beginning below it or right of it.
    consider(QRect(place.topLeft(), QPoint(place.right(), keep.top() - 1)));
    consider(QRect(QPoint(place.left(), keep.bottom() + 1), place.bottomRight()));
    consider(QRect(place.topLeft(), QPoint(keep.left() - 1, place.bottom())));
    consider(QRect(QPoint(keep.right() + 1, place.top()), place.bottomRight()));
  }
  return best;
}

}  // namespace marlowen
