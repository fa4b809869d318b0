/*
 * Connects the main window's events to their handlers and adds the window's own keys on top of
 * what the controls do. Each `bind` wraps a handler that takes the window's form in a lambda,
 * connected with the window as its context, so Qt drops the connection when the window is
 * destroyed. WindowKeys is a child of the window and filters the application's key presses, so it
 * also sees keys aimed at the window's controls. bindMainWindow does both, and bindRunner passes
 * the output box and the file to the runner.
 */
#include "app/bindings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QTabWidget>

#include "app/mainwindow.h"
#include "builders/handlers.h"
#include "catalogue/catalogue.h"
#include "output/output.h"
#include "run/runner.h"

using namespace marlowen;

namespace {

using Handler = void (*)(Ui::MainWindow&);

template <class Control, class Event>
void bind(MainWindow& window, Control* control, Event event, Handler handler) {
  // Capturing `window` by reference holds because the window is the connection's context: the
  // lambda cannot run after the window is gone.
  QObject::connect(control, event, &window, [&window, handler] { handler(window.ui); });
}

// The window's own keys (bindings.h): filters the application's key presses while it exists.
class WindowKeys : public QObject {
 public:
  // As the window's child it is deleted with the window, and its destructor then removes the
  // filter again.
  WindowKeys(QWidget* window, QTabWidget* pages) : QObject(window), window_(window), pages_(pages) {
    qApp->installEventFilter(this);
  }
  ~WindowKeys() override { qApp->removeEventFilter(this); }
  WindowKeys(const WindowKeys&) = delete;
  WindowKeys& operator=(const WindowKeys&) = delete;

  bool eventFilter(QObject* target, QEvent* event) override;

 private:
  QWidget* window_;
  QTabWidget* pages_;
};

bool WindowKeys::eventFilter(QObject* target, QEvent* event) {
  // Returning false lets the event go on to its target as usual.
  if (event->type() != QEvent::KeyPress) return false;
  auto* widget = qobject_cast<QWidget*>(target);
  // Keys in an open drop-down list or a dialog belong to that window.
  if (!widget || widget->window() != window_ || QApplication::activePopupWidget()) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  // Only Ctrl, Shift and Alt count, so the keypad's Enter, which carries the keypad modifier,
  // still counts as Enter with nothing held.
  const Qt::KeyboardModifiers held =
      key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);

  // Ctrl+PgDn/PgUp and Ctrl+Tab/Ctrl+Shift+Tab switch the pages from any control of the window: edit boxes
  // keep the page keys for themselves, and the tab control hears Ctrl+Tab only from its own pages.
  int step = 0;
  if (held == Qt::ControlModifier && key->key() == Qt::Key_PageDown) step = 1;
  if (held == Qt::ControlModifier && key->key() == Qt::Key_PageUp) step = -1;
  if (held == Qt::ControlModifier && key->key() == Qt::Key_Tab) step = 1;
  // Ctrl+Shift+Tab arrives as Backtab with Shift still held.
  if (held == (Qt::ControlModifier | Qt::ShiftModifier) && key->key() == Qt::Key_Backtab) step = -1;
  if (step != 0) {
    // Adding count keeps the sum from going negative; with 3 pages and step -1 on page 0, (0 - 1 +
    // 3) % 3 = 2, the last page.
    pages_->setCurrentIndex((pages_->currentIndex() + step + pages_->count()) % pages_->count());
    return true;
  }
  // Any other combination of modifiers is left to the controls.
  if (held != Qt::NoModifier) return false;
  if (key->key() == Qt::Key_Escape) {
    window_->close();
    return true;
  }
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
    auto* button = qobject_cast<QAbstractButton*>(widget);
    // Enter on a control that is not a focused, enabled button, such as an edit box, goes on to
    // that control.
    if (!button || !button->isEnabled() || !button->hasFocus()) return false;
    button->click();
    return true;
  }
  return false;
}

}  // namespace

void bindHandlers(MainWindow& window) {
  Ui::MainWindow& ui = window.ui;
  bind(window, &window, &MainWindow::created, windowCreated);
  bind(window, ui.按钮_增加字段, &QPushButton::clicked, addField);
  bind(window, ui.按钮_删除内容, &QPushButton::clicked, removeField);
  bind(window, ui.组合框_数据类型, &DropDownList::listItemSelected, dataTypeChosen);
  bind(window, ui.选择框_主键, &QCheckBox::clicked, primaryKeyClicked);
  bind(window, ui.按钮_生成SQL, &QPushButton::clicked, buildCreateTable);
  bind(window, ui.按钮_生成SQL_加字段, &QPushButton::clicked, buildAlterTable);
  bind(window, ui.按钮_生成SQL_增加, &QPushButton::clicked, buildInsert);
  bind(window, ui.按钮_生成SQL_删除, &QPushButton::clicked, buildDelete);
  bind(window, ui.按钮_生成SQL_修改, &QPushButton::clicked, buildUpdate);
  bind(window, ui.选择框_select1, &QCheckBox::clicked, firstConditionClicked);
  bind(window, ui.按钮_生成SQL_查询, &QPushButton::clicked, buildSelect);
  bind(window, ui.超级列表框_进阶SQL, &ReportList::currentRowChanged, catalogueRowChosen);
  bind(window, ui.按钮_复制, &QPushButton::clicked, copyOutput);
}

void bindMainWindow(MainWindow& window) {
  bindHandlers(window);
  // The filter is freed with the window that owns it.
  new WindowKeys(&window, window.ui.高级选择夹1);
}

void bindRunner(MainWindow& window, const std::optional<QString>& file) {
  installStatementRunner(&window, window.ui.编辑框_输出, file);
}
