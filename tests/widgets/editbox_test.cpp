// The one-line edit box holding a long value, which it lays out and paints a block at a time as far as it is
// in view. The judge is the toolkit's line edit beside it, holding the same text and driven the same way:
// both must look the same pixel for pixel, put the caret in the same place and take clicks at the same
// characters.
#include "widgets/editbox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QStyleHints>
#include <QTest>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "tests/support/window_fixture.h"
#include "widgets/controls.h"
#include "widgets/gbk.h"

using namespace marlowen;

namespace {

// A text in which no stretch repeats, so that a box showing the wrong part of it shows other characters:
// numbered pieces of ASCII and Chinese.
QString numberedText(qsizetype length) {
  QString text;
  for (int i = 0; text.size() < length; ++i) text += QStringLiteral(u"%1字段值,").arg(i);
  text.truncate(length);
  return text;
}

// The same with digits only: no character of it has a direction of its own.
QString numberedDigits(qsizetype length) {
  QString text;
  for (int i = 0; text.size() < length; ++i) text += QString::number(i);
  text.truncate(length);
  return text;
}

// A text made of one piece over and over, cut at `length`.
QString repeated(const QString& piece, qsizetype length) {
  QString text;
  while (text.size() < length) text += piece;
  text.truncate(length);
  return text;
}

// One step done alike to the box and to the line edit beside it: the box has the line edit's interface, under
// the same names, without being one.
struct Step {
  template <class F>
  Step(F f) : box([f](EditBox* e) { f(e); }), judge([f](QLineEdit* e) { f(e); }) {}
  std::function<void(EditBox*)> box;
  std::function<void(QLineEdit*)> judge;
};

class LongEditBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A caret that does not blink is drawn on every paint, so that two pictures of it can be compared.
    flashTime = QGuiApplication::styleHints()->cursorFlashTime();
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    host = std::make_unique<QWidget>();
    host->setGeometry(100, 60, 420, 120);
    box = new EditBox(host.get());
    box->setGeometry(10, 10, 300, 22);
    judge = new QLineEdit(host.get());
    judge->setGeometry(10, 50, 300, 22);
    judge->setMaxLength(std::numeric_limits<int>::max());
    host->show();
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
  }

  void TearDown() override {
    host.reset();
    drainEvents();
    QGuiApplication::styleHints()->setCursorFlashTime(flashTime);
  }

  // Does the same to both boxes, each painted afterwards as the screen would be: where a line edit scrolls
  // to depends on where it was at its last paint.
  void both(const Step& step) {
    step.box(box);
    box->repaint();
    step.judge(judge);
    judge->repaint();
  }

  // The box as painted; with the keyboard focus in it, the caret shows.
  static QImage picture(QWidget* edit, bool focus) {
    if (focus) {
      edit->setFocus(Qt::OtherFocusReason);
      EXPECT_TRUE(QTest::qWaitFor([edit] { return edit->hasFocus(); }));
    }
    return edit->grab().toImage();
  }

  // Compares the two boxes' pictures, and saves both where a failure can be looked at.
  void expectSamePicture(bool focus, const char* what) {
    const QImage mine = picture(box, focus);
    const QImage expected = picture(judge, focus);
    if (mine == expected) return;
    const QString name = QDir::temp().filePath(
        QStringLiteral("editbox-%1%2")
            .arg(QString::fromLatin1(what), focus ? QStringLiteral("-focus") : QString()));
    mine.save(name + QStringLiteral("-box.png"));
    expected.save(name + QStringLiteral("-lineedit.png"));
    ADD_FAILURE() << "the box looks different from the line edit; pictures in " << name.toStdString()
                  << "-*.png";
  }

  static QPoint caretPlace(QWidget* edit) {
    return edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().topLeft();
  }

  EditBox* box = nullptr;
  QLineEdit* judge = nullptr;
  std::unique_ptr<QWidget> host;
  int flashTime = 0;
};

struct Case {
  const char* what;
  qsizetype length;
  std::vector<Step> steps;
  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
  QString insert = QString();  // put into the middle of the text
  QString (*make)(qsizetype) = numberedText;
};

std::vector<Case> cases() {
  const qsizetype n = 9000;
  const auto at = [](qsizetype position) -> Step {
    return [position](auto* e) { e->setCursorPosition(static_cast<int>(position)); };
  };
  const Step end = [](auto* e) { e->end(false); };
  const Step home = [](auto* e) { e->home(false); };
  return {
      {"start", n, {home}},
      {"end", n, {end}},
      {"middle", n, {at(n / 2)}},
      {"middle_then_back_past_the_left_edge", n, {at(n / 2), at(n / 2 - 60)}},
      {"end_then_a_few_characters_back", n, {end, [](auto* e) { e->cursorBackward(false, 5); }}},
      {"end_then_home", n, {end, home}},
      {"selection_in_view", n, {at(n / 2), [](auto* e) { e->cursorBackward(true, 12); }}},
      {"selection_beyond_both_edges", n, {[](auto* e) { e->setSelection(n / 2 - 300, 600); }}},
      {"everything_selected", n, {at(n / 3), [](auto* e) { e->selectAll(); }}},
      {"centred", n, {at(n / 2)}, Qt::AlignCenter},
      {"right_aligned_end", n, {end}, Qt::AlignRight | Qt::AlignVCenter},
      {"just_long_enough", EditBox::kLongText, {at(EditBox::kLongText / 2)}},
      {"typed_into", n, {at(n / 2), [](auto* e) { QTest::keyClicks(e, QStringLiteral("ab,")); }}},
      {"larger_font",
       n,
       {at(n / 2),
        [](auto* e) {
          QFont font = e->font();
          font.setPixelSize(20);
          e->setFont(font);
        }}},
      {"composing",
       n,
       {at(n / 2),
        [](auto* e) {
          QInputMethodEvent composing(QStringLiteral(u"字段"), {});
          QApplication::sendEvent(e, &composing);
        }}},
      {"cut_below_the_long_length",
       n,
       {[](auto* e) { e->end(false); }, [](auto* e) { e->setText(e->text().left(300)); }}},
      {"right_to_left_characters",
       n,
       {at(n / 2 + 4)},
       Qt::AlignLeft | Qt::AlignVCenter,
       QStringLiteral(u"שלום עולם")},
      {"digits_only", n, {at(n / 2)}, Qt::AlignLeft | Qt::AlignVCenter, QString(), numberedDigits},
      {"a_megabyte", qsizetype{1} << 20, {end, at((qsizetype{1} << 19) + 7)}},
      // Where the box cuts its line: the toolkit shapes a run of one script in pieces of 4,096 units, and a
      // piece can start with characters that have no script of their own; tabs are as wide as their place.
      {"ascii_across_a_run_boundary",
       n,
       {at(4100)},
       Qt::AlignLeft | Qt::AlignVCenter,
       QString(),
       [](qsizetype length) { return repeated(QStringLiteral("value_42, AV To"), length); }},
      {"digits_opening_a_run_piece",
       n,
       {at(4096 + 3)},
       Qt::AlignLeft | Qt::AlignVCenter,
       QString(),
       [](qsizetype length) {
         return repeated(QStringLiteral(u"字段值表名"), 4096) + numberedDigits(length - 4096);
       }},
      {"tabs",
       n,
       {at(n / 2)},
       Qt::AlignLeft | Qt::AlignVCenter,
       QString(),
       [](qsizetype length) { return repeated(QStringLiteral("a\tbc\t\tdef ghij\t"), length); }},
      {"surrogate_pairs",
       n,
       {at(n / 2)},
       Qt::AlignLeft | Qt::AlignVCenter,
       QString(),
       [](qsizetype length) { return repeated(QStringLiteral(u"😀𠀀a字"), length); }},
  };
}

TEST_F(LongEditBoxTest, LooksAndScrollsAsTheLineEditDoes) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    QString text = c.make(c.length);
    text.insert(text.size() / 2, c.insert);
    for (const bool focus : {false, true}) {
      SCOPED_TRACE(focus ? "with the focus" : "without the focus");
      host->setFocus();
      both([&](auto* e) {
        e->setFont(host->font());
        e->setAlignment(c.alignment);
        e->setText(text);
      });
      for (const Step& step : c.steps) both(step);
      ASSERT_EQ(box->text(), judge->text());
      ASSERT_EQ(box->cursorPosition(), judge->cursorPosition());
      EXPECT_EQ(caretPlace(box), caretPlace(judge));
      expectSamePicture(focus, c.what);
    }
  }
}

// The line edit finds the character under the mouse from where it last drew the line: clicks and drags must
// land on the same characters in both. The mouse goes through the window, as a real one does.
TEST_F(LongEditBoxTest, ClicksAndDragsLandOnTheCharactersShown) {
  const QString text = numberedText(20000);
  const auto at = [this](QWidget* e, int x) { return e->mapTo(host.get(), QPoint(x, e->height() / 2)); };
  const struct {
    const char* what;
    Step before;
  } places[] = {
      {"start", [](auto* e) { e->home(false); }},
      {"middle", [](auto* e) { e->setCursorPosition(10000); }},
      {"end", [](auto* e) { e->end(false); }},
  };
  for (const auto& place : places) {
    SCOPED_TRACE(place.what);
    both([&](auto* e) { e->setText(text); });
    both(place.before);
    for (const int x : {5, 150, 295}) {
      SCOPED_TRACE(x);
      both([&](auto* e) { QTest::mouseClick(host->windowHandle(), Qt::LeftButton, {}, at(e, x)); });
      EXPECT_EQ(box->cursorPosition(), judge->cursorPosition());
      EXPECT_EQ(caretPlace(box), caretPlace(judge));
    }
    // A drag selects; the selection is read at once, as the next box taking the focus clears it.
    std::vector<QString> selected;
    both([&](auto* e) {
      QTest::mousePress(host->windowHandle(), Qt::LeftButton, {}, at(e, 40));
      QTest::mouseMove(host->windowHandle(), at(e, 120));
      QTest::mouseMove(host->windowHandle(), at(e, 200));
      QTest::mouseRelease(host->windowHandle(), Qt::LeftButton, {}, at(e, 200));
      selected.push_back(e->selectedText());
    });
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_FALSE(selected[0].isEmpty());
    EXPECT_EQ(selected[0], selected[1]);
  }
}

// Keys, the clipboard and undo on a megabyte, read back through the program's getText.
TEST_F(LongEditBoxTest, AMegabyteIsEditedAndReadBackWhole) {
  const QString text = numberedText(qsizetype{1} << 20);
  const Text value = fromQString(text);
  setText(box, value);
  setFocus(box);
  const auto key = [this](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(host->windowHandle(), k, modifiers);
    drainEvents();
  };

  key(Qt::Key_End);
  EXPECT_EQ(box->cursorPosition(), text.size());
  QTest::keyClicks(box, QStringLiteral("ab"));
  EXPECT_TRUE(getText(box) == value + "ab");

  key(Qt::Key_Home, Qt::ShiftModifier);  // everything selected, from the end to the start
  EXPECT_EQ(box->selectionStart(), 0);
  EXPECT_EQ(box->selectedText().size(), text.size() + 2);
  key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(QApplication::clipboard()->text() == text + QStringLiteral("ab"));

  key(Qt::Key_End);
  key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(box->text().size(), 2 * (text.size() + 2));
  EXPECT_TRUE(getText(box) == value + "ab" + value + "ab");

  while (box->isUndoAvailable()) key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(getText(box) == value);
  key(Qt::Key_Home);
  EXPECT_EQ(box->cursorPosition(), 0);
}

// Keys, the clipboard, input methods and undo as in the line edit: a long walk of them done to both boxes,
// their text, caret, selection and steps of undo compared after each.
TEST_F(LongEditBoxTest, KeysEditAndUndoAsTheLineEditDoes) {
  struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    int weight;
  };
  const Qt::KeyboardModifiers none = Qt::NoModifier, shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
  const Key keys[] = {
      {Qt::Key_A, none, QStringLiteral("a"), 12},
      {Qt::Key_B, none, QStringLiteral("b"), 6},
      {Qt::Key_Space, none, QStringLiteral(" "), 4},
      {Qt::Key_Comma, none, QStringLiteral(","), 3},
      {Qt::Key_unknown, none, QStringLiteral(u"字"), 4},
      {Qt::Key_unknown, none, QStringLiteral(u"😀"), 1},
      {Qt::Key_Backspace, none, QString(), 5},
      {Qt::Key_Delete, none, QString(), 4},
      {Qt::Key_Left, none, QString(), 4},
      {Qt::Key_Right, none, QString(), 4},
      {Qt::Key_Left, shift, QString(), 3},
      {Qt::Key_Right, shift, QString(), 3},
      {Qt::Key_Home, none, QString(), 1},
      {Qt::Key_End, none, QString(), 1},
      {Qt::Key_Home, shift, QString(), 1},
      {Qt::Key_End, shift, QString(), 1},
      {Qt::Key_Left, ctrl, QString(), 3},
      {Qt::Key_Right, ctrl, QString(), 3},
      {Qt::Key_Left, ctrl | shift, QString(), 2},
      {Qt::Key_Right, ctrl | shift, QString(), 2},
      {Qt::Key_Backspace, ctrl, QString(), 2},
      {Qt::Key_Delete, ctrl, QString(), 2},
      {Qt::Key_Z, ctrl, QString(), 6},
      {Qt::Key_Z, ctrl | shift, QString(), 3},
      {Qt::Key_Y, ctrl, QString(), 3},
      {Qt::Key_A, ctrl, QString(), 1},
      {Qt::Key_C, ctrl, QString(), 1},
      {Qt::Key_X, ctrl, QString(), 1},
      {Qt::Key_V, ctrl, QString(), 2},
  };
  int total = 0;
  for (const Key& k : keys) total += k.weight;
  QRandomGenerator random(18);
  // Whether both are in the same state; a difference is reported once, and the walk ends there.
  const auto same = [this](const std::string& after, int step) {
    const bool equal = box->text() == judge->text() && box->cursorPosition() == judge->cursorPosition() &&
                       box->selectionStart() == judge->selectionStart() &&
                       box->selectedText() == judge->selectedText() &&
                       box->isUndoAvailable() == judge->isUndoAvailable() &&
                       box->isRedoAvailable() == judge->isRedoAvailable();
    EXPECT_TRUE(equal) << "after " << after << " at step " << step << ": box " << box->text().toStdString()
                       << " caret " << box->cursorPosition() << " selection " << box->selectionStart() << "+"
                       << box->selectionLength() << ", line edit " << judge->text().toStdString() << " caret "
                       << judge->cursorPosition() << " selection " << judge->selectionStart() << "+"
                       << judge->selectionLength();
    return equal;
  };
  // The clipboard starts with a short text, whatever an earlier test left there.
  QApplication::clipboard()->setText(QStringLiteral(u"剪贴板"));
  both([](auto* e) { e->setText(numberedText(5000)); });
  both([](auto* e) { e->setCursorPosition(2500); });
  for (int step = 0; step < 2500; ++step) {
    if (random.bounded(40) == 0) {
      // An input method commits text, replacing some before the caret now and then.
      const int from = -static_cast<int>(random.bounded(3));
      both([from](auto* e) {
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral(u"词"), from, from ? 1 : 0);
        QApplication::sendEvent(e, &commit);
      });
      if (!same("a commit", step)) return;
      continue;
    }
    int pick = random.bounded(total);
    const Key* key = keys;
    while (pick >= key->weight) pick -= (key++)->weight;
    both([key](auto* e) { QTest::sendKeyEvent(QTest::Click, e, key->key, key->text, key->modifiers); });
    // Redoing the removal of a selection that ended just after the caret leaves the line edit selecting from
    // before its first character (its selection starts at -1), a slip the box does not copy: both go on
    // without a selection.
    if (judge->hasSelectedText() && judge->selectionStart() < 0 && !box->hasSelectedText()) {
      judge->deselect();
      box->deselect();
    }
    if (!same(QKeySequence(key->key | key->modifiers).toString().toStdString(), step)) return;
  }
}

}  // namespace
