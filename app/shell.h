// The life of the process: start-up, the message loop, and the orderly end with its exit routines. What the
// window's events and keys do is the binding table's (bindings.h).
#pragma once

#include <QString>
#include <optional>
#include <vector>

class MainWindow;
class QApplication;

// Routines that run once, in the order of registration, when the program ends in an orderly fashion.
class ExitRoutines {
 public:
  using Routine = void (*)();
  // Adding a routine that is already in the list leaves the list unchanged.
  void add(Routine routine);
  // Runs every routine once and empties the list.
  void runAll();
  std::size_t size() const { return routines_.size(); }

 private:
  std::vector<Routine> routines_;
};

// Connects the handlers to the events of the window.
using BindHandlers = void (*)(MainWindow& window);

// When the shell binds: `beforeCreated` after the window is made and before its `created` event is raised;
// `afterShown`, when given, once the window is shown.
struct Binding {
  BindHandlers beforeCreated;
  // With the database file named on the command line, if any.
  void (*afterShown)(MainWindow& window, const std::optional<QString>& file) = nullptr;
};

// The program's own settings of the application, made once the application object exists: its look and font,
// the accessible interfaces of its controls, Qt's texts in Chinese, and the run-time error report's box.
void setUpApplication(QApplication& application);

// Creates the main window from its layout (the run-time error report when it cannot be created) and shows it
// centred on the screen; once its first frame is painted, makes the rest of its controls, binds the handlers
// and raises `created`, the user's input held back until then.
MainWindow* openMainWindow(BindHandlers bind);

// Start-up, message loop and shut-down; returns the exit code of the process (0 after the window closed).
int runMarlowen(int& argc, char** argv, const Binding& binding);
