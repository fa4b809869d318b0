#include "app/shell.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QTranslator>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include "app/allocator.h"
#include "app/commandline.h"
#include "app/mainwindow.h"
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

int runMarlowen(int& argc, char** argv, const Binding& binding) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const CommandLine line = readCommandLine(arguments);
  if (!line.start) {
    const QByteArray text = line.output.toLocal8Bit();
    std::fputs(text.constData(), line.exitCode == 0 ? stdout : stderr);
    return line.exitCode;
  }
  keepFreedMemoryForReuse();
  const std::unique_ptr<QApplication> started(startApplication(argc, argv));
  QApplication& application = *started;
  returnFreedMemoryWhenIdle();
  setUpApplication(application);
  ExitRoutines exitRoutines;
  exitRoutines.add(onExit);

  MainWindow* window = openMainWindow(binding.beforeCreated);
  window->setAttribute(Qt::WA_DeleteOnClose);
  if (binding.afterShown) binding.afterShown(*window, line.file);

  const int exitCode = application.exec();
  exitRoutines.runAll();
  return exitCode;
}
