/*
 * Drives the real main window from GoogleTest the way a user does, with each action followed by
 * drainEvents so that its queued effects have run before the test checks anything. Every input
 * helper first brings the widget's tab page to the front through showPageOf, so the widget can
 * take clicks and focus. Dialog answers are registered with the dialogs' answer seam and must be
 * cleared in TearDown before the window goes away.
 */
#include "tests/support/window_fixture.h"

#include <QAbstractItemView>
#include <QWindow>

#include "widgets/controls.h"
#include "widgets/dialogs.h"
#include "widgets/gbk.h"

using namespace marlowen;

Text gbk(const QString& text) {
  return fromQString(text);
}

void WindowTest::SetUp() {
  window.reset(openMainWindow(bindMainWindow));
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
}

// Pending dialog answers are dropped before the window is destroyed, and the queue is drained
// afterwards so that nothing the old window posted spills into the next test.
void WindowTest::TearDown() {
  clearDialogAnswers();
  window.reset();
  drainEvents();
}

void drainEvents() {
  // Queued events are delivered in the order they were posted, so once this marker has run,
  // everything posted before it has run too.
  bool delivered = false;
  QMetaObject::invokeMethod(
      qApp, [&delivered] { delivered = true; }, Qt::QueuedConnection);
  EXPECT_TRUE(QTest::qWaitFor([&delivered] { return delivered; }, 10000)) << "the event queue did not drain";
}

void WindowTest::showPageOf(QWidget* widget) {
  QTabWidget* pages = window->ui.高级选择夹1;
  for (int i = 0; i < pages->count(); ++i) {
    // A widget on no page leaves the current page unchanged.
    if (pages->widget(i)->isAncestorOf(widget)) pages->setCurrentIndex(i);
  }
}

void WindowTest::click(QWidget* widget, QPoint at) {
  showPageOf(widget);
  // A null point, including an explicit QPoint(0, 0), means the middle of the widget.
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at.isNull() ? widget->rect().center() : at);
  drainEvents();
}

void WindowTest::key(QWidget* target, Qt::Key k, Qt::KeyboardModifiers modifiers) {
  if (target) target->setFocus();
  QWidget* popup = QApplication::activePopupWidget();
  // An open popup gets the key first, as it grabs the real keyboard.
  QWindow* w = popup ? popup->windowHandle() : window->windowHandle();
  QTest::keyClick(w, k, modifiers);
  drainEvents();
}

void WindowTest::type(QWidget* target, const QString& text) {
  showPageOf(target);
  target->setFocus();
  // QTest::keyClicks passes each character through Latin-1, which loses Chinese and full-width characters:
  // those arrive as key events that carry the character as their text, as a keyboard layout sends them.
  for (QChar c : text) {
    if (c.unicode() < 0x80) {
      QTest::keyClick(target, c.toLatin1());
    } else {
      QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
  }
  drainEvents();
}

void WindowTest::enter(QLineEdit* box, const QString& text) {
  enterInto(box, text);
}

void WindowTest::enter(EditBox* box, const QString& text) {
  enterInto(box, text);
}

void WindowTest::enterInto(QWidget* box, const QString& text) {
  showPageOf(box);
  box->setFocus();
  // Ctrl+A then Delete clears the box, so an empty text only empties it.
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(box, Qt::Key_Delete);
  if (!text.isEmpty()) type(box, text);
  drainEvents();
}

void WindowTest::pick(QComboBox* box, int index) {
  showPageOf(box);
  box->showPopup();
  // The opened popup must be laid out before visualRect gives the item's place.
  drainEvents();
  QAbstractItemView* list = box->view();
  const QRect item = list->visualRect(list->model()->index(index, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
  drainEvents();
}

void WindowTest::answerNextDialog(std::function<void(QWidget*)> answer) {
  *answered_ = false;
  // The lambda holds its own share of the flag, so the flag lives as long as the lambda does.
  auto answered = answered_;
  QString* title = &lastDialogTitle;
  marlowen::answerNextDialog([answer, answered, title](QDialog& dialog) {
    // Keys go where the user's would: to the dialog once it is the active window.
    EXPECT_TRUE(QTest::qWaitFor([&dialog] {
      return QApplication::activeWindow() == &dialog && dialog.isAncestorOf(QApplication::focusWidget());
    })) << "the dialog did not get the keyboard";
    *title = dialog.windowTitle();
    *answered = true;
    answer(&dialog);
  });
}

Text WindowTest::output() {
  return getText(window->ui.编辑框_输出);
}

DialogWatch::DialogWatch() {
  answerEveryDialog([this](QDialog& dialog) {
    shown_.push_back(dialog.windowTitle());
    dialog.reject();
  });
}

DialogWatch::~DialogWatch() {
  clearDialogAnswers();
}
