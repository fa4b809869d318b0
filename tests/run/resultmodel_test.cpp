// The result table: how values show, what copying gives, rows read as the view scrolls, and where the result
// window goes beside the main window.
#include "run/resultmodel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
#include <QTextDocumentFragment>
#include <optional>
#include <thread>

#include "run/database.h"
#include "run/resultwindow.h"
#include "run/session.h"
#include "tests/support/wait.h"

using namespace marlowen;

namespace {

// The rows of the first query of a script against the sample database, all of them read (on a thread of
// their own: SQLite is not called on the windows' thread).
std::unique_ptr<ResultModel> modelOf(const std::string& script) {
  std::optional<StatementOutcome> found;
  std::thread([&script, &found] {
    auto database = std::move(Database::openSample().database);
    RunReport report = database->run(script);
    for (StatementOutcome& outcome : report.statements) {
      if (outcome.kind != StatementOutcome::Kind::Rows) continue;
      if (outcome.query) outcome.rows.append(outcome.query->read(SIZE_MAX));
      outcome.query.reset();
      found = std::move(outcome);
      return;
    }
  }).join();
  if (!found) {
    ADD_FAILURE() << "no rows from " << script;
    return std::make_unique<ResultModel>(std::vector<std::string>(), RowList());
  }
  return std::make_unique<ResultModel>(std::move(found->columns), std::move(found->rows));
}

// The rows of a script's last query as the window gets them: run by a session on its worker, the rows
// after the first batch still in SQLite.
ResultModel* lazyModelOf(DatabaseSession& session, const std::string& script) {
  std::shared_ptr<RunAnswer> answer;
  QObject::connect(&session, &DatabaseSession::ran, &session,
                   [&answer](const std::shared_ptr<RunAnswer>& got) { answer = got; });
  session.run(script);
  if (!QTest::qWaitFor([&answer] { return answer != nullptr; }, ::marlowen::testing::kWaitMs)) {
    ADD_FAILURE() << "no answer to " << script;
    return new ResultModel(std::vector<std::string>(), RowList());
  }
  StatementOutcome& outcome = answer->report.statements.back();
  auto* model = new ResultModel(std::move(outcome.columns), std::move(outcome.rows));
  ReadState state;
  state.atEnd = answer->query == 0;
  model->setSource(&session, answer->query, state);
  return model;
}

QString plain(const QVariant& html) {
  return QTextDocumentFragment::fromHtml(html.toString()).toPlainText();
}

constexpr const char* kBig =
    "CREATE TABLE big AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 100000) "
    "SELECT x AS id, 'row ' || x AS label FROM n; SELECT * FROM big";

}  // namespace

TEST(ResultModel, HowValuesShow) {
  const QString longText = QString(200, u'长');
  const QByteArray longUtf8 = longText.toUtf8();
  const std::string script =
      "SELECT NULL, 'NULL', 42, 2.5, x'0102ff', zeroblob(100), 'line1' || char(10) || 'line2', '" +
      longUtf8.toStdString() + "'";
  const auto model = modelOf(script);
  ASSERT_EQ(model->rowCount(), 1);
  auto at = [&](int column, int role) { return model->data(model->index(0, column), role); };

  const struct {
    int column;
    QString shown;
    QString value;  // as copied
    bool rightAligned;
    QString toolTip;  // plain text of the tooltip; empty: none
  } cases[] = {
      {0, QStringLiteral("NULL"), QString(), false, QStringLiteral(u"NULL（空值）")},
      {1, QStringLiteral("NULL"), QStringLiteral("NULL"), false, QString()},
      {2, QStringLiteral("42"), QStringLiteral("42"), true, QString()},
      {3, QStringLiteral("2.5"), QStringLiteral("2.5"), true, QString()},
      {4, QStringLiteral("X'0102FF'"), QStringLiteral("X'0102FF'"), false, QString()},
      {5, QStringLiteral(u"X'00000000000000000000000000000000…'（100 字节）"),
       QStringLiteral("X'") + QString(200, u'0') + u'\'', false,
       QStringLiteral("X'") + QString(200, u'0') + u'\''},
      {6, QStringLiteral(u"line1⏎line2"), QStringLiteral("line1\nline2"), false,
       QStringLiteral("line1\nline2")},
      {7, QString(ResultModel::kShownCharacters, u'长') + u'…', longText, false, longText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    EXPECT_EQ(at(c.column, Qt::DisplayRole).toString(), c.shown);
    EXPECT_EQ(at(c.column, ResultModel::kValueRole).toString(), c.value);
    EXPECT_EQ(at(c.column, Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight,
              c.rightAligned ? Qt::AlignRight : Qt::Alignment());
    const QVariant tip = at(c.column, Qt::ToolTipRole);
    EXPECT_EQ(c.column == 0 ? tip.toString() : plain(tip), c.toolTip);
  }
  // NULL looks unlike the text "NULL".
  EXPECT_TRUE(at(0, Qt::FontRole).value<QFont>().italic());
  EXPECT_FALSE(at(1, Qt::FontRole).isValid());
  EXPECT_TRUE(at(0, Qt::ForegroundRole).isValid());
  EXPECT_FALSE(at(1, Qt::ForegroundRole).isValid());
  EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("'NULL'"));
  EXPECT_EQ(model->headerData(0, Qt::Vertical).toInt(), 1);
}

TEST(ResultModel, TooLongForATooltip) {
  const std::string script =
      "SELECT printf('%." + std::to_string(ResultModel::kToolTipCharacters + 5) + "c', 'x')";
  const auto model = modelOf(script);
  const QString tip = plain(model->data(model->index(0, 0), Qt::ToolTipRole));
  EXPECT_TRUE(tip.startsWith(QString(ResultModel::kToolTipCharacters, u'x') + u'…'))
      << tip.right(40).toStdString();
  EXPECT_TRUE(tip.contains(QString::number(ResultModel::kToolTipCharacters + 5)));
  EXPECT_EQ(model->value(0, 0).size(), ResultModel::kToolTipCharacters + 5);
}

TEST(ResultModel, ValuesOfMegabytesShowAndCopyTheirBeginning) {
  // A blob of 64 MB and a text of 3 MB: what a cell, its tooltip and its copy convert is bounded, whatever
  // the value's size, and says how large the value is.
  const std::size_t kept = RowBatch::kKeptCellBytes;
  const auto model =
      modelOf("SELECT randomblob(64 * 1024 * 1024), printf('%.*c', " + std::to_string(3 * kept) + ", 'y')");
  auto at = [&](int column, int role) { return model->data(model->index(0, column), role); };
  EXPECT_TRUE(at(0, Qt::DisplayRole).toString().endsWith(QStringLiteral(u"…'（67108864 字节）")));
  const QString blobTip = plain(at(0, Qt::ToolTipRole));
  EXPECT_LE(blobTip.size(), ResultModel::kToolTipCharacters + 100);
  EXPECT_TRUE(blobTip.contains(QStringLiteral("67108864")));
  const QString blob = at(0, ResultModel::kValueRole).toString();
  EXPECT_EQ(blob.size(), static_cast<qsizetype>(2 + 2 * kept + 2));  // X'…' around the hex of what is kept
  EXPECT_TRUE(blob.endsWith(QStringLiteral(u"…'")));

  EXPECT_EQ(at(1, Qt::DisplayRole).toString(), QString(ResultModel::kShownCharacters, u'y') + u'…');
  const QString textTip = plain(at(1, Qt::ToolTipRole));
  EXPECT_LE(textTip.size(), ResultModel::kToolTipCharacters + 100);
  EXPECT_TRUE(textTip.contains(QString::number(3 * kept)));
  EXPECT_EQ(model->value(0, 1), QString(static_cast<qsizetype>(kept), u'y') + u'…');

  const CopiedText copied = copyRows(model->columnNames(), model->rows(), {{{0, 0, 0, 1}}}, true, SIZE_MAX);
  EXPECT_EQ(copied.cutValues, 2u);
  EXPECT_EQ(copied.rows, 1u);
}

TEST(ResultModel, CopyTextQuotesWhatWouldBreakTheTable) {
  const auto model = modelOf(
      "SELECT 'a' AS \"x\ty\", 'tab' || char(9) || 'in' AS b, 'say \"hi\"' AS c, NULL AS d "
      "UNION ALL SELECT 'l1' || char(13, 10) || 'l2', 2, 3, 4");
  auto copy = [&](const CopySelection& selection, bool header = true, std::size_t limit = SIZE_MAX) {
    return copyRows(model->columnNames(), model->rows(), selection, header, limit);
  };
  EXPECT_EQ(copy({{{0, 0, 1, 3}}}).text, QStringLiteral("\"x\ty\"\tb\tc\td\n"
                                                        "a\t\"tab\tin\"\t\"say \"\"hi\"\"\"\t\n"
                                                        "\"l1\r\nl2\"\t2\t3\t4\n"));
  // Cells apart: the rows and columns they span, the cells between them empty.
  EXPECT_EQ(copy({{{0, 1, 0, 1}, {1, 3, 1, 3}}}).text, QStringLiteral("b\td\n\"tab\tin\"\t\n\t4\n"));
  EXPECT_EQ(copy({{{1, 2, 1, 3}}}, false).text, QStringLiteral("3\t4\n"));
  // Past the limit, whole rows up to it, and how many of how many.
  const CopiedText cut = copy({{{0, 0, 1, 3}}}, true, 20);
  EXPECT_EQ(cut.rows, 1u);
  EXPECT_EQ(cut.rowsAsked, 2u);
  EXPECT_TRUE(cut.text.endsWith(QStringLiteral("\t\n")));
  EXPECT_EQ(cut.text.count(u'\n'), 2);
}

class ResultTableTest : public ::testing::Test {
 protected:
  // Rows read as the window reads them, from the sample database on its worker.
  void show(const char* script) {
    session = std::make_unique<DatabaseSession>(QString());
    show(lazyModelOf(*session, script));
  }
  void show(ResultModel* model) {
    table = std::make_unique<ResultTable>(model);
    table->resize(400, 300);
    table->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(table.get()));
  }
  void TearDown() override {
    table.reset();
    session.reset();
  }
  void select(int top, int left, int bottom, int right, QItemSelectionModel::SelectionFlags how) {
    const QAbstractItemModel* model = table->model();
    table->selectionModel()->select(QItemSelection(model->index(top, left), model->index(bottom, right)),
                                    how);
  }
  std::unique_ptr<DatabaseSession> session;
  std::unique_ptr<ResultTable> table;
};

TEST_F(ResultTableTest, CtrlCCopiesTheSelectionWithItsHeader) {
  show("SELECT * FROM STUDENT WHERE ID <= 3");
  select(1, 1, 2, 2, QItemSelectionModel::ClearAndSelect);
  QTest::keyClick(table.get(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral(u"NAME\tAGE\n王芳\t27\n李娜\t30\n"));

  // Cells apart: the rows and columns they span, unselected cells left empty.
  select(0, 0, 0, 0, QItemSelectionModel::ClearAndSelect);
  select(2, 4, 2, 4, QItemSelectionModel::Select);
  EXPECT_EQ(table->selectionText(), QStringLiteral("ID\tFEES\n1\t\n\t12003\n"));

  // Nothing selected: the clipboard keeps what it had.
  table->clearSelection();
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  QTest::keyClick(table.get(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

TEST_F(ResultTableTest, RowsArriveAsTheViewScrolls) {
  show(kBig);
  const int first = table->model()->rowCount();
  EXPECT_LT(first, 100000);
  QScrollBar* bar = table->verticalScrollBar();
  bar->setValue(bar->maximum());
  WAIT_FOR(table->model()->rowCount() > first);
  EXPECT_LT(table->model()->rowCount(), 100000);
}

TEST_F(ResultTableTest, SelectAllReadsEveryRowInTheBackgroundAndCopiesThem) {
  show(kBig);
  QGuiApplication::clipboard()->clear();
  // Ctrl+C right after Ctrl+A copies once the rows are there; a copy of that size is made on the worker.
  QTest::keyClick(table.get(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(table.get(), Qt::Key_C, Qt::ControlModifier);
  WAIT_FOR(!table->busy());
  EXPECT_EQ(table->model()->rowCount(), 100000);
  EXPECT_TRUE(table->resultModel()->atEnd());
  EXPECT_FALSE(table->resultModel()->truncated());
  WAIT_FOR(!QGuiApplication::clipboard()->text().isEmpty());
  const QString copied = QGuiApplication::clipboard()->text();
  EXPECT_EQ(copied.count(u'\n'), 100001);
  EXPECT_TRUE(copied.startsWith(QStringLiteral("id\tlabel\n1\trow 1\n")));
  EXPECT_TRUE(copied.endsWith(QStringLiteral("100000\trow 100000\n")));
}

TEST_F(ResultTableTest, CtrlEndGoesToTheLastRowOfTheResult) {
  show(kBig);
  ASSERT_FALSE(table->resultModel()->atEnd());
  table->setFocus();
  QTest::keyClick(table.get(), Qt::Key_End, Qt::ControlModifier);
  WAIT_FOR(!table->busy());
  EXPECT_EQ(table->model()->rowCount(), 100000);
  EXPECT_EQ(table->currentIndex().row(), 99999);
}

TEST_F(ResultTableTest, ReadingStopsWhenTheSessionIsStopped) {
  session = std::make_unique<DatabaseSession>(QString());
  show(
      lazyModelOf(*session, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT x FROM c"));
  QTest::keyClick(table.get(), Qt::Key_A, Qt::ControlModifier);
  WAIT_FOR(table->model()->rowCount() > 100000);
  session->stop();
  WAIT_FOR(!table->busy());
  EXPECT_TRUE(table->resultModel()->stopped());
  EXPECT_TRUE(table->resultModel()->atEnd());
  // What was read stays, selected.
  const QItemSelection selected = table->selectionModel()->selection();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(selected.first().bottom(), table->model()->rowCount() - 1);
}

TEST(PlaceBeside, WhollyOnTheScreenBesideTheMainWindowOrOffItsOutputBox) {
  const QSize size(760, 510);
  // The main window's frame, and its output box where the window places it (18, 352 within a 30-pixel
  // title bar).
  auto box = [](const QRect& main) { return QRect(main.x() + 18, main.y() + 30 + 352, 656, 71); };
  const struct {
    const char* name;
    QRect main;
    QRect available;
    QRect place;
  } cases[] = {
      {"right of it", QRect(100, 100, 704, 506), QRect(0, 0, 1920, 1080), QRect(812, 100, 760, 510)},
      {"left of it when the right is short", QRect(1100, 100, 704, 506), QRect(0, 0, 1920, 1080),
       QRect(332, 100, 760, 510)},
      // Centred on 1280 x 1024 and on 1366 x 768 there is no room beside it: above the output box, at the
      // top of the screen.
      {"1280 x 1024", QRect(288, 259, 704, 506), QRect(0, 0, 1280, 1024), QRect(520, 0, 760, 510)},
      // There a little lower than it would be, to end above the output box with a gap.
      {"1366 x 768", QRect(331, 131, 704, 506), QRect(0, 0, 1366, 768), QRect(606, 0, 760, 505)},
      {"1366 x 700", QRect(331, 97, 704, 506), QRect(0, 0, 1366, 700), QRect(606, 0, 760, 471)},
      {"a screen smaller than the window", QRect(0, 0, 704, 506), QRect(0, 0, 700, 400),
       QRect(0, 0, 700, 400)},
      {"a screen that does not start at 0", QRect(2000, 100, 704, 506), QRect(1920, 0, 1920, 1080),
       QRect(2712, 100, 760, 510)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QRect place = placeBeside(c.main, box(c.main), size, QSize(640, 440), c.available);
    EXPECT_EQ(place, c.place);
    EXPECT_TRUE(c.available.contains(place));
    if (c.available.width() >= size.width()) {
      EXPECT_FALSE(place.intersects(box(c.main)));
    }
  }
}
