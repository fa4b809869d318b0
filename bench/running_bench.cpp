// Running statements without freezing, in the real windows (offscreen): how long the main window goes
// without answering while a heavy statement runs, how soon "停止" ends it, what the engine's watch costs
// against the sqlite3 shell, and the memory a long statement and a long value take.
//
// usage: running_bench [scenario...]   (all when none is named; see kScenarios)
// Prints one line per scenario. Times are wall-clock on a noisy machine: compare within one run.
#include <malloc.h>
#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/allocator.h"
#include "app/bindings.h"
#include "app/mainwindow.h"
#include "app/shell.h"
#include "bench/measure.h"
#include "builders/compose.h"
#include "run/history.h"
#include "run/resultwindow.h"
#include "run/runner.h"
#include "run/session.h"
#include "widgets/controls.h"

using namespace marlowen;
using namespace marlowen::bench;

namespace {

MainWindow* window = nullptr;
StatementRunner* runner = nullptr;

// The longest time between two turns of the event loop while `until` is false: a timer due every
// millisecond records how late it fires.
struct Watch {
  double longestGapMs = 0;
  double elapsedMs = 0;
};
Watch watchLoop(const std::function<bool()>& until, int timeoutMs = 600000) {
  Watch watch;
  QElapsedTimer total;
  total.start();
  QElapsedTimer sinceLast;
  sinceLast.start();
  QEventLoop loop;
  QTimer tick;
  tick.setInterval(1);
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    watch.longestGapMs = std::max(watch.longestGapMs, sinceLast.nsecsElapsed() / 1e6);
    sinceLast.restart();
    if (until() || total.elapsed() > timeoutMs) loop.quit();
  });
  tick.start();
  if (!until()) loop.exec();
  watch.elapsedMs = total.nsecsElapsed() / 1e6;
  return watch;
}

void setOutput(const Text& text) {
  setText(window->ui.编辑框_输出, text);
  OutputBox* box = window->ui.编辑框_输出;
  box->finishFilling();
}

// Runs the output box and waits for the run to end.
Watch runAndWait(const Text& text) {
  setOutput(text);
  runner->runAction()->trigger();
  return watchLoop([] { return !runner->running(); });
}

void print(const char* scenario, const std::string& figures) {
  std::printf("%-44s %s\n", scenario, figures.c_str());
  std::fflush(stdout);
}

// A statement runs for `runMs`, then "停止": the longest gap of the main window meanwhile, and the time
// from the stop to "已停止".
void runThenStop(const char* scenario, const Text& statement, int runMs) {
  setOutput(statement);
  runner->runAction()->trigger();
  QElapsedTimer running;
  running.start();
  const Watch during = watchLoop([&] { return running.elapsed() >= runMs; });
  if (!runner->running()) {
    print(scenario, "ended before it was stopped");
    return;
  }
  QElapsedTimer stopping;
  stopping.start();
  runner->resultWindow()->stopAction()->trigger();
  const Watch after = watchLoop([] { return !runner->running(); });
  const bool said = runner->resultWindow()->reportText().contains(QStringLiteral(u"已停止"));
  print(scenario, "longest gap " + std::to_string(std::max(during.longestGapMs, after.longestGapMs)) +
                      " ms; stop to stopped shown " + std::to_string(stopping.nsecsElapsed() / 1e6) + " ms" +
                      (said ? "" : " (NOT SAID)"));
}

void joinCount() {
  runAndWait(
      "CREATE TABLE IF NOT EXISTS k AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x "
      "< 1000) "
      "SELECT x FROM c");
  runThenStop("count over a 10^9-row join", "SELECT count(*) FROM k a, k b, k c", 2000);
}

void recursiveCount() {
  runThenStop("recursive count without end",
              "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c", 2000);
}

void largeSort() {
  runThenStop("sort of 10^8 rows",
              "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x < 100000000) "
              "SELECT x FROM c ORDER BY random()",
              2000);
}

// Reading 10^7 rows to the end (Ctrl+End): the longest gap; then the same reading stopped half-way.
void readRows() {
  runAndWait(
      "CREATE TABLE IF NOT EXISTS r AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x "
      "< "
      "10000000) SELECT x AS id, 'row ' || x AS label FROM c");
  runAndWait("SELECT * FROM r");
  ResultTable* table = runner->resultWindow()->currentTable();
  table->setFocus();
  QTest::keyClick(table, Qt::Key_End, Qt::ControlModifier);
  const Watch reading = watchLoop([table] { return !table->busy(); });
  print("reading 10^7 rows to the end (Ctrl+End)",
        "longest gap " + std::to_string(reading.longestGapMs) + " ms; " + std::to_string(reading.elapsedMs) +
            " ms for " + std::to_string(table->model()->rowCount()) + " rows");

  runAndWait("SELECT * FROM r");
  table = runner->resultWindow()->currentTable();
  table->setFocus();
  QTest::keyClick(table, Qt::Key_End, Qt::ControlModifier);
  QElapsedTimer running;
  running.start();
  watchLoop([&] { return running.elapsed() >= 300; });
  QElapsedTimer stopping;
  stopping.start();
  runner->resultWindow()->stopAction()->trigger();
  watchLoop([table] { return !table->busy(); });
  print("reading rows, stopped", "stop to stopped shown " + std::to_string(stopping.nsecsElapsed() / 1e6) +
                                     " ms at " + std::to_string(table->model()->rowCount()) + " rows");
}

// F5 on the INSERT of 10^7 columns that the INSERT builder writes: the longest gap until its answer, and the
// memory the run took beyond what the program held with the statement in the output box.
void longInsert() {
  const Text insert = composeInsert({.table = "t", .count = 10000000});
  setOutput(insert);
  const long before = statusKib("VmRSS:");
  resetPeak();
  runner->runAction()->trigger();
  const Watch watch = watchLoop([] { return !runner->running(); });
  const long peak = statusKib("VmHWM:");
  const double perByte = (peak - before) * 1024.0 / static_cast<double>(insert.size());
  print("F5 on the 10^7-column INSERT", "longest gap " + std::to_string(watch.longestGapMs) + " ms; " +
                                            std::to_string(watch.elapsedMs) + " ms to the answer; peak +" +
                                            std::to_string((peak - before) / 1024) +
                                            " MB = " + std::to_string(perByte) + " bytes per statement byte");
  setOutput("SELECT 1");
  runAndWait("SELECT 1");
}

// A blob of 250 MB: its cell's tooltip and its copy, against the blob's size.
void longBlob() {
  runAndWait("SELECT 1");
  const long before = statusKib("VmRSS:");
  resetPeak();
  runAndWait("SELECT randomblob(250000000) AS b");
  ResultTable* table = runner->resultWindow()->currentTable();
  const QModelIndex cell = table->model()->index(0, 0);
  const QString tip = table->model()->data(cell, Qt::ToolTipRole).toString();
  table->setCurrentIndex(cell);
  table->selectionModel()->select(cell, QItemSelectionModel::ClearAndSelect);
  table->copySelection();
  watchLoop([table] { return !table->busy(); });
  const long peak = statusKib("VmHWM:");
  print("250 MB blob: run, tooltip and copy",
        "peak +" + std::to_string((peak - before) / 1024) +
            " MB = " + std::to_string((peak - before) * 1024.0 / 250e6) + "x the blob; tooltip " +
            std::to_string(tip.size()) + " characters, copy " +
            std::to_string(QGuiApplication::clipboard()->text().size()) + " characters");
}

// The same heavy query through the program's worker and through the sqlite3 shell, alternated: wall time
// from the request to the answer, and the processor time each took (the program's includes its window's
// event loop meanwhile).
void engineOverhead() {
  const std::string query =
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x < 5000000) "
      "SELECT count(*), sum(x * x % 7) FROM c;";
  std::vector<double> programWall, programCpu, shellWall, shellCpu;
  DatabaseSession session{QString()};
  for (int round = 0; round < 7; ++round) {
    bool done = false;
    const QMetaObject::Connection connection =
        QObject::connect(&session, &DatabaseSession::ran, &session, [&](const auto&) { done = true; });
    QElapsedTimer timer;
    timer.start();
    double cpu = cpuSeconds(RUSAGE_SELF);
    session.run(query);
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    programWall.push_back(timer.nsecsElapsed() / 1e6);
    programCpu.push_back((cpuSeconds(RUSAGE_SELF) - cpu) * 1000);
    QObject::disconnect(connection);

    QProcess sqlite;
    timer.restart();
    cpu = cpuSeconds(RUSAGE_CHILDREN);
    sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral(":memory:"), QString::fromStdString(query)});
    sqlite.waitForFinished(-1);
    shellWall.push_back(timer.nsecsElapsed() / 1e6);
    shellCpu.push_back((cpuSeconds(RUSAGE_CHILDREN) - cpu) * 1000);
  }
  print("engine overhead: 5*10^6-row recursive query",
        "medians of 7: wall program " + std::to_string(median(programWall)) + " ms, shell " +
            std::to_string(median(shellWall)) + " ms (" +
            std::to_string(median(programWall) / median(shellWall)) + "x); processor program " +
            std::to_string(median(programCpu)) + " ms, shell " + std::to_string(median(shellCpu)) + " ms (" +
            std::to_string(median(programCpu) / median(shellCpu)) + "x)");
}

// Bytes of the heap in use (what malloc has handed out and not had back).
double heapMb() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// The session's history after 10,000 runs: the heap in use before and after them, through the real windows
// (each a query of the catalogue's size, its rows shown, its entry kept), and the history alone with 10,000
// runs of 100 KB each, where its budget of text holds.
void historyOfRuns() {
  constexpr int kRuns = 10000;
  const Text query =
      "SELECT STUDENT.NAME, DEPARTMENT.DEPT FROM STUDENT JOIN DEPARTMENT ON DEPARTMENT.EMP_ID = STUDENT.ID "
      "WHERE STUDENT.AGE > 25 ORDER BY STUDENT.NAME";
  runAndWait(query);
  const double before = heapMb();
  const int entriesBefore = runner->history()->size();
  QElapsedTimer total;
  total.start();
  for (int i = 0; i < kRuns; ++i) runAndWait(query);
  const double after = heapMb();
  print("history: 10,000 runs through the windows",
        "heap in use +" + std::to_string(after - before) + " MB (" +
            std::to_string((after - before) * 1024 * 1024 / kRuns) + " bytes a run), " +
            std::to_string(runner->history()->size() - entriesBefore) + " entries, " +
            std::to_string(total.elapsed() / 1000.0) + " s");

  const double empty = heapMb();
  {
    RunHistory history;
    const Text long_(100000, 'x');
    for (int i = 0; i < kRuns; ++i) {
      const int entry = history.begin(QStringLiteral(u"示例数据库"), long_);
      history.finish(entry, std::chrono::milliseconds(3), QStringLiteral(u"1 行受影响"), false);
    }
    print("history alone: 10,000 runs of 100 KB",
          "heap in use +" + std::to_string(heapMb() - empty) + " MB, text kept " +
              std::to_string(history.keptBytes() / (1024.0 * 1024.0)) + " MB");
  }
}

const std::vector<std::pair<const char*, void (*)()>> kScenarios = {
    {"join", joinCount},        {"recursive", recursiveCount}, {"sort", largeSort},
    {"rows", readRows},         {"insert", longInsert},        {"blob", longBlob},
    {"engine", engineOverhead}, {"history", historyOfRuns},
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  keepFreedMemoryForReuse();  // as the program does
  QApplication application(argc, argv);
  setUpApplication(application);
  window = openMainWindow(bindMainWindow);
  runner = installStatementRunner(window, window->ui.编辑框_输出);
  runAndWait("SELECT 1");
  for (const auto& [name, scenario] : kScenarios) {
    bool wanted = argc == 1;
    for (int i = 1; i < argc; ++i) wanted = wanted || std::string(argv[i]) == name;
    if (wanted) scenario();
  }
  delete window;
  return 0;
}
