// The engine's parts of the result window's workbench, without windows: the schema of a file of 1,000 tables
// of 20 columns against the sqlite3 shell printing their columns, and the export of 10^6 rows x 5 columns to
// CSV against the sqlite3 shell writing the same query's CSV, alternated round by round, with the memory
// each takes.
//
// workbench_bench [schema|export]... (all when none is named); files go to a folder under /tmp, made once and
// kept for later runs (MARLOWEN_BENCH_DIR to choose another).
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/measure.h"
#include "run/database.h"
#include "run/export.h"
#include "run/schema.h"

using namespace marlowen;
using namespace marlowen::bench;
using Clock = std::chrono::steady_clock;

namespace {

std::string folder() {
  const char* chosen = std::getenv("MARLOWEN_BENCH_DIR");
  std::string dir = chosen ? chosen : "/tmp/marlowen-workbench-bench";
  std::filesystem::create_directories(dir);
  return dir;
}

double milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Makes a database file with the sqlite3 C interface, unless it is there from an earlier run.
void makeFile(const std::string& path, const std::string& script) {
  if (std::filesystem::exists(path)) return;
  const std::string partial = path + ".making";
  std::filesystem::remove(partial);
  sqlite3* db = nullptr;
  sqlite3_open(partial.c_str(), &db);
  char* message = nullptr;
  if (sqlite3_exec(db, script.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::fprintf(stderr, "cannot make %s: %s\n", path.c_str(), message);
    std::exit(1);
  }
  sqlite3_close(db);
  std::filesystem::rename(partial, path);
}

std::unique_ptr<Database> open(const std::string& path) {
  Database::Opened opened = Database::openFile(path);
  if (!opened.database) {
    std::fprintf(stderr, "cannot open %s: %s\n", path.c_str(), opened.error.c_str());
    std::exit(1);
  }
  return std::move(opened.database);
}

// The sqlite3 shell with `arguments`, its standard output to `out`: wall and processor time. (Not its peak
// memory: the kernel counts in it the pages of this process that the child shared before exec; /usr/bin/time
// -f %M gives the shell's own.)
struct Shell {
  double wallMs, cpuMs;
};
Shell sqliteShell(const std::vector<std::string>& arguments, const std::string& out) {
  const auto started = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    std::vector<char*> argv{const_cast<char*>("sqlite3")};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execvp("sqlite3", argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const double wall = milliseconds(Clock::now() - started);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the shell failed\n");
    std::exit(1);
  }
  return {wall, usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3 +
                    usage.ru_stime.tv_usec / 1e3};
}

// 1,000 tables of 20 columns each (types, NOT NULL, defaults, a primary key), and the same with an index on
// two columns of every table.
void schemaOfAThousandTables() {
  for (const bool indexed : {false, true}) {
    const std::string path = folder() + (indexed ? "/tables-indexed.db" : "/tables.db");
    std::string script = "BEGIN;";
    for (int t = 0; t < 1000; ++t) {
      const std::string table = "table_" + std::to_string(t);
      script += "CREATE TABLE " + table + "(id INTEGER PRIMARY KEY";
      for (int c = 1; c < 20; ++c) {
        script += ", column_" + std::to_string(c) + (c % 3 == 0 ? " TEXT NOT NULL DEFAULT 'x'" : " INTEGER");
      }
      script += ");";
      if (indexed) script += "CREATE INDEX " + table + "_i ON " + table + "(column_1, column_2 DESC);";
    }
    script += "COMMIT;";
    makeFile(path, script);

    // Each round: a new connection, as after "打开数据库…", then the schema read whole, then read again;
    // against it, alternated, the sqlite3 shell printing every table's columns from the same file.
    const std::string columnsQuery =
        "SELECT m.name, p.* FROM sqlite_schema m, pragma_table_xinfo(m.name) p WHERE m.type = 'table'";
    std::vector<double> first, firstCpu, again, openMs, shellMs, ratios;
    std::size_t objects = 0, columns = 0, indexes = 0;
    for (int round = 0; round < 9; ++round) {
      auto started = Clock::now();
      auto database = open(path);
      openMs.push_back(milliseconds(Clock::now() - started));
      started = Clock::now();
      const double cpu = 1000 * cpuSeconds(RUSAGE_THREAD);
      Schema schema = database->schema();
      first.push_back(milliseconds(Clock::now() - started));
      firstCpu.push_back(1000 * cpuSeconds(RUSAGE_THREAD) - cpu);
      started = Clock::now();
      schema = database->schema();
      again.push_back(milliseconds(Clock::now() - started));
      if (!schema.error.empty()) {
        std::fprintf(stderr, "schema: %s\n", schema.error.c_str());
        std::exit(1);
      }
      const double shell = sqliteShell({path, columnsQuery}, "/dev/null").wallMs;
      shellMs.push_back(shell);
      ratios.push_back((openMs.back() + first.back()) / shell);
      objects = schema.objects.size();
      columns = indexes = 0;
      for (const SchemaObject& object : schema.objects) {
        columns += object.columns.size();
        indexes += object.indexes.size();
      }
    }
    std::printf("schema, 1,000 tables x 20 columns%s: %zu objects, %zu columns, %zu indexes\n",
                indexed ? " + 1 index each" : "", objects, columns, indexes);
    std::printf(
        "  medians of 9: open %.1f ms, schema() first read %.1f ms (processor %.1f ms), read again %.1f ms; "
        "the shell's columns of every table %.1f ms; (open + first read) / shell, median of the rounds "
        "%.2fx\n",
        median(openMs), median(first), median(firstCpu), median(again), median(shellMs), median(ratios));
    std::fflush(stdout);
  }
}

void exportAMillionRows() {
  const std::string path = folder() + "/rows.db";
  makeFile(
      path,
      "CREATE TABLE student AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < "
      "1000000) SELECT x AS ID, 'student ' || x AS NAME, 18 + x % 50 AS AGE, 'city ' || (x % 97) AS ADDRESS, "
      "x * 7919 % 100000 / 100.0 AS FEES FROM n");
  const std::string query = "SELECT ID, NAME, AGE, ADDRESS, FEES FROM student";
  const std::string ours = folder() + "/ours.csv";
  const std::string theirs = folder() + "/shell.csv";

  auto database = open(path);
  // One of each to warm the file cache.
  database->exportQuery(query, ours, ExportFormat::Csv);
  sqliteShell({"-csv", path, query}, theirs);

  std::vector<double> oursWall, oursCpu, shellWall, shellCpu, ratios;
  long oursPeakKb = 0, idleKb = 0;
  std::uint64_t rows = 0;
  for (int round = 0; round < 7; ++round) {
    std::filesystem::remove(ours);
    std::filesystem::remove(theirs);
    // Alternated, the shell first in every other round.
    double wall = 0, cpu = 0;
    const auto runOurs = [&] {
      resetPeak();
      idleKb = statusKib("VmRSS:");
      const double cpuBefore = 1000 * cpuSeconds(RUSAGE_SELF);
      const auto started = Clock::now();
      const ExportReport report = database->exportQuery(query, ours, ExportFormat::Csv);
      wall = milliseconds(Clock::now() - started);
      cpu = 1000 * cpuSeconds(RUSAGE_SELF) - cpuBefore;
      if (report.problem != ExportReport::Problem::None) {
        std::fprintf(stderr, "export: %s\n", report.error.c_str());
        std::exit(1);
      }
      rows = report.rows;
      oursPeakKb = std::max(oursPeakKb, statusKib("VmHWM:") - idleKb);
      oursWall.push_back(wall);
      oursCpu.push_back(cpu);
    };
    Shell shell{};
    const auto runShell = [&] {
      shell = sqliteShell({"-csv", path, query}, theirs);
      shellWall.push_back(shell.wallMs);
      shellCpu.push_back(shell.cpuMs);
    };
    if (round % 2) {
      runShell();
      runOurs();
    } else {
      runOurs();
      runShell();
    }
    ratios.push_back(wall / shell.wallMs);
    std::printf("  round %d: export %.0f ms (processor %.0f), shell %.0f ms (processor %.0f): %.2fx\n",
                round + 1, wall, cpu, shell.wallMs, shell.cpuMs, wall / shell.wallMs);
  }
  std::printf("export of %llu rows x 5 columns to CSV: %.1f MB; the shell's -csv: %.1f MB\n",
              static_cast<unsigned long long>(rows), std::filesystem::file_size(ours) / 1e6,
              std::filesystem::file_size(theirs) / 1e6);
  std::printf(
      "  medians of 7: export %.0f ms (processor %.0f), shell %.0f ms (processor %.0f); median of the "
      "rounds' ratios %.2fx\n",
      median(oursWall), median(oursCpu), median(shellWall), median(shellCpu), median(ratios));
  std::printf("  memory: export's peak %.1f MB above the resident size before it (%.1f MB)\n",
              oursPeakKb / 1024.0, idleKb / 1024.0);
  std::fflush(stdout);
  std::filesystem::remove(ours);
  std::filesystem::remove(theirs);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> chosen(argv + 1, argv + argc);
  const auto wanted = [&](const char* name) {
    return chosen.empty() || std::find(chosen.begin(), chosen.end(), name) != chosen.end();
  };
  if (wanted("schema")) schemaOfAThousandTables();
  if (wanted("export")) exportAMillionRows();
  return 0;
}
