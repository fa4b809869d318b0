// The program's command line: `marlowen [DATABASE-FILE]`, with --help and --version, read before any window
// exists, so that the answers to --help, --version and a mistaken command line need no display and touch no
// file.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

struct CommandLine {
  // Start the program; otherwise print `output` (to standard output when the exit code is 0, else to
  // standard error) and end with `exitCode`.
  bool start = false;
  int exitCode = 0;
  QString output;
  // The database file to run statements in, instead of the sample database.
  std::optional<QString> file;
};

// Reads the arguments (the program's name first). The toolkit's own options (-platform, -display, -style and
// the like) are left for the toolkit.
CommandLine readCommandLine(const QStringList& arguments);

// Starts the toolkit's application object for the display; when there is none to reach, says in one line how
// to start the program without one and ends the process with exit code 1 instead of the toolkit's abort.
class QApplication;
QApplication* startApplication(int& argc, char** argv);
