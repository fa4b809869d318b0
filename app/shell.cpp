#include "app/shell.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QTabWidget>
#include <QTranslator>
#include <algorithm>
#include <new>

#include "app/allocator.h"
#include "app/mainwindow.h"
#include "run/runner.h"
#include "text/fatal.h"
#include "widgets/accessibility.h"
#include "widgets/dialogs.h"
#include "widgets/style.h"

using namespace marlowen;

void ExitRoutines::add(Routine routine) {
  if (std::find(routines_.begin(), routines_.end(), routine) == routines_.end()) routines_.push_back(routine);
}

void ExitRoutines::runAll() {
  std::vector<Routine> routines;
  routines.swap(routines_);
  for (Routine r : routines) r();
}

WindowKeys::WindowKeys(QWidget* window, QTabWidget* pages) : window_(window), pages_(pages) {
  qApp->installEventFilter(this);
}

WindowKeys::~WindowKeys() {
  qApp->removeEventFilter(this);
}

bool WindowKeys::eventFilter(QObject* target, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  auto* widget = qobject_cast<QWidget*>(target);
  // Keys in an open drop-down list or a dialog belong to that window.
  if (!widget || widget->window() != window_ || QApplication::activePopupWidget()) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  const Qt::KeyboardModifiers held =
      key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);

  // Ctrl+PgDn/PgUp and Ctrl+Tab/Ctrl+Shift+Tab switch the pages from any control of the window: edit boxes
  // keep the page keys for themselves, and the tab control hears Ctrl+Tab only from its own pages.
  int step = 0;
  if (held == Qt::ControlModifier && key->key() == Qt::Key_PageDown) step = 1;
  if (held == Qt::ControlModifier && key->key() == Qt::Key_PageUp) step = -1;
  if (held == Qt::ControlModifier && key->key() == Qt::Key_Tab) step = 1;
  if (held == (Qt::ControlModifier | Qt::ShiftModifier) && key->key() == Qt::Key_Backtab) step = -1;
  if (step != 0) {
    pages_->setCurrentIndex((pages_->currentIndex() + step + pages_->count()) % pages_->count());
    return true;
  }
  if (held != Qt::NoModifier) return false;
  if (key->key() == Qt::Key_Escape) {
    window_->close();
    return true;
  }
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
    auto* button = qobject_cast<QAbstractButton*>(widget);
    if (!button || !button->isEnabled() || !button->hasFocus()) return false;
    button->click();
    return true;
  }
  return false;
}

namespace {

// The program's exit routine: there is nothing to release beyond what the toolkit releases itself.
void onExit() {}

}  // namespace

void setUpApplication(QApplication& application) {
  QGuiApplication::setDesktopFileName(QStringLiteral("marlowen"));
  useProgramLook();
  installAccessibleInterfaces();
  // The toolkit's own texts (the message box's button, the edit boxes' menus) in Chinese like the rest of
  // the window, whatever the user's locale.
  auto* translator = new QTranslator(&application);
  if (translator->load(QStringLiteral(":/translations/qtbase_zh_CN.qm")))
    QCoreApplication::installTranslator(translator);
  setFatalReportSink(showFatalReport);
}

MainWindow* openMainWindow(BindHandlers bind) {
  MainWindow* window = nullptr;
  try {
    // What the first frame shows comes first; the rest is made, bound and raised once it is painted,
    // before any input reaches the window.
    window = new MainWindow;
    window->placeOnScreen();
    window->show();
    window->finishBuilding();
  } catch (const std::bad_alloc&) {
    fatalError("载入启动窗口失败", 0, 0, 0);
  }
  bind(*window);
  window->raiseCreated();
  return window;
}

int runMarlowen(int& argc, char** argv, BindHandlers bind) {
  keepFreedMemoryForReuse();
  QApplication application(argc, argv);
  returnFreedMemoryWhenIdle();
  setUpApplication(application);
  ExitRoutines exitRoutines;
  exitRoutines.add(onExit);

  MainWindow* window = openMainWindow(bind);
  window->setAttribute(Qt::WA_DeleteOnClose);
  WindowKeys keys(window, window->ui.高级选择夹1);
  installStatementRunner(window, window->ui.编辑框_输出, QCoreApplication::arguments());

  const int exitCode = application.exec();
  exitRoutines.runAll();
  return exitCode;
}
