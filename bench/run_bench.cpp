// F5 on a query to the result window's first screen painted, for results of 10 to a million rows, in the
// real windows (offscreen); and, for comparison, reading every row of the same results.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QTest>

#include "app/allocator.h"
#include "app/bindings.h"
#include "app/mainwindow.h"
#include "app/shell.h"
#include "run/database.h"
#include "run/resultmodel.h"
#include "run/resultwindow.h"
#include "run/runner.h"
#include "tests/run/worker.h"
#include "widgets/controls.h"
#include "widgets/style.h"

using namespace marlowen;

namespace {

MainWindow* window = nullptr;
StatementRunner* runner = nullptr;

std::string tableName(std::int64_t rows) {
  std::string name = "T";
  name += std::to_string(rows);
  return name;
}

// A table of `rows` rows shaped like STUDENT. (Built with += : g++ 12 at -O3 warns falsely about
// "literal" + std::string.)
std::string makeTable(std::int64_t rows) {
  std::string sql = "CREATE TABLE IF NOT EXISTS ";
  sql += tableName(rows);
  sql += " AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < ";
  sql += std::to_string(rows);
  sql +=
      ") SELECT x AS ID, 'student ' || x AS NAME, 18 + x % 50 AS AGE, 'city ' || (x % 97) AS ADDRESS, "
      "x * 7919 % 100000 AS FEES FROM n";
  return sql;
}

std::string selectAll(std::int64_t rows) {
  std::string sql = "SELECT * FROM ";
  sql += tableName(rows);
  return sql;
}

void runText(const std::string& text) {
  setText(window->ui.编辑框_输出, text);
  runner->runAction()->trigger();
  while (runner->running()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BM_F5ToFirstScreen(benchmark::State& state) {
  const std::int64_t rows = state.range(0);
  runText(makeTable(rows));
  setText(window->ui.编辑框_输出, selectAll(rows));
  ResultWindow* result = runner->resultWindow();
  int shownRows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    result->close();
    window->activateWindow();
    QCoreApplication::processEvents();
    state.ResumeTiming();

    QTest::keyClick(window->windowHandle(), Qt::Key_F5);
    while (runner->running()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    result->repaint();

    state.PauseTiming();
    const ResultTable* table = result->currentTable();
    if (!table || !result->isVisible()) {
      state.SkipWithError("F5 showed no result table");
      break;
    }
    shownRows = table->model()->rowCount();
    state.ResumeTiming();
  }
  state.counters["rows_read"] = shownRows;
}
BENCHMARK(BM_F5ToFirstScreen)->Arg(10)->Arg(100)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// What reading the whole result would cost instead: every row stepped and kept, on the database's own
// thread as the program does it (the time is taken there).
void BM_ReadEveryRow(benchmark::State& state) {
  const std::int64_t rows = state.range(0);
  tests::Worker worker([] { return std::move(Database::openSample().database); });
  worker.start([rows](Database& database) { database.run(makeTable(rows)); });
  worker.wait();
  const std::string query = selectAll(rows);
  for (auto _ : state) {
    double seconds = 0;
    worker.start([&query, &seconds](Database& database) {
      const auto start = std::chrono::steady_clock::now();
      RunReport report = database.run(query);
      StatementOutcome& outcome = report.statements.at(0);
      if (outcome.query) outcome.rows.append(outcome.query->read(SIZE_MAX));
      benchmark::DoNotOptimize(outcome.rows.rowCount());
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    worker.wait();
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_ReadEveryRow)->Arg(10)->Arg(1000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  keepFreedMemoryForReuse();  // as the program does
  QApplication application(argc, argv);
  setUpApplication(application);
  window = openMainWindow(bindMainWindow);
  runner = installStatementRunner(window, window->ui.编辑框_输出);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete window;
  return 0;
}
