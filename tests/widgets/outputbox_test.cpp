// The output box as the user and the handlers meet it: the bytes that go in and come back, how it wraps and
// scrolls, and editing with keys, mouse, input methods, clipboard, drag and drop, undo, the context menu and
// assistive tools. A paragraph longer than a threshold is stored in chunks joined without a line break;
// many tests run again with tiny chunks, where every edit meets a join, and must give the same results, and
// random edits in chunks are checked against a QPlainTextEdit holding the same text in one piece.
#include "widgets/outputbox.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QShortcut>
#include <QTest>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "builders/compose.h"
#include "editor/document.h"
#include "tests/support/window_fixture.h"
#include "widgets/controls.h"
#include "widgets/gbk.h"

using namespace marlowen;

using namespace std::string_literals;

// Strings in failure messages as text.
void PrintTo(const QString& string, std::ostream* out) {
  *out << '"' << string.toStdString() << '"';
}

namespace {

// Every paragraph of more than two characters is cut into chunks of about two.
constexpr Chunking kTinyChunks{2, 2};
// Chunks of a few characters: joins everywhere, but words longer than a chunk are rare.
constexpr Chunking kSmallChunks{8, 5};

// The window around the box: it records the keys that reach it, so that a key the box does not take can be
// seen going on to the window.
class Host : public QWidget {
 public:
  // Each key combination that reaches the window after the box ignored it, in order; tests clear
  // it before a key and compare it with a single-entry vector, so anything extra recorded would
  // fail them.
  std::vector<QKeyCombination> keys;

 protected:
  // Reached only by key events that the focused box did not accept and that Qt then passed on to
  // the parent widget, which is what lets Esc and the page keys be seen here.
  void keyPressEvent(QKeyEvent* event) override {
    switch (event->key()) {
      case Qt::Key_Shift:
      case Qt::Key_Control:
      case Qt::Key_Alt:
      case Qt::Key_Meta:
        // Without this, a key such as Ctrl+Tab would be recorded as the Ctrl press followed by
        // Ctrl+Tab, and the comparisons with one expected combination would fail.
        return;  // the modifiers of a key, pressed before it
      default:
        keys.push_back(event->keyCombination());
    }
  }
};

// A key press, a key with modifiers, or text typed as a keyboard layout sends it.
struct Key {
  // A real key leaves text empty; only typed() fills it, paired with Qt::Key_unknown as the marker
  // that send() and press() look for.
  Key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) : key(k), modifiers(m) {}
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  QString text;
};
// Qt::Key_unknown tells send() and OutputBoxTest::press() to deliver the text character by
// character instead of clicking a key.
Key typed(const QString& text) {
  Key k(Qt::Key_unknown);
  k.text = text;
  return k;
}

// Sends a key to a widget as the keyboard does; text outside Latin-1 arrives as the key event's text.
void send(QWidget* to, const Key& k) {
  // Each QChar goes as its own click event with no key code and the character as the event's text,
  // so the box must take its input from the event text, as it does for characters that have no key
  // of their own.
  if (k.key == Qt::Key_unknown) {
    for (QChar c : k.text) QTest::sendKeyEvent(QTest::Click, to, Qt::Key_unknown, QString(c), Qt::NoModifier);
  } else {
    // The click goes straight to the widget, bypassing the window's shortcut handling; the
    // fixture's press() uses the window handle instead for keys.
    QTest::keyClick(to, k.key, k.modifiers);
  }
}

// A statement of many short lines, taller than the box.
Text manyLines(int count) {
  // Each line is "SELECT i FROM t;" ended by CR LF, so manyLines(40) is 40 short lines plus an
  // empty last line, far taller than the 71-pixel box.
  Text text;
  for (int i = 0; i < count; ++i) text += "SELECT " + std::to_string(i) + " FROM t;\r\n";
  return text;
}

// The shape the box keeps its document in: no block longer than the threshold, no empty block at a join,
// and joins where a line may break (unless the two blocks together would be too long for one).
void expectTidy(const OutputBox* box, const Chunking& chunking) {
  // Walks every block of the box's document, checking the block length limit everywhere and the
  // join rules only where a block continues the previous one.
  for (QTextBlock block = box->document()->begin(); block.isValid(); block = block.next()) {
    // block.length() counts the block separator, so one is taken off to get the characters; no
    // block may exceed chunking.longParagraph, joined or not.
    EXPECT_LE(block.length() - 1, chunking.longParagraph) << "block " << block.blockNumber();
    // A block that starts a new paragraph follows a real line break; only joins are checked
    // further.
    if (!continuesParagraph(block)) continue;
    const QTextBlock previous = block.previous();
    // An empty block on either side of a join would be a join that carries no text, which the tidy
    // shape forbids.
    EXPECT_GT(block.length(), 1) << "empty block after a join";
    EXPECT_GT(previous.length(), 1) << "empty block before a join";
    // Up to 64 characters before the join and 16 after it are enough context for the line-break
    // finder to judge the join position, which is set right where the two texts meet.
    const QString before = previous.text().right(64);
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, before + block.text().left(16));
    breaks.setPosition(before.size());
    // The two separators are taken off both lengths: blocks of 3 and 4 characters have lengths 4
    // and 5, and 4 + 5 - 2 = 7. Only when the joined text would fit in one block must the join be
    // a break opportunity; longer pairs may have been cut inside a long word.
    if (previous.length() + block.length() - 2 <= chunking.longParagraph) {
      EXPECT_TRUE(breaks.isAtBoundary()) << "a join inside a word, before block " << block.blockNumber();
    }
  }
}

// Zero means no paragraph of the document is in chunks, which the tests use both to make sure a
// chunked run really meets joins and to see that an undo removed them all.
int joinCount(const OutputBox* box) {
  int joins = 0;
  for (QTextBlock block = box->document()->begin(); block.isValid(); block = block.next())
    joins += continuesParagraph(block) ? 1 : 0;
  return joins;
}

// Puts the box in a 700 by 700 host window above a line edit, so that Tab has somewhere to go and
// ignored keys can be seen arriving at the host.
class OutputBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<Host>();
    // The host is created first because makeBox() and the line edit are parented to it.
    host->setGeometry(100, 60, 700, 700);
    // Virtual so that a derived fixture can put a recording subclass in the box's place; it runs
    // after host exists since the box is created as its child.
    box = makeBox();
    box->setGeometry(18, 20, 656, 71);  // as in the window
    // Created after the box, so in Qt's default tab order, which follows creation, it comes after
    // the box and Tab from the box lands on it.
    next = new QLineEdit(host.get());
    next->setGeometry(18, 100, 100, 20);
    host->show();
    host->activateWindow();
    // The focus and key tests need an active window; failing here ends the test before any key is
    // sent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    box->setFocus();
  }

  // Destroying the host destroys the box and the line edit with it, as their parent.
  void TearDown() override { host.reset(); }

  virtual OutputBox* makeBox() { return new OutputBox(host.get()); }

  // Keys go through the window system's window, as the keyboard sends them.
  void press(const Key& k) {
    // Typed text goes straight to the box; real keys go through the window handle so they pass
    // through the application's shortcut map and focus routing, where window shortcuts can take
    // them before the box.
    if (k.key == Qt::Key_unknown)
      send(box, k);
    else
      QTest::keyClick(host->windowHandle(), k.key, k.modifiers);
  }
  void press(std::initializer_list<Key> keys) {
    for (const Key& k : keys) press(k);
  }

  // Read through the accessibility interface, so the tests see the text as assistive tools get it,
  // with each line break as one '\n' and no trace of the joins between chunks.
  QString shown() const { return QAccessible::queryAccessibleInterface(box)->text(QAccessible::Value); }
  // Offsets here are in the shown text: with tiny chunks the caret after "ab" of "abcd" is still
  // 2, whatever blocks lie between.
  qsizetype caret() const { return box->inputMethodQuery(Qt::ImAbsolutePosition).toInt(); }
  QString selection() const { return box->inputMethodQuery(Qt::ImCurrentSelection).toString(); }
  // The caret's rectangle in the coordinates of the box's viewport.
  QRect caretRect() const {
    // The input method rectangle is in the box's coordinates; moving it by the viewport's position
    // puts it in the viewport's, where the mouse helpers and the view checks work.
    return box->inputMethodQuery(Qt::ImCursorRectangle).toRect().translated(-box->viewport()->pos());
  }
  // True only when the whole caret rectangle lies inside the viewport, so a caret cut off at an
  // edge counts as out of view.
  bool caretInView() const { return box->viewport()->rect().contains(caretRect()); }
  // Moves the caret there by Right presses from the start of the text, so it also changes the
  // box's caret; for "SELECT a FROM t" and 9 that is nine presses to just before "FROM". The loop
  // stops as soon as the caret reaches or passes the position.
  QPoint caretPointAt(qsizetype position) {
    press({{Qt::Key_Home, Qt::ControlModifier}});
    while (caret() < position) press({{Qt::Key_Right}});
    return caretRect().center();
  }

  void click(QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Mouse events go to the viewport, which is the widget a QPlainTextEdit takes them on.
    QTest::mouseClick(box->viewport(), Qt::LeftButton, modifiers, at);
  }
  void drag(QPoint from, QPoint to) {
    QWidget* viewport = box->viewport();
    // A press, one move with the left button held in the buttons state, and a release: the move is
    // built by hand so the box sees a drag with the button down.
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
  }

  // Owns the window and so every widget in it; box and next are borrowed pointers, reset only by
  // SetUp.
  std::unique_ptr<Host> host;
  OutputBox* box = nullptr;
  QLineEdit* next = nullptr;
};

// ---------------------------------------------------------------------------------------------------------
// Bytes in and out.

TEST_F(OutputBoxTest, WrittenBytesComeBackUnchangedAndLineBreaksShowAsOne) {
  // Each case pairs the bytes given to setBytes with the text the box must show; bytes() must give
  // back exactly the input, line breaks of every kind included.
  const struct {
    const char* what;
    Text bytes;
    QString shown;
  } cases[] = {
      {"CR LF pairs", "SELECT 1;\r\nSELECT 2;\r\n"s, QStringLiteral(u"SELECT 1;\nSELECT 2;\n")},
      {"lone CR and lone LF", "a\rb\nc"s, QStringLiteral(u"a\nb\nc")},
      {"CR CR LF", "a\r\r\nb"s, QStringLiteral(u"a\n\nb")},
      {"line and paragraph separators", gbk(QStringLiteral(u"a\u2028b\u2029c")), QStringLiteral(u"a\nb\nc")},
      {"GBK text", "表名"s, QStringLiteral(u"表名")},
      {"invalid lead byte before a blank", "\x81\x20z"s, toQString("\x81\x20z"s)},
      {"lone trailing lead byte", "abc\x81"s, toQString("abc\x81"s)},
      {"four-byte character", "\x94\x39\xFC\x36"s, toQString("\x94\x39\xFC\x36"s)},
      {"long word, long text", Text(70000, 'x') + "\r\n表", QString(70000, u'x') + QStringLiteral(u"\n表")},
      {"empty after a text", ""s, QString()},
  };
  // The same cases run in whole paragraphs and then with tiny chunks; setChunking goes before
  // setBytes so it applies to the text written next.
  for (const Chunking& chunking : {Chunking(), kTinyChunks}) {
    box->setChunking(chunking);
    for (const auto& c : cases) {
      // The chunk size tells the two runs apart in failure messages.
      SCOPED_TRACE(std::string(c.what) + (chunking.chunk == kTinyChunks.chunk ? ", tiny chunks" : ""));
      // Each case replaces the one before, so the last case checks that empty bytes clear a box
      // that held text.
      box->setBytes(c.bytes);
      EXPECT_EQ(box->bytes(), c.bytes);
      EXPECT_EQ(shown(), c.shown);
      // Even a case without edits must leave the document in the tidy shape, for both chunkings.
      expectTidy(box, chunking);
    }
  }
}

// Random bytes, valid and invalid, with line breaks of every kind, long enough to be turned into text in
// several pieces: pieces may end inside a character and between CR and LF.
TEST_F(OutputBoxTest, MegabytesOfAnyBytesComeBackUnchanged) {
  // A fixed seed, so every run builds the same bytes and a failure can be repeated.
  std::mt19937 random(20261211);
  const char* breaks[] = {"\r\n", "\r", "\n"};
  const char* pieces[] = {"表", "\x81", "\x94\x39\xFC\x36", "a", " ", ",", "'", "\xFF"};
  Text written;
  // 600,000 bytes are enough for the box to convert them in several pieces, so pieces end at
  // arbitrary bytes.
  while (written.size() < 600'000) {
    // A pick below 3 adds one of the three line breaks, 3 to 399 adds pieces[pick % 8], and the
    // rest adds one byte from 0x21 to 0xFF: pick 2 gives "\n", pick 10 gives pieces[2].
    const unsigned pick = random() % 4000;
    if (pick < std::size(breaks))
      written += breaks[pick];
    else if (pick < 400)
      written += pieces[pick % std::size(pieces)];
    else
      written += static_cast<char>(random() % 0xDF + 0x21);  // no control characters
  }
  // The text the box should show, built from the one-shot conversion; CR LF is replaced first,
  // since replacing lone CR first would turn each CR LF into two line breaks.
  QString expected = toQString(written);
  expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
      .replace(u'\r', u'\n')
      .replace(QChar::LineSeparator, u'\n')
      .replace(QChar::ParagraphSeparator, u'\n');
  // The second chunking splits the long lines into many blocks, so pieces of the conversion also
  // end at joins.
  for (const Chunking& chunking : {Chunking(), Chunking{200, 100}}) {
    box->setChunking(chunking);
    box->setBytes(written);
    // EXPECT_TRUE on == keeps a failure from printing the megabyte strings.
    EXPECT_TRUE(box->bytes() == written);
    EXPECT_TRUE(box->shownText() == expected);
    EXPECT_EQ(box->shownLength(), expected.size());
  }
  // Edited, the box gives its text back with CR LF line breaks.
  press({{Qt::Key_End, Qt::ControlModifier}, typed(QStringLiteral("1"))});
  // After any edit, bytes() comes from the shown text: every line break, whatever it was written
  // as, becomes CR LF, and the text is converted back with gbk.
  EXPECT_TRUE(box->bytes() == gbk(QString(expected + u'1').replace(u'\n', QStringLiteral("\r\n"))));
}

TEST_F(OutputBoxTest, AfterAnEditTheShownTextComesBackWithCrLfAndUndoBringsBackTheWrittenBytes) {
  // A lone CR, a CR LF, and a byte whose shown form is compared only through toQString and gbk.
  const Text written = "x\x81\ry\r\nz"s;
  box->setBytes(written);
  press({{Qt::Key_End, Qt::ControlModifier}, typed(QStringLiteral("1"))});
  // The expected bytes follow the box's rule for edited text: normalise CR LF and lone CR to '\n',
  // then write each '\n' as CR LF and append the typed "1".
  const Text edited = gbk(toQString(written)
                              .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                              .replace(u'\r', u'\n')
                              .replace(QStringLiteral("\n"), QStringLiteral("\r\n")) +
                          QStringLiteral("1"));
  EXPECT_EQ(box->bytes(), edited);

  // One undo gives back the written bytes exactly, lone CR and all, not the normalised text the
  // edit was made from.
  press({{Qt::Key_Z, Qt::ControlModifier}});
  EXPECT_EQ(box->bytes(), written) << "undone to the written text";
  press({{Qt::Key_Y, Qt::ControlModifier}});
  EXPECT_EQ(box->bytes(), edited) << "redone";

  // Written anew, the box holds the new bytes and nothing to undo.
  box->setBytes("new\r\n"s);
  press({{Qt::Key_Z, Qt::ControlModifier}});
  EXPECT_EQ(box->bytes(), "new\r\n"s);
}

TEST_F(OutputBoxTest, KeysThatChangeNothingLeaveTheBoxUnedited) {
  // A lone CR and a trailing byte, both of which would come back changed if the box took its bytes
  // from the shown text.
  const Text written = "a\rb\x81"s;
  box->setBytes(written);
  QApplication::clipboard()->clear();
  // None of these keys can change the text: Backspace at the start, undo with nothing done, cut
  // without a selection, paste from an empty clipboard, Delete at the end, and copy. The box must
  // therefore still give back the written bytes.
  press({{Qt::Key_Backspace},
         {Qt::Key_Z, Qt::ControlModifier},
         {Qt::Key_X, Qt::ControlModifier},
         {Qt::Key_V, Qt::ControlModifier},
         {Qt::Key_End, Qt::ControlModifier},
         {Qt::Key_Delete},
         {Qt::Key_C, Qt::ControlModifier}});
  EXPECT_EQ(box->bytes(), written);
}

// ---------------------------------------------------------------------------------------------------------
// Keys.

// In whole paragraphs and, but for moves between shown lines, in tiny chunks.
TEST_F(OutputBoxTest, KeysEditAsInAPlainTextBox) {
  // Each case starts from its text written with setBytes and the caret at offset 0, presses its
  // keys, and checks the shown text, the caret offset and the selected text.
  const struct {
    const char* what;
    QString text;
    std::vector<Key> keys;
    QString shown;
    qsizetype caret;
    QString selection;
    // Cases that use Up, Down, Home or End on a line, whose results depend on where the shown
    // lines break, run only in whole paragraphs.
    bool byLines;  // moves between shown lines, which chunks change
  } cases[] = {
      {"Backspace deletes the character before the caret",
       QStringLiteral(u"abc"),
       {{Qt::Key_End}, {Qt::Key_Backspace}},
       QStringLiteral(u"ab"),
       2,
       {},
       true},
      {"Backspace at the end of the text",
       QStringLiteral(u"abcd"),
       {{Qt::Key_End, Qt::ControlModifier}, {Qt::Key_Backspace}, {Qt::Key_Backspace}},
       QStringLiteral(u"ab"),
       2,
       {},
       false},
      {"Delete deletes the character after it",
       QStringLiteral(u"abc"),
       {{Qt::Key_Delete}},
       QStringLiteral(u"bc"),
       0,
       {},
       false},
      {"Delete goes on past the first characters",
       QStringLiteral(u"abcdef"),
       {{Qt::Key_Right}, {Qt::Key_Delete}, {Qt::Key_Delete}, {Qt::Key_Delete}},
       QStringLiteral(u"aef"),
       1,
       {},
       false},
      {"Backspace deletes a character outside the BMP whole",
       QStringLiteral(u"a😀b"),
       {{Qt::Key_End, Qt::ControlModifier}, {Qt::Key_Left}, {Qt::Key_Backspace}},
       QStringLiteral(u"ab"),
       1,
       {},
       false},
      {"Right steps over a letter with its accent",
       QStringLiteral(u"e\u0301x"),
       {{Qt::Key_Right}},
       QStringLiteral(u"e\u0301x"),
       2,
       {},
       false},
      {"Delete deletes a letter with its accent",
       QStringLiteral(u"e\u0301x"),
       {{Qt::Key_Delete}},
       QStringLiteral(u"x"),
       0,
       {},
       false},
      {"Right moves one character at a time",
       QStringLiteral(u"abcdefg"),
       {{Qt::Key_Right}, {Qt::Key_Right}, {Qt::Key_Right}, {Qt::Key_Right}, {Qt::Key_Right}},
       QStringLiteral(u"abcdefg"),
       5,
       {},
       false},
      {"Left moves one character at a time",
       QStringLiteral(u"abcdefg"),
       {{Qt::Key_End, Qt::ControlModifier}, {Qt::Key_Left}, {Qt::Key_Left}, {Qt::Key_Left}},
       QStringLiteral(u"abcdefg"),
       4,
       {},
       false},
      {"Ctrl+Right moves to the next word",
       QStringLiteral(u"SELECT * FROM 学生 WHERE id=1"),
       {{Qt::Key_Right, Qt::ControlModifier},
        {Qt::Key_Right, Qt::ControlModifier},
        {Qt::Key_Right, Qt::ControlModifier}},
       QStringLiteral(u"SELECT * FROM 学生 WHERE id=1"),
       14,
       {},
       false},
      {"Ctrl+Left moves back by words and punctuation",
       QStringLiteral(u"SELECT * FROM 学生 WHERE id=1"),
       {{Qt::Key_End, Qt::ControlModifier},
        {Qt::Key_Left, Qt::ControlModifier},
        {Qt::Key_Left, Qt::ControlModifier}},
       QStringLiteral(u"SELECT * FROM 学生 WHERE id=1"),
       25,
       {},
       false},
      {"Ctrl+Shift+Left selects the word before the caret",
       QStringLiteral(u"WHERE 姓名"),
       {{Qt::Key_End, Qt::ControlModifier}, {Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier}},
       QStringLiteral(u"WHERE 姓名"),
       6,
       QStringLiteral(u"姓名"),
       false},
      {"Ctrl+Backspace deletes back to the start of the word",
       QStringLiteral(u"SELECT name"),
       {{Qt::Key_End, Qt::ControlModifier}, {Qt::Key_Backspace, Qt::ControlModifier}},
       QStringLiteral(u"SELECT "),
       7,
       {},
       false},
      {"Ctrl+Delete deletes the next word and its blanks",
       QStringLiteral(u"SELECT name FROM"),
       {{Qt::Key_Right, Qt::ControlModifier}, {Qt::Key_Delete, Qt::ControlModifier}},
       QStringLiteral(u"SELECT FROM"),
       7,
       {},
       false},
      {"typing replaces the selection",
       QStringLiteral(u"abc"),
       {{Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_Right, Qt::ShiftModifier}, typed(QStringLiteral(u"字"))},
       QStringLiteral(u"字c"),
       1,
       {},
       false},
      {"Left ends a selection at its start",
       QStringLiteral(u"abcdef"),
       {{Qt::Key_Right},
        {Qt::Key_Right, Qt::ShiftModifier},
        {Qt::Key_Right, Qt::ShiftModifier},
        {Qt::Key_Left}},
       QStringLiteral(u"abcdef"),
       1,
       {},
       false},
      {"Right ends a selection at its end",
       QStringLiteral(u"abcdef"),
       {{Qt::Key_Right},
        {Qt::Key_Right, Qt::ShiftModifier},
        {Qt::Key_Right, Qt::ShiftModifier},
        {Qt::Key_Right}},
       QStringLiteral(u"abcdef"),
       3,
       {},
       false},
      {"Shift+Right selects one character at a time",
       QStringLiteral(u"abcdef"),
       {{Qt::Key_Right, Qt::ShiftModifier},
        {Qt::Key_Right, Qt::ShiftModifier},
        {Qt::Key_Right, Qt::ShiftModifier},
        {Qt::Key_Right, Qt::ShiftModifier}},
       QStringLiteral(u"abcdef"),
       4,
       QStringLiteral(u"abcd"),
       false},
      {"Enter breaks the line",
       QStringLiteral(u"abcd"),
       {{Qt::Key_Right}, {Qt::Key_Right}, {Qt::Key_Return}},
       QStringLiteral(u"ab\ncd"),
       3,
       {},
       false},
      {"Enter on the keypad too",
       QStringLiteral(u"ab"),
       {{Qt::Key_Right}, {Qt::Key_Enter, Qt::KeypadModifier}},
       QStringLiteral(u"a\nb"),
       2,
       {},
       false},
      {"Shift+Enter breaks the line as well",
       QStringLiteral(u"abcd"),
       {{Qt::Key_Right}, {Qt::Key_Right}, {Qt::Key_Return, Qt::ShiftModifier}, {Qt::Key_Right}},
       QStringLiteral(u"ab\ncd"),
       4,
       {},
       false},
      {"Shift+Home selects to the start of the line",
       QStringLiteral(u"abc\ndef"),
       {{Qt::Key_End, Qt::ControlModifier}, {Qt::Key_Home, Qt::ShiftModifier}},
       QStringLiteral(u"abc\ndef"),
       4,
       QStringLiteral(u"def"),
       true},
      {"Ctrl+Shift+Home selects to the start of the text",
       QStringLiteral(u"abc\ndef"),
       {{Qt::Key_End, Qt::ControlModifier}, {Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier}},
       QStringLiteral(u"abc\ndef"),
       0,
       QStringLiteral(u"abc\ndef"),
       false},
      {"Down keeps the column across a shorter line",
       QStringLiteral(u"aaaaaa\nxy\naaaaaa"),
       {{Qt::Key_Right}, {Qt::Key_Right}, {Qt::Key_Right}, {Qt::Key_Right}, {Qt::Key_Down}, {Qt::Key_Down}},
       QStringLiteral(u"aaaaaa\nxy\naaaaaa"),
       14,
       {},
       true},
      {"Up on the first line stays",
       QStringLiteral(u"abc"),
       {{Qt::Key_Right}, {Qt::Key_Up}},
       QStringLiteral(u"abc"),
       1,
       {},
       true},
      {"Shift+Down selects to the next line",
       QStringLiteral(u"ab\ncd"),
       {{Qt::Key_Right}, {Qt::Key_Down, Qt::ShiftModifier}},
       QStringLiteral(u"ab\ncd"),
       4,
       QStringLiteral(u"b\nc"),
       true},
      {"Ctrl+A selects everything",
       QStringLiteral(u"abc\ncde"),
       {{Qt::Key_A, Qt::ControlModifier}},
       QStringLiteral(u"abc\ncde"),
       7,
       QStringLiteral(u"abc\ncde"),
       false},
      {"Backspace deletes a line break",
       QStringLiteral(u"abc\ncde"),
       {{Qt::Key_Right}, {Qt::Key_Right}, {Qt::Key_Right}, {Qt::Key_Right}, {Qt::Key_Backspace}},
       QStringLiteral(u"abccde"),
       3,
       {},
       false},
  };
  // In tiny chunks every paragraph longer than two characters is split into blocks, so nearly
  // every key in the cases meets a join.
  for (const Chunking& chunking : {Chunking(), kTinyChunks}) {
    box->setChunking(chunking);
    const bool chunked = chunking.chunk == kTinyChunks.chunk;
    for (const auto& c : cases) {
      // The line-based cases are skipped with tiny chunks; each other case must give the same
      // text, caret and selection in both runs.
      if (chunked && c.byLines) continue;
      SCOPED_TRACE(std::string(c.what) + (chunked ? ", tiny chunks" : ""));
      box->setBytes(gbk(c.text));
      // Without joins, the chunked run would only repeat the unchunked one; ASSERT ends the whole
      // test, as the rest would prove nothing.
      if (chunked && c.text.size() > 2) {
        ASSERT_GT(joinCount(box), 0);
      }
      for (const Key& k : c.keys) press(k);
      EXPECT_EQ(shown(), c.shown);
      EXPECT_EQ(caret(), c.caret);
      EXPECT_EQ(selection(), c.selection);
      expectTidy(box, chunking);
    }
  }
}

TEST_F(OutputBoxTest, UndoAndRedoGoBackAndForthBySteps) {
  // Four edits, each a separate undo step: the typed " * FROM", the typed "--", and two Backspaces
  // that the editor merges into one step.
  box->setBytes("SELECT"s);
  press({{Qt::Key_End},
         typed(QStringLiteral(" * FROM")),
         {Qt::Key_Home},
         typed(QStringLiteral("--")),
         {Qt::Key_End},
         {Qt::Key_Backspace},
         {Qt::Key_Backspace}});
  ASSERT_EQ(shown(), QStringLiteral("--SELECT * FR"));

  // Each undo goes back one step: the Backspaces together, then the "--", then the typed " *
  // FROM".
  const QString steps[] = {QStringLiteral("--SELECT * FROM"), QStringLiteral("SELECT * FROM"),
                           QStringLiteral("SELECT")};
  for (const QString& step : steps) {
    press({{Qt::Key_Z, Qt::ControlModifier}});
    EXPECT_EQ(shown(), step);
  }
  // With all steps undone, bytes() gives back the written bytes, not text rebuilt from the editor.
  EXPECT_EQ(box->bytes(), "SELECT"s);
  press({{Qt::Key_Z, Qt::ControlModifier}});
  EXPECT_EQ(shown(), QStringLiteral("SELECT")) << "nothing more to undo";

  // Ctrl+Shift+Z redoes as well as Ctrl+Y; the two redos bring back the two typings in order.
  press({{Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier}});
  EXPECT_EQ(shown(), QStringLiteral("SELECT * FROM"));
  press({{Qt::Key_Y, Qt::ControlModifier}});
  EXPECT_EQ(shown(), QStringLiteral("--SELECT * FROM"));

  // A new edit drops what could have been redone.
  press({typed(QStringLiteral("x")), {Qt::Key_Y, Qt::ControlModifier}});
  EXPECT_EQ(shown(), QStringLiteral("--xSELECT * FROM"));
}

TEST_F(OutputBoxTest, TabMovesTheFocusOnAndEscGoesToTheWindow) {
  // Esc must not be accepted by the box; only then does Qt pass it on to the host, which records
  // it.
  box->setBytes("abc"s);
  press({{Qt::Key_Escape}});
  EXPECT_EQ(host->keys, std::vector<QKeyCombination>{Qt::Key_Escape}) << "the box leaves Esc to the window";

  // Tab moves the focus to the line edit instead of inserting a tab, so the bytes stay as written.
  press({{Qt::Key_Tab}});
  EXPECT_TRUE(next->hasFocus());
  EXPECT_EQ(box->bytes(), "abc"s);
}

// The window switches pages with these keys, by shortcut or by the key going on to the page control.
TEST_F(OutputBoxTest, PageSwitchingKeysGoOnToTheWindow) {
  // Ctrl+Tab, Ctrl+PgDn, Ctrl+PgUp and Ctrl+Shift+Backtab, each checked both reaching the window
  // as a key and being taken by a window shortcut.
  const QKeyCombination keys[] = {Qt::ControlModifier | Qt::Key_Tab, Qt::ControlModifier | Qt::Key_PageDown,
                                  Qt::ControlModifier | Qt::Key_PageUp,
                                  Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Backtab};
  box->setBytes("SELECT 1\r\nSELECT 2"s);
  // A caret at offset 1 to check at the end that none of the keys moved it.
  press({{Qt::Key_Right}});
  for (const QKeyCombination key : keys) {
    SCOPED_TRACE(QKeySequence(key).toString().toStdString());
    // Cleared for each key so that the comparison sees only that key.
    host->keys.clear();
    // Without a shortcut, the key must be ignored by the box and arrive at the host.
    press({{key.key(), key.keyboardModifiers()}});
    EXPECT_EQ(host->keys, std::vector<QKeyCombination>{key}) << "the key reached the window";

    // The shortcut lives only for this iteration, so the first press of the next key again has no
    // shortcut in the way.
    QShortcut shortcut(QKeySequence(key), host.get());
    int triggered = 0;
    QObject::connect(&shortcut, &QShortcut::activated, &shortcut, [&] { ++triggered; });
    press({{key.key(), key.keyboardModifiers()}});
    // Exactly one activation: the box lets the key through to the window's shortcut once and does
    // not consume it.
    EXPECT_EQ(triggered, 1) << "the window's shortcut";
  }
  // No key changed the text, moved the caret or took the focus from the box.
  EXPECT_EQ(shown(), QStringLiteral("SELECT 1\nSELECT 2"));
  EXPECT_EQ(caret(), 1);
  EXPECT_TRUE(box->hasFocus());
}

// In the window, Ctrl+PgDn and Ctrl+PgUp switch pages from the output box as from anywhere else.
class OutputBoxInTheWindowTest : public WindowTest {};

// From the box, Ctrl+PgDn twice goes to pages 1 and 2 and Ctrl+PgUp twice comes back to 1 and 0,
// with the box's text unchanged at each step.
TEST_F(OutputBoxInTheWindowTest, PageKeysSwitchPages) {
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int page;
  } steps[] = {{Qt::Key_PageDown, Qt::ControlModifier, 1},
               {Qt::Key_PageDown, Qt::ControlModifier, 2},
               {Qt::Key_PageUp, Qt::ControlModifier, 1},
               {Qt::Key_PageUp, Qt::ControlModifier, 0}};
  // setText, key, ui and output come from the WindowTest fixture.
  setText(ui().编辑框_输出, "SELECT 1");
  ASSERT_EQ(ui().高级选择夹1->currentIndex(), 0);
  for (const auto& s : steps) {
    SCOPED_TRACE(QKeySequence(s.key | s.modifiers).toString().toStdString());
    key(ui().编辑框_输出, s.key, s.modifiers);
    EXPECT_EQ(ui().高级选择夹1->currentIndex(), s.page);
    EXPECT_EQ(output(), "SELECT 1");
  }
}

// ---------------------------------------------------------------------------------------------------------
// Clipboard, drag and drop, context menu.

TEST_F(OutputBoxTest, CopyCutAndPastePlainText) {
  // In "ab\ncd", Right then Shift+Down selects from offset 1 to 4, which is "b\nc"; the clipboard
  // gets the line break as '\n'.
  QClipboard* clipboard = QApplication::clipboard();
  box->setBytes("ab\r\ncd"s);
  press({{Qt::Key_Right}, {Qt::Key_Down, Qt::ShiftModifier}, {Qt::Key_C, Qt::ControlModifier}});
  EXPECT_EQ(clipboard->text(), QStringLiteral("b\nc"));

  // Cutting removes the three selected characters and leaves "ad" with the caret at 1.
  press({{Qt::Key_X, Qt::ControlModifier}});
  EXPECT_EQ(shown(), QStringLiteral("ad"));

  // CR LF and lone CR from elsewhere become line breaks; zero characters cannot be part of a text.
  clipboard->setText(QStringLiteral("1\r\n2\r3") + QChar(0) + QStringLiteral("4"));
  // The six characters "1\n2\n34" go in at offset 1, so the caret ends at 7; the bytes carry each
  // line break as CR LF.
  press({{Qt::Key_V, Qt::ControlModifier}});
  EXPECT_EQ(shown(), QStringLiteral("a1\n2\n34d"));
  EXPECT_EQ(caret(), 7);
  EXPECT_EQ(box->bytes(), "a1\r\n2\r\n34d"s);

  // Shift+Insert pastes the same text again at offset 7, before the "d".
  press({{Qt::Key_Insert, Qt::ShiftModifier}});
  EXPECT_EQ(shown(), QStringLiteral("a1\n2\n341\n2\n34d"));
}

TEST_F(OutputBoxTest, CopyAndCutAcrossChunksGiveTheTextWithoutTheJoins) {
  // Small chunks split the statement at several joins, so the selections below start and end on
  // both sides of them.
  box->setChunking(kSmallChunks);
  const QString text = QStringLiteral(u"INSERT INTO 学生 VALUES('张三', 18, 'x y z')\nnext line");
  box->setBytes(gbk(text));
  ASSERT_GT(joinCount(box), 2);
  QClipboard* clipboard = QApplication::clipboard();
  // Selections from 0 to 1, 4, 7 and so on: each copy must give exactly the shown characters, with
  // no separators where the blocks join.
  for (int end = 1; end <= text.size(); end += 3) {
    box->select(0, end);
    press({{Qt::Key_C, Qt::ControlModifier}});
    EXPECT_EQ(clipboard->text(), text.left(end));
  }
  // Cutting offsets 3 to 30 takes 27 characters across several joins; pasting them back must give
  // the original text, chunked again into the tidy shape.
  box->select(3, 30);
  press({{Qt::Key_X, Qt::ControlModifier}});
  EXPECT_EQ(clipboard->text(), text.mid(3, 27));
  EXPECT_EQ(shown(), text.left(3) + text.mid(30));
  press({{Qt::Key_V, Qt::ControlModifier}});
  EXPECT_EQ(shown(), text);
  expectTidy(box, kSmallChunks);
}

TEST_F(OutputBoxTest, PastingAHugeTextKeepsItInChunks) {
  // A single INSERT statement of 20,000 rows, long enough to be stored in many chunks with the
  // default chunking.
  const QString line = toQString(composeInsert({.table = "t", .count = 20000}));
  const QString pasted = line + QStringLiteral("\r\n") + line;
  box->setBytes("[]"s);
  QApplication::clipboard()->setText(pasted);
  // Right puts the caret between the brackets so the paste lands inside them.
  press({{Qt::Key_Right}, {Qt::Key_V, Qt::ControlModifier}});
  EXPECT_TRUE(shown() == u'[' + QString(pasted).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) + u']');
  // The pasted text is split into chunks as it goes in, with more than twenty joins.
  EXPECT_GT(joinCount(box), 20);
  expectTidy(box, Chunking());
  // One undo removes the whole paste, and with it every join it brought.
  press({{Qt::Key_Z, Qt::ControlModifier}});
  EXPECT_EQ(shown(), QStringLiteral("[]"));
  EXPECT_EQ(joinCount(box), 0);
}

TEST_F(OutputBoxTest, DroppedTextIsInsertedAsTyped) {
  for (const Chunking& chunking : {Chunking(), kTinyChunks}) {
    box->setChunking(chunking);
    box->setBytes("SELECT a FROM t"s);
    // Offset 9 of "SELECT a FROM t" is just before "FROM"; its caret point is where the drop
    // lands.
    const QPoint at = caretPointAt(9);
    QMimeData data;
    // The dropped text carries a CR LF, which the box must store as a line break and give back as
    // CR LF.
    data.setText(QStringLiteral("x,\r\ny"));
    // A drag comes in, moves over the box, and lets go.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box->viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box->viewport(), &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // Inserted at 9 as if typed there, with the CR LF shown as '\n'.
    EXPECT_EQ(shown(), QStringLiteral("SELECT a x,\nyFROM t"));
    EXPECT_EQ(box->bytes(), "SELECT a x,\r\nyFROM t"s);
    expectTidy(box, chunking);
  }
}

// The editor's own commands, then the box's, which another part of the program adds to it.
TEST_F(OutputBoxTest, ContextMenuOffersTheEditingCommandsThenTheBoxsOwn) {
  // The menu is read as the application's active popup, so this needs the box to show its menu
  // without waiting for it to close; the lambda returns null if none is shown.
  auto openMenu = [&] {
    const QPoint at(20, 10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, box->viewport()->mapToGlobal(at));
    QApplication::sendEvent(box->viewport(), &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
  };
  QApplication::clipboard()->setText(QStringLiteral("pasted"));
  box->setBytes("SELECT 1"s);
  // A one-character selection, so cut, copy and delete are enabled.
  press({{Qt::Key_Right, Qt::ShiftModifier}});

  QMenu* menu = openMenu();
  ASSERT_NE(menu, nullptr);
  QStringList commands;
  QList<bool> enabled;
  // Separators are left out; the standard editing actions are told apart by their Qt object names.
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    commands << action->objectName();
    enabled << action->isEnabled();
  }
  EXPECT_EQ(commands,
            (QStringList{QStringLiteral("edit-undo"), QStringLiteral("edit-redo"), QStringLiteral("edit-cut"),
                         QStringLiteral("edit-copy"), QStringLiteral("edit-paste"),
                         QStringLiteral("edit-delete"), QStringLiteral("select-all")}));
  // Nothing to undo or redo yet; a selection to cut, copy and delete.
  EXPECT_EQ(enabled, (QList<bool>{false, false, true, true, true, true, true}));
  // The last action, select-all, selects the whole text.
  menu->actions().constLast()->trigger();
  menu->close();
  EXPECT_EQ(selection(), QStringLiteral("SELECT 1"));

  // An action of the box's own, added through QWidget::addAction; it must come after a separator
  // at the end of the standard commands.
  QAction run(QStringLiteral("run"));
  int ran = 0;
  QObject::connect(&run, &QAction::triggered, &run, [&] { ++ran; });
  // The action is a local and is removed from the box when it is destroyed at the end of the test.
  box->addAction(&run);
  menu = openMenu();
  ASSERT_NE(menu, nullptr);
  const QList<QAction*> actions = menu->actions();
  ASSERT_GE(actions.size(), 3);
  EXPECT_EQ(actions.at(actions.size() - 3)->objectName(), QStringLiteral("select-all"));
  EXPECT_TRUE(actions.at(actions.size() - 2)->isSeparator());
  EXPECT_EQ(actions.constLast(), &run);
  // Triggering the menu's last entry runs the added action once.
  actions.constLast()->trigger();
  menu->close();
  EXPECT_EQ(ran, 1);
}

TEST_F(OutputBoxTest, DeletingFromTheMenuAcrossChunksKeepsTheText) {
  box->setChunking(kTinyChunks);
  // With tiny chunks, offsets 2 to 9 select "cdef gh", which spans several joins and the blank
  // between the words.
  box->setBytes("abcdef ghijk"s);
  box->select(2, 9);
  const QPoint at(20, 10);
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, box->viewport()->mapToGlobal(at));
  QApplication::sendEvent(box->viewport(), &event);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  // The standard delete action is found among the menu's children by its object name.
  QAction* erase = menu->findChild<QAction*>(QStringLiteral("edit-delete"));
  ASSERT_NE(erase, nullptr);
  erase->trigger();
  menu->close();
  // Deleting from the menu removes exactly the seven selected characters from "abcdef ghijk".
  EXPECT_EQ(shown(), QStringLiteral("abijk"));
  expectTidy(box, kTinyChunks);
}

// ---------------------------------------------------------------------------------------------------------
// The primary selection.

// Records what the box offers as the primary selection, where the platform of the tests has none.
class RecordingBox : public OutputBox {
 public:
  using OutputBox::OutputBox;
  // The text of every selection offered, in order.
  QStringList offered;

 protected:
  // Calls the base after recording, so the box behaves as an unmodified OutputBox.
  void publishSelection(QMimeData* data) override {
    offered << data->text();
    OutputBox::publishSelection(data);
  }
};

class PrimarySelectionTest : public OutputBoxTest {
 protected:
  OutputBox* makeBox() override { return new RecordingBox(host.get()); }
  // The static_cast holds because makeBox() is overridden to create a RecordingBox.
  QStringList& offered() { return static_cast<RecordingBox*>(box)->offered; }
};

TEST_F(PrimarySelectionTest, SelectingWithTheKeyboardOffersTheSelection) {
  for (const Chunking& chunking : {Chunking(), kTinyChunks}) {
    box->setChunking(chunking);
    box->setBytes("SELECT a,\r\nb"s);
    // Cleared after setBytes, so only offers made by the keys below are compared.
    offered().clear();
    // Shift+Right twice offers "S" then "SE", Ctrl+Shift+End the whole text, and Shift+Left the
    // text without its last character; Right and Ctrl+Home leave no selection and must offer
    // nothing.
    press({{Qt::Key_Right, Qt::ShiftModifier},
           {Qt::Key_Right, Qt::ShiftModifier},
           {Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier},
           {Qt::Key_Left, Qt::ShiftModifier},
           {Qt::Key_Right},
           {Qt::Key_Home, Qt::ControlModifier}});
    EXPECT_EQ(offered(), (QStringList{QStringLiteral("S"), QStringLiteral("SE"),
                                      QStringLiteral("SELECT a,\nb"), QStringLiteral("SELECT a,\n")}))
        << "moves without a selection offer nothing";
  }
}

// On a real X server the end-to-end test reads the primary selection from outside.

// ---------------------------------------------------------------------------------------------------------
// Mouse.

TEST_F(OutputBoxTest, ClickPlacesTheCaretAndDragSelects) {
  // The shown text "SELECT a\nFROM t" has 15 characters; offset 3 is after "SEL" and offset 11
  // after "FR" on the second line.
  box->setBytes("SELECT a\r\nFROM t"s);
  const QPoint third = caretPointAt(3);
  const QPoint secondLine = caretPointAt(11);
  // Moves the caret to the end so the click has to move it.
  press({{Qt::Key_End, Qt::ControlModifier}});

  click(third);
  EXPECT_EQ(caret(), 3);
  EXPECT_EQ(selection(), QString());

  // A Shift-click extends from the caret at 3 to 11, which selects "ECT a\nFR".
  click(secondLine, Qt::ShiftModifier);
  EXPECT_EQ(selection(), QStringLiteral("ECT a\nFR"));

  // A press outside the selection starts a new one (inside it would start dragging the text).
  click(QPoint(2, 2));
  // A drag from 11 back to 3 selects the same text, with the anchor at 11 and the caret ending at
  // 3, where the mouse was released.
  drag(secondLine, third);
  EXPECT_EQ(selection(), QStringLiteral("ECT a\nFR"));
  EXPECT_EQ(caret(), 3);

  // Below the text: its end.
  click(QPoint(2, box->viewport()->height() - 2));
  // A click below the last line puts the caret at the end of the text, offset 15.
  EXPECT_EQ(caret(), 15);
}

TEST_F(OutputBoxTest, DoubleClickSelectsAWordAndATripleClickItsParagraph) {
  // Offset 16 lies inside "字段1", which runs from offset 14 to 17 after the 14 characters of
  // "INSERT INTO t(".
  const QString text = QStringLiteral(u"INSERT INTO t(字段1,字段2)\r\nnext");
  for (const Chunking& chunking : {Chunking(), kTinyChunks}) {
    SCOPED_TRACE(chunking.chunk);
    box->setChunking(chunking);
    box->setBytes(gbk(text));
    const QPoint inWord = caretPointAt(16);
    QTest::mouseDClick(box->viewport(), Qt::LeftButton, Qt::NoModifier, inWord);
    EXPECT_EQ(selection(), QStringLiteral(u"字段1"));

    // The paragraph with its line break, as the editor takes it.
    QTest::mouseClick(box->viewport(), Qt::LeftButton, Qt::NoModifier, inWord);
    EXPECT_EQ(selection(), QStringLiteral(u"INSERT INTO t(字段1,字段2)\n"));
  }
}

// ---------------------------------------------------------------------------------------------------------
// Input methods.

TEST_F(OutputBoxTest, InputMethodsComposeAndCommitChineseText) {
  for (const Chunking& chunking : {Chunking(), kTinyChunks}) {
    SCOPED_TRACE(chunking.chunk);
    box->setChunking(chunking);
    box->setBytes("SELECT "s);
    press({{Qt::Key_End, Qt::ControlModifier}});
    // The caret's rectangle before the commit, to show that the committed text moved it.
    const QRect before = caretRect();

    // Preedit text only: shown while composing, but not part of the box's text or bytes.
    QInputMethodEvent composing(QStringLiteral("zi"), {});
    QApplication::sendEvent(box, &composing);
    EXPECT_EQ(box->bytes(), "SELECT "s) << "text being composed is not yet part of the text";

    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral(u"字段"));
    QApplication::sendEvent(box, &commit);
    EXPECT_EQ(shown(), QStringLiteral(u"SELECT 字段"));
    EXPECT_EQ(box->bytes(), "SELECT 字段"s);
    EXPECT_NE(caretRect(), before);
    EXPECT_TRUE(caretInView());

    // Surrounding text and cursor position are what input methods read: the 7 characters of
    // "SELECT " plus the 2 committed put the cursor at 9.
    EXPECT_EQ(box->inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral(u"SELECT 字段"));
    EXPECT_EQ(box->inputMethodQuery(Qt::ImCursorPosition).toInt(), 9);
    EXPECT_TRUE(box->inputMethodQuery(Qt::ImEnabled).toBool());

    // A commit that replaces what stands before the caret, across joins in chunks.
    QInputMethodEvent replacing;
    // Replaces the three characters before the caret, " 字段", with "表"; with tiny chunks those
    // three characters cross joins.
    replacing.setCommitString(QStringLiteral(u"表"), -3, 3);
    QApplication::sendEvent(box, &replacing);
    EXPECT_EQ(shown(), QStringLiteral(u"SELECT表"));

    // The input method selects in the surrounding text.
    QInputMethodEvent selecting(QString(),
                                {QInputMethodEvent::Attribute(QInputMethodEvent::Selection, 1, 5)});
    QApplication::sendEvent(box, &selecting);
    EXPECT_EQ(selection(), QStringLiteral("ELECT"));
    expectTidy(box, chunking);
  }
}

TEST_F(OutputBoxTest, SurroundingTextStaysInTheParagraphAndBounded) {
  for (const Chunking& chunking : {Chunking(), kSmallChunks}) {
    SCOPED_TRACE(chunking.chunk);
    box->setChunking(chunking);
    // A 5000-character paragraph between two short ones.
    box->setBytes("first\r\n"s + Text(5000, 'x') + "\r\nlast"s);
    // Down moves to the start of the long paragraph and two Rights put the caret two characters
    // into it.
    press({{Qt::Key_Down}, {Qt::Key_Right}, {Qt::Key_Right}});
    const QString surrounding = box->inputMethodQuery(Qt::ImSurroundingText).toString();
    // Surrounding text must come only from the caret's paragraph, hence all 'x', and must be
    // limited in size, hence more than 1000 but fewer than the paragraph's 5000 characters.
    EXPECT_EQ(surrounding, QString(surrounding.size(), u'x'));
    EXPECT_GT(surrounding.size(), 1000);
    EXPECT_LT(surrounding.size(), 5000);
    // The cursor position is counted from the start of the surrounding text; 2 here means that
    // text starts at the start of the paragraph, also when the paragraph is in small chunks.
    EXPECT_EQ(box->inputMethodQuery(Qt::ImCursorPosition).toInt(), 2);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Look, wrapping and scrolling.

TEST_F(OutputBoxTest, LooksLikeTheOutputBoxOfTheWindow) {
  box->setBytes("SELECT 1"s);
  // Red text in both active and inactive states, on white.
  EXPECT_EQ(box->palette().color(QPalette::Active, QPalette::Text), QColor(255, 0, 0));
  EXPECT_EQ(box->palette().color(QPalette::Inactive, QPalette::Text), QColor(255, 0, 0));
  EXPECT_EQ(box->palette().color(QPalette::Active, QPalette::Base), QColor(255, 255, 255));
  EXPECT_EQ(box->font(), host->font());
  EXPECT_EQ(box->frameWidth(), 1);
  EXPECT_TRUE(box->focusPolicy() & Qt::TabFocus);
  EXPECT_FALSE(box->isReadOnly());
  EXPECT_EQ(box->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(box->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);

  // Drawn: white inside, red text starting at the left.
  next->setFocus();  // no caret in the picture
  const QImage picture = box->viewport()->grab().toImage();
  // A point near the bottom right, below the text's single line, must be pure white.
  EXPECT_EQ(picture.pixelColor(picture.width() - 5, picture.height() - 5), QColor(255, 255, 255));
  // The glyphs' edges are smoothed: the first column with a clearly red pixel is where the text starts, and
  // somewhere the text is pure red.
  int firstRed = -1;
  bool pureRed = false;
  // Columns are scanned outside rows, so firstRed ends as the leftmost column holding a clearly
  // red pixel.
  for (int x = 0; x < picture.width(); ++x)
    for (int y = 0; y < picture.height(); ++y) {
      const QColor c = picture.pixelColor(x, y);
      if (firstRed < 0 && c.red() > 200 && c.green() < 128 && c.blue() < 128) firstRed = x;
      pureRed = pureRed || c == QColor(255, 0, 0);
    }
  EXPECT_TRUE(pureRed) << "red text";
  EXPECT_LT(firstRed, 10) << "left-aligned";

  // However long the text, no scroll bar shows.
  box->setBytes(manyLines(50));
  box->setFocus();
  press({{Qt::Key_End, Qt::ControlModifier}});
  EXPECT_FALSE(box->verticalScrollBar()->isVisible());
  EXPECT_FALSE(box->horizontalScrollBar()->isVisible());
}

// Lines break where the toolkit's text edit breaks them, at the same heights and with the caret at the same
// places, for every position of the text.
TEST_F(OutputBoxTest, WrapsAndPlacesTheCaretAsTheToolkitsTextEdit) {
  // Texts with long rows, Chinese with its punctuation, a word with no break opportunity, tabs,
  // and kerned pairs.
  const QString texts[] = {
      toQString(composeInsert({.table = "students", .count = 60}))
          .replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
      QStringLiteral(
          u"SELECT * FROM 学生 WHERE 姓名='张三' AND 年龄>18 ORDER BY 学号 DESC;\n-- 这是一个很长很长的"
          u"注释，用来检查中文标点符号“引号”（括号）、顿号。以及自动换行的效果！\n\nUPDATE 表名 SET "
          u"字段名='字段值' WHERE id=1"),
      QStringLiteral(
          u"averylongwordwithoutanyplacetobreakitsothatithastobebrokenanywhereinsideitbecauseitdoesnotfit "
          u"on one line, then words; blanks   and more, fly-by-night well-known (a) [b] \"quoted\" "
          u"x-1 5% $5 a/b\nname\tINTEGER\tPRIMARY KEY"),
      // Kerned pairs: the lines fill up by their kerned widths.
      QStringLiteral(u"AVAVAVA WAVY TAVERN Tyyo. ").repeated(30),
  };
  // Both widgets get the same 656-pixel width and a height tall enough that neither needs to
  // scroll.
  box->setGeometry(18, 20, 656, 560);  // tall enough to show every line
  QTextEdit reference(host.get());
  reference.setGeometry(18, 20, 656, 560);
  // Scroll bars are turned off so the reference lays lines out in the same width as the box.
  reference.setLineWrapMode(QTextEdit::WidgetWidth);
  reference.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  reference.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Lowered under the box so the box keeps the keyboard and the view.
  reference.lower();
  reference.show();
  // The window's own font, and the Chinese font that the program puts in when the system's font has no
  // Chinese characters (then Chinese comes from a fallback font with taller lines).
  std::vector<QFont> fonts = {host->font()};
  // A second font is tried only when it is installed.
  if (QFontDatabase::hasFamily(QStringLiteral("WenQuanYi Micro Hei")))
    fonts.push_back(QFont(QStringLiteral("WenQuanYi Micro Hei"), host->font().pointSize()));
  for (const QFont& font : fonts)
    for (const QString& text : texts) {
      SCOPED_TRACE(font.family().toStdString() + ": " + text.left(20).toStdString());
      box->setFont(font);
      reference.setFont(font);
      reference.setPlainText(text);
      box->setBytes(gbk(text));
      box->setFocus();
      press({{Qt::Key_Home, Qt::ControlModifier}});
      QTextCursor cursor(reference.document());
      int mismatches = 0;
      // Every position from 0 to the end of the text, inclusive; after five mismatches the text is
      // given up so that one fault does not flood the output.
      for (qsizetype position = 0; position <= text.size() && mismatches < 5; ++position) {
        // Each Right must advance exactly one position, or the box and the reference would be
        // compared at different places.
        ASSERT_EQ(caret(), position);
        cursor.setPosition(static_cast<int>(position));
        const QRect expected = reference.cursorRect(cursor);
        const QRect actual = caretRect();
        // Tops and heights must match exactly; the left edge may differ by one pixel.
        if (actual.top() != expected.top() || actual.height() != expected.height() ||
            std::abs(actual.left() - expected.left()) > 1) {
          ++mismatches;
          ADD_FAILURE() << "at " << position << ": " << actual.left() << "," << actual.top() << " h "
                        << actual.height() << ", text edit " << expected.left() << "," << expected.top()
                        << " h " << expected.height();
        }
        press({{Qt::Key_Right}});
      }
    }
}

// A long paragraph in chunks ends a shown line early at a join, but only where a line may break.
TEST_F(OutputBoxTest, LinesOfLongParagraphsEndOnlyWhereLinesMayBreak) {
  const struct {
    QString text;
    // For breakable texts every line end must be a break opportunity; the 40,000-character word
    // can only be broken anywhere.
    bool breakable;  // with break opportunities all along, or one long word that breaks anywhere
  } cases[] = {
      {toQString(composeInsert({.table = "students", .count = 3000})), true},
      {QStringLiteral(u"SELECT 姓名, 年龄 FROM 学生 WHERE 备注 LIKE '%很长的注释，带标点。%' OR 1=1; ")
           .repeated(700),
       true},
      {QString(40000, u'x') + QStringLiteral(" tail"), false},
  };
  // Each text uses the default chunking and is long enough for at least two joins.
  for (const auto& [text, breakable] : cases) {
    SCOPED_TRACE(text.left(20).toStdString());
    box->setBytes(gbk(text));
    const QString shownText = box->shownText();
    ASSERT_EQ(shownText, QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    ASSERT_GE(joinCount(box), 2);
    expectTidy(box, Chunking());
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, shownText);
    QTextDocument* doc = box->document();
    qsizetype offset = 0;
    int lineEnds = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
      // Each block that starts a new paragraph adds one offset for the '\n' before it; a block
      // after a join adds none.
      if (block != doc->begin() && !continuesParagraph(block)) ++offset;  // a line break of the text
      // A QPlainTextEdit lays blocks out only as needed; putting the caret in the block makes its
      // lines available.
      box->setTextCursor(QTextCursor(block));                             // lays the block out
      QTextLayout* layout = block.layout();
      ASSERT_GT(layout->lineCount(), 0);
      for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        // Line positions are within the block, so the block's offset in the shown text is added: a
        // line of 30 characters starting at 10 in a block at offset 100 ends at 140.
        const qsizetype end = offset + line.textStart() + line.textLength();
        // Ends of the text and of a paragraph are line ends of the text itself, not of wrapping.
        if (end == shownText.size() || shownText.at(end) == u'\n') continue;
        breaks.setPosition(end);
        ++lineEnds;
        if (breakable) {
          EXPECT_TRUE(breaks.isAtBoundary()) << "a line ends at " << end;
        }
      }
      // The block's characters without its separator.
      offset += block.length() - 1;
    }
    // Lines must also wrap inside blocks, not only at joins.
    EXPECT_GT(lineEnds, joinCount(box));
  }
}

TEST_F(OutputBoxTest, ScrollsOnlyToFollowTheCaretAndByTheWheel) {
  box->setBytes(manyLines(40));
  // The caret's rectangle at the start, with the view not yet scrolled.
  const QRect first = caretRect();
  for (int i = 0; i < 12; ++i) {
    press({{Qt::Key_Down}});
    EXPECT_TRUE(caretInView()) << "after Down " << i;
  }
  // Scrolled by whole lines, no further than shows the caret's line.
  EXPECT_GE(caretRect().bottom() + caretRect().height(), box->viewport()->height()) << "scrolled too far";

  press({{Qt::Key_End, Qt::ControlModifier}});
  EXPECT_TRUE(caretInView());
  press({{Qt::Key_Home, Qt::ControlModifier}});
  EXPECT_TRUE(caretInView());
  // Back at the start, the caret is at the same left as before any scrolling.
  EXPECT_EQ(caretRect().left(), first.left());

  // The wheel moves the view and leaves the caret where it is in the text.
  auto wheel = [&](int degrees) {
    const QPointF at(50, 30);
    // The angle delta is degrees times 8, so 15 degrees is 120, one wheel step; positive scrolls
    // up.
    QWheelEvent event(at, box->viewport()->mapToGlobal(at), QPoint(), QPoint(0, degrees * 8), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(box->viewport(), &event);
  };
  // Already at the top, scrolling up changes nothing; this rectangle is the top position.
  wheel(15);
  const QRect atTop = caretRect();
  wheel(-15);
  // Scrolling down moves the view, so the caret's rectangle moves up while its offset stays 0.
  EXPECT_LT(caretRect().top(), atTop.top());
  EXPECT_EQ(caret(), 0);
  wheel(15);
  wheel(15);
  // Two steps up come back to the top and no further.
  EXPECT_EQ(caretRect(), atTop) << "back at the top, and no further";
}

TEST_F(OutputBoxTest, HomeAndEndKeepToTheShownLine) {
  // One paragraph over several lines of the box, broken at blanks.
  QString text = QStringLiteral("SELECT");
  for (int i = 1; i <= 60; ++i) text += QStringLiteral(" column_%1,").arg(i);
  box->setBytes(gbk(text));
  const int firstTop = caretRect().top();
  press({{Qt::Key_End}});
  // End stops at the end of the first shown line, before the blank where the line breaks.
  const qsizetype lineEnd = caret();
  EXPECT_GT(lineEnd, 0);
  EXPECT_EQ(caretRect().top(), firstTop) << "at the end of the first line, not the start of the second";
  // The first Right goes past the blank to the start of the second line and the second one into
  // it.
  press({{Qt::Key_Right}, {Qt::Key_Right}});
  EXPECT_GT(caretRect().top(), firstTop);
  press({{Qt::Key_Home}});
  // Home goes to the start of the caret's shown line, one past lineEnd, not to the start of the
  // paragraph.
  EXPECT_EQ(caret(), lineEnd + 1) << "the start of the second line, after the blank at the break";
  EXPECT_GT(caretRect().top(), firstTop);
}

TEST_F(OutputBoxTest, PageDownAndPageUpMoveByTheView) {
  box->setBytes(manyLines(40));
  press({{Qt::Key_PageDown}});
  // How far one PageDown moves from the top of the 40 lines.
  const qsizetype onePage = caret();
  EXPECT_GT(onePage, 0);
  EXPECT_TRUE(caretInView());
  press({{Qt::Key_PageDown}});
  EXPECT_GT(caret(), onePage);
  EXPECT_TRUE(caretInView());
  // Two PageUps from two pages down come back to offset 0.
  press({{Qt::Key_PageUp}, {Qt::Key_PageUp}});
  EXPECT_EQ(caret(), 0);
  press({{Qt::Key_PageDown, Qt::ShiftModifier}});
  // Shift+PageDown from the top selects exactly as far as one PageDown moved.
  EXPECT_EQ(selection().size(), onePage);
}

TEST_F(OutputBoxTest, TheCaretBlinks) {
  box->setBytes("SELECT"s);
  press({{Qt::Key_End}});
  // One pixel wider on each side, so the picture contains the drawn caret.
  const QRect spot = caretRect().adjusted(-1, 0, 1, 0);
  const QImage shown = box->viewport()->grab(spot).toImage();
  // Waits up to three seconds for the picture of the caret's spot to change, which it does when
  // the caret blinks.
  EXPECT_TRUE(QTest::qWaitFor([&] { return box->viewport()->grab(spot).toImage() != shown; }, 3000));
}

// ---------------------------------------------------------------------------------------------------------
// A statement of megabytes on one line: shown, edited and given back like any other text.

TEST_F(OutputBoxTest, AHugeStatementIsShownEditedAndGivenBack) {
  // One INSERT of 200,000 rows, several megabytes on one line.
  const Text statement = composeInsert({.table = "t", .count = 200000});
  box->setBytes(statement);
  EXPECT_TRUE(box->bytes() == statement);
  EXPECT_TRUE(caretInView());

  // Ctrl+End then ";" appends one byte to the original bytes.
  press({{Qt::Key_End, Qt::ControlModifier}, typed(QStringLiteral(";"))});
  EXPECT_TRUE(caretInView());
  EXPECT_TRUE(box->bytes() == statement + ";");

  // In the middle of the long line.
  press({{Qt::Key_Home, Qt::ControlModifier},
         {Qt::Key_PageDown},
         {Qt::Key_PageDown},
         typed(QStringLiteral("X"))});
  EXPECT_TRUE(caretInView());
  EXPECT_EQ(box->bytes().size(), statement.size() + 2);
  // The caret stands after the typed "X", so it is one before the caret.
  const qsizetype typedAt = caret() - 1;
  EXPECT_GT(typedAt, 0);
  EXPECT_EQ(shown().at(typedAt), u'X');
  // Everything before the "X" is unchanged from the statement.
  EXPECT_TRUE(shown().left(typedAt) == toQString(statement).left(typedAt));

  // The two typings, separated by moves, are two undo steps; both undone give back the written
  // bytes.
  press({{Qt::Key_Z, Qt::ControlModifier}, {Qt::Key_Z, Qt::ControlModifier}});
  EXPECT_TRUE(box->bytes() == statement);
}

// A text of many megabytes goes in a slice at a time: the window answers meanwhile, the written bytes are
// there at once, and whatever needs the whole shown text first puts the rest in.
TEST_F(OutputBoxTest, ALongTextGoesInWhileTheWindowGoesOnAnswering) {
  const Text insert = composeInsert({.table = "t", .count = 800000});  // 20 MB
  // One less than the converted statement's length, because its single CR LF shows as one '\n'.
  const qsizetype length = toQString(insert).size() - 1;               // its note line ends in CR LF
  // The second ends in a byte that is no character, so the box keeps the written bytes beside the text.
  for (const Text& statement : {insert, insert + "\r\n\x81"}) {
    SCOPED_TRACE(statement.size());
    box->setBytes(statement);
    // Right after setBytes the text is still going in, yet bytes() already gives back all of it.
    EXPECT_TRUE(box->isFilling());
    EXPECT_TRUE(box->bytes() == statement);
    bool answered = false;
    // A timer queued to run at once; processing events must run it while the box is still filling,
    // so the box gives the event loop its turn between slices.
    QTimer::singleShot(0, box, [&] { answered = true; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(box->isFilling()) << "the whole text went in before the window answered";
    // The caret is in view even while the text is only partly in.
    EXPECT_TRUE(caretInView());

    // Up to a minute for the whole text to go in.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !box->isFilling(); }, 60000));
    EXPECT_TRUE(box->bytes() == statement);
    // Filling leaves the caret at 0 and does not count as an edit of the document.
    EXPECT_EQ(caret(), 0);
    EXPECT_FALSE(box->document()->isModified());
    EXPECT_TRUE(box->shownText() ==
                toQString(statement).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  }

  // A key in the box, or a reader of the shown text, has all of it.
  box->setBytes(insert);
  // Ctrl+End needs the whole text, so it puts the rest in before moving; the caret ends at the
  // shown length.
  press({{Qt::Key_End, Qt::ControlModifier}});
  EXPECT_FALSE(box->isFilling());
  EXPECT_EQ(caret(), length);
  box->setBytes(insert);
  // shownLength() counts all of the text even while it is still filling.
  EXPECT_EQ(box->shownLength(), length);

  // A new text takes the place of one still going in.
  box->setBytes(insert);
  // Short bytes written over a text still going in end the filling; only the new text is shown and
  // given back.
  box->setBytes("SELECT 1");
  EXPECT_FALSE(box->isFilling());
  EXPECT_TRUE(box->bytes() == "SELECT 1");
  EXPECT_EQ(shown(), QStringLiteral("SELECT 1"));
}

// ---------------------------------------------------------------------------------------------------------
// The document under the box: text written in pieces, where chunks end, offsets and positions.

// The blocks of a document, a join shown as '~' before its block and a line break as '|'.
QString blocksOf(const QTextDocument& document) {
  // The first block gets no mark; "ab\r\ncd\r\n" gives "ab|cd|" and a paragraph in chunks gives
  // "SELECT ~aa, ..." with the joins marked.
  QString shape;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    shape += (block == document.begin()   ? QString()
              : continuesParagraph(block) ? QStringLiteral("~")
                                          : QStringLiteral("|")) +
             block.text();
  return shape;
}

QString written(const QString& text, qsizetype cut, const Chunking& chunking, bool* onlyCrLf = nullptr) {
  QTextDocument document;
  QTextCursor cursor(&document);
  // A writer on a fresh document, turning text written in pieces into blocks with the given
  // chunking.
  ParagraphWriter writer(cursor, chunking);
  // The text goes in two pieces split at cut, so the writer must hold what it cannot place yet,
  // such as a CR that may be followed by an LF.
  writer.write(text.left(cut));
  writer.write(text.mid(cut));
  // finish() writes what is still held; without it, a trailing CR as in "ab\r" would not become
  // the final break.
  writer.finish();
  // Whether every line break written was CR LF, asked only when the caller wants it.
  if (onlyCrLf) *onlyCrLf = writer.onlyCrLf();
  return blocksOf(document);
}

TEST(ParagraphWriterTest, WritesTheSameDocumentWhereverAPieceEnds) {
  const struct {
    const char* what;
    QString text;
    QString blocks;  // written in one piece
    bool onlyCrLf;
  } cases[] = {
      {"CR LF pairs", QStringLiteral("ab\r\ncd\r\n"), QStringLiteral("ab|cd|"), true},
      {"lone CR, lone LF, CR CR LF", QStringLiteral("a\rb\nc\r\r\nd"), QStringLiteral("a|b|c||d"), false},
      {"line and paragraph separators", QStringLiteral(u"a\u2028b\u2029c"), QStringLiteral("a|b|c"), false},
      {"zero characters dropped", QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QStringLiteral("ab"),
       false},
      {"CR at the end", QStringLiteral("ab\r"), QStringLiteral("ab|"), false},
      {"a paragraph in chunks", QStringLiteral("SELECT aa, bb, cc FROM t\r\nx"),
       QStringLiteral("SELECT ~aa, ~bb, cc ~FROM t|x"), true},
      {"a word longer than a block", QStringLiteral("abcdefghijklmn op"),
       QStringLiteral("abcdefgh~ijklmn ~op"), true},
  };
  // Small limits, so the short texts below are already cut into chunks.
  const Chunking chunking{8, 7};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts at the opposite of the expected value, so the check passes only if the writer set it.
    bool onlyCrLf = !c.onlyCrLf;
    EXPECT_EQ(written(c.text, c.text.size(), chunking, &onlyCrLf), c.blocks);
    EXPECT_EQ(onlyCrLf, c.onlyCrLf);
    // Every split from 0 to the last character; the one-piece case was the call before. Cut 3 of
    // "ab\r\ncd\r\n" separates the CR from its LF, and the document must still have a single break
    // there.
    for (qsizetype cut = 0; cut < c.text.size(); ++cut) {
      SCOPED_TRACE(cut);
      EXPECT_EQ(written(c.text, cut, chunking, &onlyCrLf), c.blocks);
      EXPECT_EQ(onlyCrLf, c.onlyCrLf);
    }
  }
}

// chunkEnd takes a text, a preferred limit, the longest chunk allowed and whether the text is
// complete, and returns where the chunk ends. The results in the cases define its rules.
TEST(ParagraphWriterTest, ChunksEndAtBreakOpportunitiesAndInsideOnlyLongWords) {
  const struct {
    const char* what;
    QString text;
    int limit;
    int longest;
    bool complete;
    int end;
  } cases[] = {
      {"the last blank before the limit", QStringLiteral("aaaa bbbb cccc"), 7, 12, true, 5},
      {"at the limit when a break is allowed there", QStringLiteral("aaaa bbbb cccc"), 5, 12, true, 5},
      {"between Chinese characters", QStringLiteral(u"字段值字段值"), 4, 8, true, 4},
      {"after a comma", QStringLiteral(u"字段,值字段值"), 3, 8, true, 3},
      {"not before a comma, but after it", QStringLiteral(u"字段,值字段值"), 2, 8, true, 3},
      {"after a long word, the first break after the limit", QStringLiteral("xxxxxxxxxx yyy"), 8, 16, true,
       11},
      {"a word longer than a block, at the longest", QString(20, u'x'), 8, 12, true, 12},
      {"never between a letter and its accent", QStringLiteral(u"e\u0301").repeated(10), 3, 5, true, 4},
      {"never inside a surrogate pair", QString(u'x') + QStringLiteral(u"😀").repeated(8), 2, 2, true, 1},
      {"a whole character when less does not fit", QStringLiteral(u"😀😀"), 1, 1, true, 2},
      {"the whole text when it fits", QStringLiteral("xxxxxxxxxx"), 4, 16, true, 10},
      {"more text needed to decide", QStringLiteral("xxxxxxxxxx"), 4, 16, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(chunkEnd(c.text, c.limit, c.longest, c.complete), c.end);
  }
}

// Texts turned into strings piece by piece: the pieces make the one-shot conversion, wherever a piece ends,
// and the text is said to come back exactly when the one-shot conversions there and back give it.
TEST(TextInPiecesTest, PiecesMakeTheWholeAndTellWhetherItComesBack) {
  // Byte strings of several kinds, and a long one whose pieces end far from its middle character.
  const Text texts[] = {
      "SELECT 1;\r\n表名"s,
      "abc\x81"s,
      "\x81\x20z"s,
      "\x94\x39\xFC\x36 four bytes"s,
      "\x80\xFF\xFF"s,
      "a\x81\x7F b"s,
      "\xA1\xA1\xFE\xFE"s,
      "\x81\x30\x81"s,
      Text(3000, 'x') + "表" + Text(3000, 'y'),
  };
  for (const Text& text : texts) {
    SCOPED_TRACE(::testing::PrintToString(text));
    // The one-shot conversions there and back decide whether the text comes back; the piecewise
    // converter must agree.
    const bool comesBack = fromQString(toQString(text)) == text;
    // Piece sizes from one byte upward, so pieces end inside characters, and one size larger than
    // most texts.
    for (std::size_t piece :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{4096}}) {
      QString joined;
      // next() is called until done(); the joined pieces must equal the one-shot conversion for
      // every piece size.
      PieceConverter converter(text, piece);
      while (!converter.done()) joined += converter.next();
      const bool exact = converter.comesBack();
      EXPECT_EQ(joined, toQString(text)) << piece;
      EXPECT_EQ(exact, comesBack) << piece;
    }
  }
}

TEST(JoinIndexTest, OffsetsAndPositionsGoBothWays) {
  QTextDocument document;
  QTextCursor cursor(&document);
  // Small limits, so the short lines are split into several chunks each; the text also has an
  // empty paragraph.
  ParagraphWriter writer(cursor, Chunking{6, 4});
  const QString text = QStringLiteral(u"SELECT a, b, c FROM t\n\nWHERE 姓名='张 三' AND x=1\nend");
  writer.write(text);
  writer.finish();
  // Built from the finished document; it maps shown-text offsets to document positions and back.
  JoinIndex index(&document);
  ASSERT_GT(index.joins(), 5);
  // The length counts shown characters, not the block separators at joins.
  EXPECT_EQ(index.length(), text.size());
  // Each offset maps to a position and back to itself, and the document's text from 0 to that
  // position is exactly the first offset characters of the text.
  for (qsizetype offset = 0; offset <= text.size(); ++offset) {
    SCOPED_TRACE(offset);
    const int position = index.position(offset);
    EXPECT_EQ(index.offset(position), offset);
    EXPECT_EQ(plainText(&document, 0, position), text.left(offset));
  }
  // Both sides of a join are the same offset.
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    if (continuesParagraph(block)) {
      // The end of the block before a join and the start of the block after it are two positions
      // with the same offset.
      EXPECT_EQ(index.offset(block.position() - 1), index.offset(block.position()));
    }
  }
  // Blocks that come and go are noticed.
  cursor.setPosition(index.position(3));
  cursor.insertText(QStringLiteral("\n"));
  index.contentsChanged(cursor.position() - 1, 1);
  EXPECT_EQ(index.length(), text.size() + 1);
  // The last position of the document now maps to the old length plus one.
  EXPECT_EQ(index.offset(document.characterCount() - 1), text.size() + 1);
}

// ---------------------------------------------------------------------------------------------------------
// Random edits in small chunks against a QPlainTextEdit holding the same text in one piece: every key that
// does not depend on where the shown lines break must leave the same text, caret and selection.

struct NamedKey {
  // The name is printed in failure traces and tells pressBoth() which keys touch the clipboard.
  const char* name;
  Key key;
};

const std::vector<NamedKey>& editingKeys() {
  // Right, Left, Backspace and Delete appear twice each, doubling their chance of being picked;
  // built once and shared by both tests.
  static const std::vector<NamedKey> keys = {
      {"Right", {Qt::Key_Right}},
      {"Right", {Qt::Key_Right}},
      {"Left", {Qt::Key_Left}},
      {"Left", {Qt::Key_Left}},
      {"Shift+Right", {Qt::Key_Right, Qt::ShiftModifier}},
      {"Shift+Left", {Qt::Key_Left, Qt::ShiftModifier}},
      {"Ctrl+Right", {Qt::Key_Right, Qt::ControlModifier}},
      {"Ctrl+Left", {Qt::Key_Left, Qt::ControlModifier}},
      {"Ctrl+Shift+Right", {Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier}},
      {"Ctrl+Shift+Left", {Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier}},
      {"Ctrl+Home", {Qt::Key_Home, Qt::ControlModifier}},
      {"Ctrl+Shift+End", {Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier}},
      {"Backspace", {Qt::Key_Backspace}},
      {"Backspace", {Qt::Key_Backspace}},
      {"Delete", {Qt::Key_Delete}},
      {"Delete", {Qt::Key_Delete}},
      {"Ctrl+Backspace", {Qt::Key_Backspace, Qt::ControlModifier}},
      {"Ctrl+Delete", {Qt::Key_Delete, Qt::ControlModifier}},
      {"x", typed(QStringLiteral("x"))},
      {"字", typed(QStringLiteral(u"字"))},
      {"blank", typed(QStringLiteral(" "))},
      {"comma", typed(QStringLiteral(","))},
      {"Enter", {Qt::Key_Return}},
      {"Ctrl+X", {Qt::Key_X, Qt::ControlModifier}},
      {"Ctrl+C", {Qt::Key_C, Qt::ControlModifier}},
      {"Ctrl+V", {Qt::Key_V, Qt::ControlModifier}},
  };
  return keys;
}

class ChunkedEditingTest : public OutputBoxTest {
 protected:
  void SetUp() override {
    OutputBoxTest::SetUp();
    // A plain text edit with no chunks below the box, sent the same keys.
    reference = new QPlainTextEdit(host.get());
    reference->setGeometry(18, 200, 656, 71);
    reference->show();
  }

  // The same key to both; a paste takes the same text in both.
  void pressBoth(const Key& k, const char* name) {
    // The clipboard is set before each paste, both for the box and again for the reference, so
    // both paste the same text whatever the box's key left on it.
    if (std::string(name) == "Ctrl+V") QApplication::clipboard()->setText(QStringLiteral(u"粘,贴 one\ntwo"));
    box->setFocus();
    send(box, k);
    // Read before the reference's key, so a copy or cut by each can be compared.
    const QString boxClipboard = QApplication::clipboard()->text();
    if (std::string(name) == "Ctrl+V") QApplication::clipboard()->setText(QStringLiteral(u"粘,贴 one\ntwo"));
    reference->setFocus();
    send(reference, k);
    // A copy or cut must put the same text on the clipboard in the box as in the reference.
    if (std::string(name) == "Ctrl+C" || std::string(name) == "Ctrl+X") {
      EXPECT_EQ(boxClipboard, QApplication::clipboard()->text()) << "copied";
    }
  }

  QPlainTextEdit* reference = nullptr;
};

// A combining accent, a character outside the BMP, Chinese, an empty paragraph and blanks, so the
// random edits meet every kind of character at joins.
const QString kEditedText = QStringLiteral(
    u"INSERT INTO 学生(姓名,年龄) VALUES('张 三',18);  -- e\u0301 😀 note\n"
    u"SELECT * FROM t WHERE a=1 AND b<>2 OR name LIKE 'x%'\n\nlast");

TEST_F(ChunkedEditingTest, RandomEditsAgreeWithAPlainTextEdit) {
  // Forty seeds, each starting afresh from the same text with the caret at a random offset.
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    box->setChunking(kSmallChunks);
    box->setBytes(gbk(kEditedText));
    reference->setPlainText(kEditedText);
    const int start = static_cast<int>(random() % kEditedText.size());
    // An empty selection at start places only the caret, as setPosition does in the reference.
    box->select(start, start);
    QTextCursor cursor = reference->textCursor();
    cursor.setPosition(start);
    reference->setTextCursor(cursor);
    // Stops stepping at the first failure, so the trace shows the first disagreement.
    for (int step = 0; step < 80 && !HasFailure(); ++step) {
      const NamedKey& k = editingKeys()[random() % editingKeys().size()];
      SCOPED_TRACE("step " + std::to_string(step) + ": " + k.name);
      pressBoth(k.key, k.name);
      EXPECT_EQ(shown(), reference->toPlainText());
      // The box's offsets in its shown text must equal the plain text edit's positions.
      EXPECT_EQ(box->caretOffset(), reference->textCursor().position());
      EXPECT_EQ(box->anchorOffset(), reference->textCursor().anchor());
      expectTidy(box, kSmallChunks);
    }
    // No further seeds once one has failed.
    if (HasFailure()) break;
  }
}

// Whatever was done in chunks, undo steps back through states that were shown, to the written bytes, and
// redo comes forward again to the last one.
TEST_F(ChunkedEditingTest, UndoAndRedoRetraceRandomEdits) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    box->setChunking(kTinyChunks);
    // A CR LF is put before the text, so the written bytes begin with an empty paragraph.
    const Text written = gbk(kEditedText).replace(0, 0, "\r\n");
    box->setBytes(written);
    // The shown texts in order, each added only when a key changed the text.
    std::vector<QString> states = {shown()};
    for (int step = 0; step < 40; ++step) {
      const NamedKey& k = editingKeys()[random() % editingKeys().size()];
      if (std::string(k.name) == "Ctrl+V") QApplication::clipboard()->setText(QStringLiteral("p,q r\ns"));
      press(k.key);
      if (shown() != states.back()) states.push_back(shown());
    }
    // Each undo goes back to the latest earlier state with its text (typing merges into one step; a step
    // may also leave the text as it was, as typing a blank over a selected blank).
    auto position = states.rbegin();
    // At most 100 undos, while the document has any to do.
    for (int undo = 0; undo < 100 && box->document()->isUndoAvailable(); ++undo) {
      press({{Qt::Key_Z, Qt::ControlModifier}});
      position = std::find(position, states.rend(), shown());
      ASSERT_NE(position, states.rend()) << "an undo step to a text never shown before";
      expectTidy(box, kTinyChunks);
    }
    EXPECT_EQ(shown(), states.front());
    // Undoing everything must give the written bytes exactly, not the text rebuilt from the
    // editor.
    EXPECT_TRUE(box->bytes() == written) << "all undone: the written bytes";
    // Redoing everything must come back to the last shown state.
    for (int redo = 0; redo < 100 && box->document()->isRedoAvailable(); ++redo)
      press({{Qt::Key_Y, Qt::ControlModifier}});
    EXPECT_EQ(shown(), states.back());
    expectTidy(box, kTinyChunks);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Accessibility.

TEST_F(OutputBoxTest, IsAnEditableTextForAssistiveTools) {
  box->setAccessibleName(QStringLiteral(u"输出：生成的 SQL 语句"));
  for (const Chunking& chunking : {Chunking(), kTinyChunks}) {
    SCOPED_TRACE(chunking.chunk);
    box->setChunking(chunking);
    // Shown as "abcd\ncd", 7 characters.
    box->setBytes("abcd\r\ncd"s);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::EditableText);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral(u"输出：生成的 SQL 语句"));
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("abcd\ncd"));
    EXPECT_TRUE(accessible->state().editable);
    EXPECT_TRUE(accessible->state().multiLine);

    QAccessibleTextInterface* text = accessible->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->characterCount(), 7);
    // Accessible offsets are in the shown text: 1 to 6 is "bcd\nc", with no trace of the joins.
    EXPECT_EQ(text->text(1, 6), QStringLiteral("bcd\nc"));
    text->setCursorPosition(6);
    EXPECT_EQ(caret(), 6);
    EXPECT_EQ(text->cursorPosition(), 6);
    // Selection 0 from offset 1 to 6, read back both as the selected text and through selection().
    text->setSelection(0, 1, 6);
    EXPECT_EQ(selection(), QStringLiteral("bcd\nc"));
    EXPECT_EQ(text->selectionCount(), 1);
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 6);
    text->removeSelection(0);
    EXPECT_EQ(text->selectionCount(), 0);

    // The rectangle of the "d" at offset 6, in screen coordinates, within the box.
    const QRect d = text->characterRect(6);
    EXPECT_TRUE(QRect(box->mapToGlobal(QPoint(0, 0)), box->size()).contains(d));
    // A point just inside that character's left edge maps back to its offset 6.
    EXPECT_EQ(text->offsetAtPoint(QPoint(d.left() + 1, d.center().y())), 6);

    QAccessibleEditableTextInterface* editable = accessible->editableTextInterface();
    ASSERT_NE(editable, nullptr);
    // Inserting "XY" at 2 gives "abXYcd\ncd"; deleting 1 to 5 then removes "bXYc", and replacing 1
    // to 4 swaps "d\nc" for "-\n-".
    editable->insertText(2, QStringLiteral("XY"));
    EXPECT_EQ(text->text(0, text->characterCount()), QStringLiteral("abXYcd\ncd"));
    editable->deleteText(1, 5);
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("ad\ncd"));
    editable->replaceText(1, 4, QStringLiteral("-\n-"));
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("a-\n-d"));
    // The edits count as edits: the line break in the text comes back as CR LF.
    EXPECT_EQ(box->bytes(), "a-\r\n-d"s);
    expectTidy(box, chunking);
  }
}

}  // namespace
