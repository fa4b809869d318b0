// The control operations and the control events on the widget classes of the window, driven with real clicks
// and keys: what each operation gives back and changes, and exactly when each event is raised.
#include "widgets/controls.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/window_fixture.h"
#include "widgets/dropdownlist.h"
#include "widgets/gbk.h"
#include "widgets/outputbox.h"
#include "widgets/reportlist.h"

using namespace marlowen;

using namespace std::string_literals;

namespace {

// A shown, active top-level window that holds the controls under test, so that focus, keys and popups work
// as in the main window.
class HostTest : public ::testing::Test {
 protected:
  // The host is created hidden and empty; each derived fixture first adds its controls to it and
  // then calls showHost, so every control exists before the window is shown and activated.
  void SetUp() override {
    host = std::make_unique<QWidget>();
    host->setGeometry(100, 60, 520, 460);
  }

  // Resetting the pointer deletes the host and, through Qt parenting, every control of the test;
  // draining afterwards lets events queued by that teardown run before the next test builds its
  // window.
  void TearDown() override {
    host.reset();
    drainEvents();
  }

  // A fatal assertion inside a void helper returns only from the helper, so a test whose window
  // never became active keeps running and fails on its later checks.
  void showHost() {
    host->show();
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
  }

  // A key as the keyboard sends it: to the open popup, or to the focus widget of the host window.
  void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // While a popup such as an open drop-down list exists, keys go to its window, so Escape,
    // Return and the arrows act on the list and not on the host. Draining afterwards delivers
    // queued signals before the test checks them.
    QWidget* popup = QApplication::activePopupWidget();
    QTest::keyClick(popup ? popup->windowHandle() : host->windowHandle(), k, modifiers);
    drainEvents();
  }

  // A click as the mouse sends it, through the window system: popups and modal windows see it first.
  void clickThroughWindow(QWidget* widget) {
    // The click goes to the host's window handle at the widget's centre mapped into host
    // coordinates, not to the widget itself, so an open popup can take the press and close itself,
    // as a real click elsewhere would.
    QTest::mouseClick(host->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      widget->mapTo(host.get(), widget->rect().center()));
    drainEvents();
  }

  // Owns every control of a test through Qt parenting; the raw control pointers in the fixtures
  // only refer to children of this widget.
  std::unique_ptr<QWidget> host;
};

// ---------------------------------------------------------------------------------------------------------
// Texts between the program's GBK bytes and the toolkit's strings.

struct Conversion {
  // Label shown by SCOPED_TRACE when a case fails.
  const char* what;
  Text bytes;
  QString string;
};

// Every case is checked in both directions, so on these inputs the two conversions are exact
// inverses. The empty case pairs empty bytes with a null QString. Four-byte sequences have to map
// to one code point, and outside the BMP to a surrogate pair.
TEST(GbkConversionTest, RoundTripsBothWays) {
  const Conversion cases[] = {
      {"empty", ""s, QString()},
      {"ASCII", "INSERT INTO t VALUES(1);"s, QStringLiteral("INSERT INTO t VALUES(1);")},
      {"GBK characters", "\xB1\xED\xC3\xFB"s, QStringLiteral(u"表名")},
      {"literal compiled as GBK", "字段名，【】："s, QStringLiteral(u"字段名，【】：")},
      {"line breaks", "a\r\nb\n"s, QStringLiteral(u"a\r\nb\n")},
      {"euro sign, two bytes", "\xA2\xE3"s, QStringLiteral(u"\u20AC")},
      {"emoji outside the BMP", "\x94\x39\xFC\x36"s, QString::fromUtf16(u"\U0001F600")},
      {"CJK extension A, four bytes", "\x81\x39\xEE\x39"s, QStringLiteral(u"\u3400")},
      {"yen sign, four bytes", "\x81\x30\x84\x36"s, QStringLiteral(u"\u00A5")},
  };
  for (const Conversion& c : cases) {
    // Names the failing case in the assertion output, because the loop runs every case at the same
    // source line.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(toQString(c.bytes), c.string);
    EXPECT_EQ(fromQString(c.string), c.bytes);
  }
}

// The views are built with an explicit length so the embedded zero characters count as part of the
// text. Six characters with four zeros leave two, which give "a表"; two zeros alone give empty
// bytes.
TEST(GbkConversionTest, DropsZeroCharacters) {
  const QChar withZeros[] = {u'\0', u'a', u'\0', u'\0', QChar(0x8868), u'\0'};
  EXPECT_EQ(fromQString(QStringView(withZeros, 6)), "a表"s);
  const QChar onlyZeros[] = {u'\0', u'\0'};
  EXPECT_EQ(fromQString(QStringView(onlyZeros, 2)), ""s);
}

// Whatever the lone lead byte becomes, "abc" stays at the front and at most one character follows,
// so the result has at most 4 characters.
TEST(GbkConversionTest, TrailingLoneLeadByteIsNotHeldBackForTheNextText) {
  const QString cutOff = toQString("abc\x81"s);
  EXPECT_TRUE(cutOff.startsWith(QStringLiteral("abc")));
  EXPECT_LE(cutOff.size(), 4);
  // The next conversion starts afresh: the lead byte does not pair with its first byte.
  EXPECT_EQ(toQString("\xB1\xED"s), QStringLiteral(u"表"));
}

// ---------------------------------------------------------------------------------------------------------
// Edit boxes: the one-line boxes and the multi-line output box.

class EditBoxTest : public HostTest {
 protected:
  // One one-line EditBox and one multi-line OutputBox share the host, so every case can write the
  // same bytes to both and read them back.
  void SetUp() override {
    HostTest::SetUp();
    line = new EditBox(host.get());
    line->setGeometry(10, 10, 300, 20);
    output = new OutputBox(host.get());
    output->setGeometry(10, 40, 400, 120);
    showHost();
  }

  EditBox* line = nullptr;
  OutputBox* output = nullptr;
};

// Some cases hold bytes that decode to no character. getText must still return exactly what was
// written, so the boxes cannot simply convert their shown text back into bytes.
TEST_F(EditBoxTest, SetTextThenGetTextGivesBackTheBytes) {
  const struct {
    const char* what;
    Text text;
  } cases[] = {
      {"GBK text", "表名"s},
      {"CR LF pairs", "CREATE TABLE t(\r\na INTEGER\r\n);\r\n"s},
      {"only line breaks", "\r\n\r\n"s},
      {"lone LF and lone CR", "a\nb\rc"s},
      {"blanks around", "  x  "s},
      {"invalid lead byte before a blank", "\x81\x20z"s},
      {"lone trailing lead byte", "abc\x81"s},
      {"bytes that are no character", "\x80\xFF\xFF"s},
      {"four-byte character", "\x94\x39\xFC\x36"s},
      {"long text", Text(100000, 'x') + "表"},
      {"empty after a non-empty text", ""s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setText(line, c.text);
    EXPECT_EQ(getText(line), c.text) << "one-line box";
    setText(output, c.text);
    EXPECT_EQ(getText(output), c.text) << "output box";
  }
}

// Trace: Ctrl+End puts the caret after "b", and "c" gives "a\r\nbc". Return starts a paragraph
// before "d", and Shift+Return a line break before "e". Both kinds of break come back as CR LF,
// which gives "a\r\nbc\r\nd\r\ne".
TEST_F(EditBoxTest, OutputBoxGivesTheShownTextWithCrLfAfterTheUserTyped) {
  setText(output, "a\r\nb"s);
  setFocus(output);
  key(Qt::Key_End, Qt::ControlModifier);
  QTest::keyClicks(output, QStringLiteral("c"));
  key(Qt::Key_Return);
  QTest::keyClicks(output, QStringLiteral("d"));
  key(Qt::Key_Return, Qt::ShiftModifier);  // a line break inside the paragraph
  QTest::keyClicks(output, QStringLiteral("e"));
  EXPECT_EQ(getText(output), "a\r\nbc\r\nd\r\ne"s);

  // Written again by the program, the box gives back exactly the new bytes.
  setText(output, "x\x81"s);
  EXPECT_EQ(getText(output), "x\x81"s);
}

// setText leaves the caret at the start (see WrittenTextLeavesTheCaretAtItsStart), so "X" lands in
// front. Ctrl+Z must bring back the exact written text, CR LF included.
TEST_F(EditBoxTest, OutputBoxEditThenUndoGivesTheWrittenText) {
  setText(output, "SELECT 1;\r\nSELECT 2;"s);
  setFocus(output);
  QTest::keyClicks(output, QStringLiteral("X"));
  EXPECT_EQ(getText(output), "XSELECT 1;\r\nSELECT 2;"s);
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(getText(output), "SELECT 1;\r\nSELECT 2;"s);
}

// Ctrl+A selects the written text so the typed keys replace it. The commit is sent straight to the
// box as an input method would send it and is inserted at the caret after "abc ".
TEST_F(EditBoxTest, OneLineBoxGivesWhatTheUserTyped) {
  setText(line, "表名"s);
  setFocus(line);
  key(Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(line, QStringLiteral("abc "));
  // Chinese text arrives from the input method.
  QInputMethodEvent commit;
  commit.setCommitString(QStringLiteral(u"字段"));
  QApplication::sendEvent(line, &commit);
  EXPECT_EQ(getText(line), "abc 字段"s);

  // Once the user has edited, a new setText must again return the written bytes, even a lone lead
  // byte.
  setText(line, "\x81"s);
  EXPECT_EQ(getText(line), "\x81"s);
}

// A different text set through QLineEdit::setText drops the stored bytes, so getText follows the
// shown text. Setting the identical shown text keeps the bytes, which shows the box compares the
// shown text to decide.
TEST_F(EditBoxTest, OneLineBoxForgetsItsBytesWhenTheToolkitReplacesTheText) {
  setText(line, "A\x81"s);
  line->setText(QStringLiteral("B"));
  EXPECT_EQ(getText(line), "B"s);
  // Setting the same shown text again keeps the bytes that gave it.
  setText(line, "C\x81"s);
  line->setText(line->text());
  EXPECT_EQ(getText(line), "C\x81"s);
}

// The focus is set before writing, so the caret position is checked on a focused box, where typing
// goes in at once.
TEST_F(EditBoxTest, WrittenTextLeavesTheCaretAtItsStart) {
  setFocus(line);
  setText(line, "表名"s);
  EXPECT_EQ(line->cursorPosition(), 0);
  EXPECT_FALSE(line->hasSelectedText());
  QTest::keyClicks(line, QStringLiteral("x"));
  EXPECT_EQ(getText(line), "x表名"s);
}

// Each case writes "<>" again and puts the caret at 1, so the paste lands between the two
// characters. Ctrl+V goes through the key helper to the focused box.
TEST_F(EditBoxTest, OneLineBoxKeepsTheFirstLineOfWhatIsPasted) {
  const struct {
    const char* what;
    QString pasted;
    Text result;  // pasted over "<>" with the caret between the two characters
  } cases[] = {
      {"CR LF", QStringLiteral("a\r\nb'"), "<a>"s},
      {"LF", QStringLiteral("x\ny"), "<x>"s},
      {"lone CR", QStringLiteral("x\ry"), "<x>"s},
      {"line separator", QStringLiteral(u"x\u2028y"), "<x>"s},
      {"leading line breaks give the first line that is not empty", QStringLiteral("\r\n\r\nfirst\r\nsecond"),
       "<first>"s},
      {"line breaks only insert nothing", QStringLiteral("\r\n\n"), "<>"s},
      {"one line stays whole", QStringLiteral("a b"), "<a b>"s},
      {"Chinese", QStringLiteral(u"字段\n值"), "<字段>"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setText(line, "<>"s);
    setFocus(line);
    line->setCursorPosition(1);
    QApplication::clipboard()->setText(c.pasted);
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(getText(line), c.result);
  }

  // An input method's commit and a drop are cut the same way.
  setText(line, ""s);
  // Into the empty box the commit "one\ntwo" inserts only "one", and the caret ends after it at 3.
  QInputMethodEvent commit;
  commit.setCommitString(QStringLiteral("one\ntwo"));
  QApplication::sendEvent(line, &commit);
  EXPECT_EQ(getText(line), "one"s);
  EXPECT_EQ(line->cursorPosition(), 3);
}

// end(false) moves the caret to the end without selecting. The CR LF written by the program stays
// in the bytes of the one-line box after typing.
TEST_F(EditBoxTest, LineBreaksWrittenByTheProgramStayWhileTheUserTypes) {
  setText(line, "a\r\nb"s);
  setFocus(line);
  line->end(false);
  QTest::keyClicks(line, QStringLiteral("c"));
  EXPECT_EQ(getText(line), "a\r\nbc"s);
}

TEST_F(EditBoxTest, InputIsNotCutAtTheToolkitsDefaultLimit) {
  // Typing key by key lays the line out anew for every key: paste most of it, then type on beyond 32767.
  QApplication::clipboard()->setText(QString(39990, u'k'));
  setFocus(line);
  key(Qt::Key_V, Qt::ControlModifier);
  QTest::keyClicks(line, QStringLiteral("0123456789"));
  EXPECT_EQ(getText(line), Text(39990, 'k') + "0123456789");
}

// ---------------------------------------------------------------------------------------------------------
// Check boxes.

class CheckBoxTest : public HostTest {
 protected:
  // The button gives the tests a second focus target, so Tab moves away from the box and back to
  // it.
  void SetUp() override {
    HostTest::SetUp();
    box = new QCheckBox(QStringLiteral(u"主键"), host.get());
    box->setGeometry(10, 10, 80, 24);
    other = new QPushButton(QStringLiteral("other"), host.get());
    other->setGeometry(10, 50, 70, 28);
    // Records the state as seen inside every clicked handler, so the test can tell whether the
    // toggle came before the signal.
    QObject::connect(box, &QCheckBox::clicked, box, [this] { clicks.push_back(isChecked(box)); });
    showHost();
  }

  void clickBox() {
    // Presses 7 pixels from the left edge, halfway down, so the click lands on the left part of
    // the box.
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(7, box->height() / 2));
    drainEvents();
  }

  QCheckBox* box = nullptr;
  QPushButton* other = nullptr;
  // Holds int because isChecked returns the int that the test compares against 1 and 0.
  std::vector<int> clicks;  // isChecked inside each clicked handler
};

// Two clicks and one Space from unchecked give 1, 0, 1; every value is the new state, so clicked
// is raised after the toggle.
TEST_F(CheckBoxTest, ClickedComesAfterTheToggle) {
  clickBox();
  clickBox();
  setFocus(box);
  key(Qt::Key_Space);
  EXPECT_EQ(clicks, (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(isChecked(box), 1);
}

// Any nonzero value checks the box: 7 gives 1 and -1 gives 1. Events are drained before the last
// check so a queued signal would still be counted.
TEST_F(CheckBoxTest, SetCheckedRaisesNothing) {
  setChecked(box, 7);
  EXPECT_EQ(isChecked(box), 1);
  setChecked(box, 0);
  EXPECT_EQ(isChecked(box), 0);
  setChecked(box, -1);
  EXPECT_EQ(isChecked(box), 1);
  drainEvents();
  EXPECT_TRUE(clicks.empty());
}

// The disabled box takes no focus, so Tab from the button does not reach it and the Space is not
// delivered to it. After enabling, the click toggles the box from 0, and the handler records 1.
TEST_F(CheckBoxTest, DisabledBoxKeepsItsStateAndIgnoresTheUser) {
  setChecked(box, 1);
  setDisabled(box, 1);
  EXPECT_EQ(isChecked(box), 1);
  EXPECT_FALSE(box->isEnabled());
  clickBox();
  setFocus(other);
  key(Qt::Key_Tab);
  key(Qt::Key_Space);
  EXPECT_EQ(isChecked(box), 1);
  EXPECT_TRUE(clicks.empty());

  // The program can still change it; enabling keeps the state.
  setChecked(box, 0);
  EXPECT_EQ(isChecked(box), 0);
  setDisabled(box, 0);
  EXPECT_EQ(isChecked(box), 0);
  clickBox();
  EXPECT_EQ(clicks, std::vector<int>{1});
}

// ---------------------------------------------------------------------------------------------------------
// Drop-down lists.

struct Pick {
  // Recorded for every listItemSelected: the selected index, the box text, and whether the list
  // was already hidden with no popup active.
  int index;
  Text text;
  bool listClosed;
  // The defaulted comparison lets EXPECT_EQ compare whole vectors of picks.
  bool operator==(const Pick&) const = default;
};

// Lets gtest print a Pick in failure messages; it is found by argument-dependent lookup because it
// shares Pick's namespace.
void PrintTo(const Pick& p, std::ostream* os) {
  *os << "{" << p.index << ", \"" << p.text << "\", " << (p.listClosed ? "closed" : "open") << "}";
}

class DropDownListTest : public HostTest {
 protected:
  // Adding the first item to an empty QComboBox makes it current, so index 0, "INTEGER", is
  // selected at the start. The line edit sits far below the box, outside the open list, as a
  // target for a click elsewhere.
  void SetUp() override {
    HostTest::SetUp();
    box = new DropDownList(host.get());
    box->setGeometry(10, 10, 100, 23);
    for (const char* item : {"INTEGER", "TEXT", "REAL", "BLOB", "NONE"}) box->addItem(toQString(item));
    elsewhere = new QLineEdit(host.get());
    elsewhere->setGeometry(10, 380, 100, 20);
    // Reads the state inside the handler, so each Pick shows what a handler of the event would
    // see.
    QObject::connect(box, &DropDownList::listItemSelected, box, [this] {
      picks.push_back({selectedIndex(box), getText(box),
                       !box->view()->isVisible() && QApplication::activePopupWidget() == nullptr});
    });
    // Runs inside the box's own processing of the acceptance.
    QObject::connect(box, &QComboBox::activated, box,
                     [this] { raisedDuringAcceptance.push_back(static_cast<int>(picks.size())); });
    showHost();
  }

  // A click on the closed box opens its list; the assertion stops only this helper if the list
  // does not appear.
  void open() {
    QTest::mouseClick(box, Qt::LeftButton);
    drainEvents();
    ASSERT_TRUE(box->view()->isVisible());
  }

  // Moves the pointer over an item of the open list, as a user's hand does, and clicks it there.
  void clickItem(int index) {
    // The pointer first passes 30 pixels to the right of the item and then moves onto its centre.
    // The moves are sent to the viewport with their global positions, so the view tracks the item
    // under the pointer before the click.
    QWidget* viewport = box->view()->viewport();
    const QPoint item = box->view()->visualRect(box->view()->model()->index(index, 0)).center();
    for (const QPoint at : {item + QPoint(30, 0), item}) {
      QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                       Qt::NoModifier);
      QApplication::sendEvent(viewport, &move);
    }
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, item);
  }

  DropDownList* box = nullptr;
  QLineEdit* elsewhere = nullptr;
  std::vector<Pick> picks;
  std::vector<int> raisedDuringAcceptance;  // picks already raised when the box reported the acceptance
};

// The value 0 shows activated was raised while no pick had been recorded yet. One drained turn
// later there is exactly one pick, and by then the list is closed.
TEST_F(DropDownListTest, PickIsRaisedOnceAfterTheListClosed) {
  open();
  clickItem(1);
  // Not raised from inside the acceptance: it waits for the next turn of the message loop.
  EXPECT_EQ(raisedDuringAcceptance, std::vector<int>{0});
  EXPECT_TRUE(picks.empty());
  drainEvents();
  EXPECT_EQ(picks, (std::vector<Pick>{{1, "TEXT", true}}));
}

// Picking item 0, which was already current, raises the event, unlike
// QComboBox::currentIndexChanged, which only fires when the index changes. Picking 1 twice in a
// row raises it twice.
TEST_F(DropDownListTest, PickingTheSelectedItemAgainRaisesAgain) {
  open();
  clickItem(0);  // already selected at the start
  drainEvents();
  open();
  clickItem(1);
  drainEvents();
  open();
  clickItem(1);
  drainEvents();
  EXPECT_EQ(picks, (std::vector<Pick>{{0, "INTEGER", true}, {1, "TEXT", true}, {1, "TEXT", true}}));
}

// Two Downs from index 0 highlight item 2, "REAL", and Return accepts it. With the list closed,
// Down moves the current item from 2 to 3 and raises a pick at once.
TEST_F(DropDownListTest, KeyboardAcceptanceRaisesOnce) {
  open();
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  key(Qt::Key_Return);
  EXPECT_EQ(picks, (std::vector<Pick>{{2, "REAL", true}}));

  // With the list closed, an arrow key picks the next item.
  setFocus(box);
  key(Qt::Key_Down);
  EXPECT_EQ(picks, (std::vector<Pick>{{2, "REAL", true}, {3, "BLOB", true}}));
}

// Escape after moving the highlight and a click outside the list both close it without a pick, and
// the current item stays 0.
TEST_F(DropDownListTest, ClosingTheListWithoutAPickRaisesNothing) {
  open();
  key(Qt::Key_Down);
  key(Qt::Key_Escape);
  EXPECT_FALSE(box->view()->isVisible());

  open();
  clickThroughWindow(elsewhere);
  EXPECT_FALSE(box->view()->isVisible());

  EXPECT_TRUE(picks.empty());
  EXPECT_EQ(selectedIndex(box), 0);
  EXPECT_EQ(getText(box), "INTEGER"s);
}

// setCurrentIndex(-1) leaves no item selected and empties the text; neither change raises a pick.
TEST_F(DropDownListTest, ProgramChangesRaiseNothing) {
  box->setCurrentIndex(3);
  drainEvents();
  EXPECT_EQ(selectedIndex(box), 3);
  EXPECT_EQ(getText(box), "BLOB"s);
  box->setCurrentIndex(-1);
  drainEvents();
  EXPECT_EQ(selectedIndex(box), -1);
  EXPECT_EQ(getText(box), ""s);
  EXPECT_TRUE(picks.empty());
}

// With 25 items the list would be tall. QRect bottom is inclusive, so bottom()+1 minus the box top
// is the height from the box top to the end of the list. Escape closes the popup before teardown.
TEST_F(DropDownListTest, BoxAndOpenListTakeAtMost160Pixels) {
  for (int i = 0; i < 20; ++i) box->addItem(QString::number(i));
  open();
  const QWidget* popup = box->view()->window();
  const int boxTop = box->mapToGlobal(QPoint(0, 0)).y();
  EXPECT_GE(popup->geometry().top(), boxTop);
  EXPECT_LE(popup->geometry().bottom() + 1 - boxTop, 160);
  EXPECT_GT(popup->height(), 0);
  key(Qt::Key_Escape);
}

// ---------------------------------------------------------------------------------------------------------
// Report lists.

class ReportListTest : public HostTest {
 protected:
  // The column widths are 50, 300 and 0, and the third column is centred. Every currentRowChanged
  // is recorded with the row selected inside the handler.
  void SetUp() override {
    HostTest::SetUp();
    list = new ReportList(host.get());
    list->setGeometry(10, 10, 400, 420);
    list->setColumnCount(3);
    list->setHorizontalHeaderLabels(
        {QStringLiteral(u"序号"), QStringLiteral(u"语句说明"), QStringLiteral("SQL")});
    list->setColumnLayout(0, 50, Qt::AlignLeft);
    list->setColumnLayout(1, 300, Qt::AlignLeft);
    list->setColumnLayout(2, 0, Qt::AlignHCenter);
    button = new QPushButton(QStringLiteral("button"), host.get());
    button->setGeometry(420, 10, 70, 28);
    QObject::connect(list, &ReportList::currentRowChanged, list,
                     [this] { raised.push_back(selectedRow(list)); });
    showHost();
  }

  // Rows "r0", "r1", ... in column 0.
  void fill(int rows) {
    // insertRow returns the index of the new row, which setCell uses directly.
    for (int i = 0; i < rows; ++i) setCell(list, insertRow(list), 0, "r" + std::to_string(i));
  }

  std::vector<Text> column0() const {
    std::vector<Text> texts;
    for (int row = 0; row < rowCount(list); ++row) texts.push_back(getCell(list, row, 0));
    return texts;
  }

  // Uses column 1 because column 2 has width zero and column 1 is the widest, so its centre always
  // lies inside the row.
  QPoint rowPoint(int row) const { return list->visualRect(list->model()->index(row, 1)).center(); }

  void clickRow(int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rowPoint(row));
    drainEvents();
  }

  // Picks a point 5 pixels above the bottom of the viewport and checks that no row is there, so
  // the click lands below the last row.
  void clickEmptyArea() {
    const QPoint below(20, list->viewport()->height() - 5);
    ASSERT_FALSE(list->indexAt(below).isValid());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, below);
    drainEvents();
  }

  ReportList* list = nullptr;
  QPushButton* button = nullptr;
  std::vector<int> raised;  // selectedRow inside each currentRowChanged handler
};

// Rows are appended with every cell empty; setting one cell changes no other cell, and inserting
// selects no row.
TEST_F(ReportListTest, InsertRowAppendsEmptyRows) {
  EXPECT_EQ(insertRow(list), 0);
  EXPECT_EQ(insertRow(list), 1);
  setCell(list, 1, 1, "second"s);
  EXPECT_EQ(insertRow(list), 2);
  EXPECT_EQ(rowCount(list), 3);
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      EXPECT_EQ(getCell(list, row, column), row == 1 && column == 1 ? "second"s : ""s)
          << row << "," << column;
    }
  }
  EXPECT_EQ(selectedRow(list), -1);
}

// Reads outside the rows or columns give empty text. Writes there are ignored and add no row, so
// after the loop no cell holds "x".
TEST_F(ReportListTest, CellsOutsideTheListAreEmptyAndCannotBeWritten) {
  fill(2);
  setCell(list, 1, 2, "SELECT * FROM t;\r\n"s);
  const struct {
    int row;
    int column;
    Text text;
  } reads[] = {
      {0, 0, "r0"}, {1, 2, "SELECT * FROM t;\r\n"}, {1, 1, ""}, {-1, 0, ""}, {2, 0, ""}, {0, 3, ""},
      {0, -1, ""},
  };
  for (const auto& r : reads) EXPECT_EQ(getCell(list, r.row, r.column), r.text) << r.row << "," << r.column;

  const struct {
    int row;
    int column;
  } writes[] = {{-1, 0}, {2, 0}, {0, 3}, {0, -1}, {-1, -1}};
  for (const auto& w : writes) setCell(list, w.row, w.column, "x"s);
  EXPECT_EQ(rowCount(list), 2);
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 3; ++column) {
      EXPECT_NE(getCell(list, row, column), "x"s) << row << "," << column;
    }
  }
}

// Written bytes come back unchanged even where they are no valid character, and 100000 bytes are
// not cut.
TEST_F(ReportListTest, CellsKeepTheirBytes) {
  fill(1);
  const Text texts[] = {"表名"s, "a\x81"s, "\x80\xFF"s, "\x94\x39\xFC\x36"s, Text(100000, 'y')};
  for (const Text& text : texts) {
    setCell(list, 0, 1, text);
    EXPECT_EQ(getCell(list, 0, 1), text);
  }
}

// Widening the list must not stretch the zero-width column, and the column is not marked hidden,
// yet it keeps its text.
TEST_F(ReportListTest, ColumnOfWidthZeroStaysHiddenAndKeepsItsTexts) {
  fill(2);
  setCell(list, 1, 2, "UPDATE t SET a=1;"s);
  list->resize(600, 420);
  drainEvents();
  EXPECT_EQ(list->columnWidth(2), 0);
  EXPECT_FALSE(list->isColumnHidden(2));
  EXPECT_EQ(getCell(list, 1, 2), "UPDATE t SET a=1;"s);
}

// Deletes at -1 and 3 are ignored for three rows. Deleting the selected row 0 leaves no row
// selected.
TEST_F(ReportListTest, DeleteRowRemovesOnlyRowsInsideTheList) {
  fill(3);
  deleteRow(list, -1);
  deleteRow(list, 3);
  EXPECT_EQ(column0(), (std::vector<Text>{"r0", "r1", "r2"}));
  clickRow(0);
  deleteRow(list, 0);
  EXPECT_EQ(column0(), (std::vector<Text>{"r1", "r2"}));
  EXPECT_EQ(selectedRow(list), -1);
}

// The scenario of a user working through a list; every step names the events it raises.
TEST_F(ReportListTest, RowEventOnlyWhenAnotherRowBecomesCurrent) {
  // Each step clears the record, acts, then checks both the events and the selection. After the
  // click below the rows nothing is selected, yet clicking row 2 raises nothing, because row 2 is
  // still the current row.
  fill(8);
  const struct {
    const char* step;
    std::function<void()> act;
    std::vector<int> raised;
    int selectedAfter;
  } steps[] = {
      {"click row 2", [&] { clickRow(2); }, {2}, 2},
      {"click row 2 again", [&] { clickRow(2); }, {}, 2},
      {"click below the rows", [&] { clickEmptyArea(); }, {}, -1},
      {"click the current row 2 once more", [&] { clickRow(2); }, {}, 2},
      {"click row 5", [&] { clickRow(5); }, {5}, 5},
      {"Down", [&] { key(Qt::Key_Down); }, {6}, 6},
      {"Up", [&] { key(Qt::Key_Up); }, {5}, 5},
      {"End", [&] { key(Qt::Key_End); }, {7}, 7},
      {"Down on the last row", [&] { key(Qt::Key_Down); }, {}, 7},
      {"Home", [&] { key(Qt::Key_Home); }, {0}, 0},
      {"click row 0", [&] { clickRow(0); }, {}, 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    raised.clear();
    s.act();
    EXPECT_EQ(raised, s.raised);
    EXPECT_EQ(selectedRow(list), s.selectedAfter);
  }
}

// The recorded values are selectedRow read inside the handler, so the new row is already selected
// when the event is raised.
TEST_F(ReportListTest, RowIsAlreadySelectedWhenTheEventIsRaised) {
  fill(6);
  clickRow(1);
  clickRow(4);
  key(Qt::Key_Up);
  EXPECT_EQ(raised, (std::vector<int>{1, 4, 3}));
}

// Neither Tab nor setFocus makes a row current, so the first Down moves to row 0 and raises the
// event for it.
TEST_F(ReportListTest, FirstFocusMakesNoRowCurrent) {
  fill(3);
  setFocus(button);
  key(Qt::Key_Tab);
  ASSERT_TRUE(list->hasFocus());
  setFocus(button);
  setFocus(list);
  drainEvents();
  EXPECT_TRUE(raised.empty());
  EXPECT_EQ(selectedRow(list), -1);
  // The first Down goes to the first row, which was not current before.
  key(Qt::Key_Down);
  EXPECT_EQ(raised, std::vector<int>{0});
}

// Because gaining the focus made no row current, a first click on row 0 still raises the event.
TEST_F(ReportListTest, FirstClickOnRowZeroRaisesAfterFocus) {
  fill(3);
  setFocus(button);
  setFocus(list);
  drainEvents();
  clickRow(0);
  EXPECT_EQ(raised, std::vector<int>{0});
}

// The row pressed first stays current and selected while the pointer is dragged over rows 1 and 3
// with the button held, so only 0 is recorded.
TEST_F(ReportListTest, DraggingWithTheButtonHeldKeepsThePressedRow) {
  fill(6);
  QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, rowPoint(0));
  QTest::mouseMove(list->viewport(), rowPoint(1));
  QTest::mouseMove(list->viewport(), rowPoint(3));
  QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, rowPoint(3));
  drainEvents();
  EXPECT_EQ(raised, std::vector<int>{0});
  EXPECT_EQ(selectedRow(list), 0);
}

// After row 1 is deleted, "r2" moves up to index 1 but does not become current, so clicking it
// raises 1 again; the record holds 1 and 1.
TEST_F(ReportListTest, DeletingTheCurrentRowSelectsNoOtherRow) {
  fill(4);
  clickRow(1);
  deleteRow(list, 1);
  EXPECT_EQ(column0(), (std::vector<Text>{"r0", "r2", "r3"}));
  EXPECT_EQ(selectedRow(list), -1);
  // The row that moved into its place did not become current: clicking it raises the event.
  clickRow(1);
  EXPECT_EQ(raised, (std::vector<int>{1, 1}));
  EXPECT_EQ(getCell(list, selectedRow(list), 0), "r2"s);
}

// Deleting row 0 moves the current "r2" up from 2 to 1. Clicking 1 raises nothing; clicking 2, now
// "r3", raises 2. The record holds 2 from the first click and 2 from the last.
TEST_F(ReportListTest, DeletingARowAboveKeepsTheCurrentRow) {
  fill(4);
  clickRow(2);
  deleteRow(list, 0);
  EXPECT_EQ(selectedRow(list), 1);
  EXPECT_EQ(getCell(list, 1, 0), "r2"s);
  clickRow(1);  // still the current row
  clickRow(2);  // the row that now has the number the current row had before
  EXPECT_EQ(raised, (std::vector<int>{2, 2}));
}

// Trace: rows r0 r1 r2 with r1 current; inserting and writing give r0 r1 r2 r3. The first delete
// leaves r1 r2 r3, the second removes the current r1, and the third leaves only r2. None of these
// changes raises the event.
TEST_F(ReportListTest, ProgramChangesOfTheRowsRaiseNothing) {
  setFocus(list);
  fill(3);
  drainEvents();
  clickRow(1);
  raised.clear();
  insertRow(list);
  setCell(list, 1, 1, "changed"s);
  setCell(list, 3, 0, "r3"s);
  deleteRow(list, 0);
  deleteRow(list, 0);  // the current row
  deleteRow(list, 1);
  drainEvents();
  EXPECT_TRUE(raised.empty());
  EXPECT_EQ(column0(), std::vector<Text>{"r2"});
  EXPECT_EQ(selectedRow(list), -1);
}

// The button's handler still sees row 1 selected after the focus moved to it. Tab from the button,
// the last control created, brings the focus back to the list.
TEST_F(ReportListTest, SelectionStaysWhenTheFocusLeaves) {
  fill(3);
  std::vector<int> seenByButton;
  QObject::connect(button, &QPushButton::clicked, button, [&] { seenByButton.push_back(selectedRow(list)); });
  clickRow(1);
  QTest::mouseClick(button, Qt::LeftButton);
  drainEvents();
  EXPECT_TRUE(button->hasFocus());
  EXPECT_EQ(seenByButton, std::vector<int>{1});
  EXPECT_EQ(selectedRow(list), 1);
  // Coming back to the list changes nothing either.
  key(Qt::Key_Tab);
  EXPECT_TRUE(list->hasFocus());
  EXPECT_EQ(selectedRow(list), 1);
  EXPECT_EQ(raised, std::vector<int>{1});
}

// Compares the pixel at the centre of row 1 in column 1 with the active highlight colour, allowing
// a summed channel difference below 24. qWaitFor keeps processing events until the repaint after
// the focus change shows.
TEST_F(ReportListTest, TheSelectedRowIsHighlightedOnlyWhileTheListHasTheFocus) {
  fill(3);
  clickRow(1);
  const QColor highlight = list->palette().color(QPalette::Active, QPalette::Highlight);
  const auto highlighted = [&] {
    const QRect row = list->visualRect(list->model()->index(1, 1));
    const QImage picture = list->viewport()->grab(row).toImage();
    const QColor drawn = picture.pixelColor(picture.width() / 2, row.height() / 2);
    // The style may shade the highlight colour a little.
    return std::abs(drawn.red() - highlight.red()) + std::abs(drawn.green() - highlight.green()) +
               std::abs(drawn.blue() - highlight.blue()) <
           24;
  };
  EXPECT_TRUE(highlighted());
  button->setFocus();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !highlighted(); })) << "drawn highlighted without the focus";
  EXPECT_EQ(selectedRow(list), 1);  // the selection itself stays
  list->setFocus();
  EXPECT_TRUE(QTest::qWaitFor(highlighted)) << "not highlighted again with the focus back";
}

// With the list's own font, every row is 2 to 8 pixels taller than a line of text. With a 24-pixel
// font, row 0 must grow to at least the new line height plus 2.
TEST_F(ReportListTest, RowsAreAsHighAsTheirTextNeeds) {
  fill(2);
  const int text = list->fontMetrics().height();
  for (int row = 0; row < 2; ++row) {
    EXPECT_GE(list->rowHeight(row), text + 2);
    EXPECT_LE(list->rowHeight(row), text + 8);
  }
  QFont larger = list->font();
  larger.setPixelSize(24);
  list->setFont(larger);
  EXPECT_GE(list->rowHeight(0), QFontMetrics(larger).height() + 2) << "rows follow the list's font";
}

// The help event is sent straight to the viewport at the row's centre, and the lambda returns the
// tooltip text only while one is shown. 200 characters do not fit the 300-pixel column, so row 0
// is cut short.
TEST_F(ReportListTest, ACellCutShortShowsItsWholeTextAsATooltip) {
  const Text longText(200, 'w');
  setCell(list, insertRow(list), 1, longText);
  setCell(list, insertRow(list), 1, "short");
  const auto tooltipAt = [&](int row) {
    const QPoint at = rowPoint(row);
    QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  // The short cell first: a tooltip once shown takes a moment to go.
  EXPECT_EQ(tooltipAt(1), QString());
  EXPECT_EQ(tooltipAt(0), QString(200, u'w'));
  QToolTip::hideText();
}

// After "z" is written to row 0, column 0 reads z, r1, r2, which neither ascending order (r1, r2,
// z) nor descending order (z, r2, r1) would give. The unchanged order shows the header click
// sorted nothing. The selection and the single recorded event are also unchanged.
TEST_F(ReportListTest, HeaderClickSortsNothing) {
  fill(3);
  setCell(list, 0, 0, "z"s);
  clickRow(2);
  QHeaderView* header = list->horizontalHeader();
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(header->sectionViewportPosition(0) + 10, header->height() / 2));
  drainEvents();
  EXPECT_EQ(column0(), (std::vector<Text>{"z", "r1", "r2"}));
  EXPECT_EQ(selectedRow(list), 2);
  EXPECT_EQ(raised, std::vector<int>{2});
}

}  // namespace
