// The sqlite3 shell as the judge of what the program shows: a separate program that reads the same
// statements and prints what SQLite makes of them.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

// A file's bytes.
inline std::string slurp(const std::string& path) {
  std::ostringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

// The names of the files in a folder.
inline std::set<std::string> filesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

struct ShellRun {
  int status = -1;
  std::string out;  // a header line and one line per row, tab-separated, NULL as the empty text
  std::string err;  // the shell's messages, "Parse error near line 1: no such table: x" and the like
};

// Runs the sqlite3 shell on `database` (a file, or ":memory:") with `input` as its standard input and the
// output options given (shell syntax). It stops at the first error, as the program does.
inline ShellRun sqliteShellWith(const std::string& options, const std::string& database,
                                const std::string& input) {
  char dir[] = "/tmp/marlowen-shell-XXXXXX";
  ShellRun run;
  if (!mkdtemp(dir)) return run;
  const std::string base(dir);
  { std::ofstream(base + "/in.sql", std::ios::binary) << input; }
  const std::string command = "sqlite3 -batch -bail " + options + " '" + database + "' < " + base +
                              "/in.sql > " + base + "/out.txt 2> " + base + "/err.txt";
  run.status = std::system(command.c_str());
  run.out = slurp(base + "/out.txt");
  run.err = slurp(base + "/err.txt");
  std::remove((base + "/in.sql").c_str());
  std::remove((base + "/out.txt").c_str());
  std::remove((base + "/err.txt").c_str());
  rmdir(dir);
  return run;
}

// The shell's rows as the program copies them: a header line and one line per row, tab-separated, NULL as the
// empty text.
inline ShellRun sqliteShell(const std::string& database, const std::string& input) {
  return sqliteShellWith("-header -separator '\t' -nullvalue ''", database, input);
}

// The message of the shell's first error without its "Parse error near line N: " and the " (19)" of the
// result code that some versions add.
inline std::string shellMessage(const std::string& err) {
  std::string line = err.substr(0, err.find('\n'));
  const std::size_t colon = line.find(": ");
  if (line.rfind("Parse error", 0) == 0 || line.rfind("Runtime error", 0) == 0 || line.rfind("Error", 0) == 0)
    line = colon == std::string::npos ? line : line.substr(colon + 2);
  if (line.size() > 3 && line.back() == ')') {
    const std::size_t open = line.rfind(" (");
    if (open != std::string::npos && line.find_first_not_of("0123456789", open + 2) == line.size() - 1)
      line.erase(open);
  }
  return line;
}
