// Statements from click to output painted, in the real window (offscreen), and the INSERT text alone.
#include <benchmark/benchmark.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <functional>
#include <string>

#include "app/allocator.h"
#include "app/bindings.h"
#include "app/mainwindow.h"
#include "app/shell.h"
#include "bench/measure.h"
#include "builders/compose.h"
#include "widgets/controls.h"
#include "widgets/dialogs.h"
#include "widgets/gbk.h"
#include "widgets/style.h"

using namespace marlowen;
using namespace marlowen::bench;

namespace {

MainWindow* window = nullptr;

// Presses a button as the user does and waits until the window has painted the result (of a statement of
// many megabytes, the first slice of it).
void clickAndPaint(QAbstractButton* button) {
  QTest::mouseClick(button, Qt::LeftButton);
  QCoreApplication::processEvents();
  window->repaint();
}

// Lets the event loop put the rest of a long statement into the output box; returns the longest turn of the
// loop meanwhile (the longest the window does not answer), in milliseconds.
double untilFilled() {
  const OutputBox* box = window->ui.编辑框_输出;
  double longest = 0;
  while (box->isFilling()) {
    QElapsedTimer turn;
    turn.start();
    QCoreApplication::processEvents();
    longest = std::max(longest, static_cast<double>(turn.nsecsElapsed()) / 1e6);
  }
  window->repaint();
  return longest;
}

// The same, the whole statement in the box.
void clickAndFill(QAbstractButton* button) {
  clickAndPaint(button);
  untilFilled();
}

// Accepts the next dialog as soon as it runs.
void acceptNextDialog() {
  answerNextDialog([](QDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Return); });
}

void BM_InsertText(benchmark::State& state) {
  const auto count = static_cast<std::int32_t>(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    Text statement = composeInsert({.table = "students", .count = count});
    bytes = statement.size();
    benchmark::DoNotOptimize(statement.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["ns_per_byte"] =
      benchmark::Counter(static_cast<double>(bytes) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["output_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_InsertText)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_InsertClickToShown(benchmark::State& state) {
  Ui::MainWindow& ui = window->ui;
  setCurrentPage(ui.高级选择夹1, 1);
  setText(ui.编辑框_insert2, intToText(static_cast<std::int32_t>(state.range(0))));
  for (auto _ : state) {
    clickAndPaint(ui.按钮_生成SQL_增加);
    state.PauseTiming();
    setText(ui.编辑框_输出, "");
    window->repaint();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InsertClickToShown)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
// 278 MB: run on its own with --benchmark_filter='/10000000$'.
BENCHMARK(BM_InsertClickToShown)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// From the click until the whole statement is in the output box, the event loop running meanwhile as it
// does in the program; and the longest time the window did not answer: the click itself (the statement
// built, its first slice shown) or one turn of the loop putting a slice in.
void BM_InsertClickToWholeText(benchmark::State& state) {
  Ui::MainWindow& ui = window->ui;
  setCurrentPage(ui.高级选择夹1, 1);
  setText(ui.编辑框_insert2, intToText(static_cast<std::int32_t>(state.range(0))));
  double longest = 0;
  for (auto _ : state) {
    QElapsedTimer click;
    click.start();
    clickAndPaint(ui.按钮_生成SQL_增加);
    const double clickMs = static_cast<double>(click.nsecsElapsed()) / 1e6;
    longest = std::max({longest, clickMs, untilFilled()});
    state.PauseTiming();
    setText(ui.编辑框_输出, "");
    window->repaint();
    state.ResumeTiming();
  }
  state.counters["longest_unanswered_ms"] = longest;
}
BENCHMARK(BM_InsertClickToWholeText)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InsertClickToWholeText)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---------------------------------------------------------------------------------------------------------
// The output box with an INSERT statement of `count` columns (10^6 columns: 25.8 MB on one line).

void showInsert(std::int32_t count) {
  Ui::MainWindow& ui = window->ui;
  setCurrentPage(ui.高级选择夹1, 1);
  setText(ui.编辑框_insert2, intToText(count));
  clickAndFill(ui.按钮_生成SQL_增加);
}

// Ctrl+End in the box, from the start of the text to its end painted.
void BM_OutputCtrlEnd(benchmark::State& state) {
  showInsert(static_cast<std::int32_t>(state.range(0)));
  OutputBox* box = window->ui.编辑框_输出;
  box->setFocus();
  for (auto _ : state) {
    state.PauseTiming();
    QTest::keyClick(box, Qt::Key_Home, Qt::ControlModifier);
    window->repaint();
    state.ResumeTiming();
    QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
    window->repaint();
  }
  setText(window->ui.编辑框_输出, "");
}
BENCHMARK(BM_OutputCtrlEnd)
    ->Arg(1000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// One key typed in the middle of the text, until painted.
void BM_OutputTypeKey(benchmark::State& state) {
  showInsert(static_cast<std::int32_t>(state.range(0)));
  OutputBox* box = window->ui.编辑框_输出;
  box->setFocus();
  QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(box)->textInterface();
  text->setCursorPosition(text->characterCount() / 2);
  window->repaint();
  for (auto _ : state) {
    QTest::keyClick(box, Qt::Key_X);
    window->repaint();
  }
  setText(window->ui.编辑框_输出, "");
}
BENCHMARK(BM_OutputTypeKey)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

// The memory the process holds at most while a statement is built, shown and read back, per byte of the
// statement: the peak resident size (VmHWM, reset before) less the resident size before the click. Freed
// memory stays in the process, so this is measured alone in a fresh process:
//   window_bench --benchmark_filter='BM_InsertPeakMemory/1000000$'
void BM_InsertPeakMemory(benchmark::State& state) {
  Ui::MainWindow& ui = window->ui;
  setCurrentPage(ui.高级选择夹1, 1);
  setText(ui.编辑框_insert2, intToText(static_cast<std::int32_t>(state.range(0))));
  std::size_t statementBytes = 0;
  double perByte = 0;
  for (auto _ : state) {
    resetPeak();  // the peak starts again from the present size
    const long before = statusKib("VmRSS:");
    clickAndFill(ui.按钮_生成SQL_增加);
    const Text readBack = getText(ui.编辑框_输出);
    const long peak = statusKib("VmHWM:");
    statementBytes = readBack.size();
    perByte = static_cast<double>(peak - before) * 1024.0 / static_cast<double>(statementBytes);
    state.PauseTiming();
    setText(ui.编辑框_输出, "");
    state.ResumeTiming();
  }
  state.counters["statement_bytes"] = static_cast<double>(statementBytes);
  state.counters["peak_bytes_per_statement_byte"] = perByte;
}
BENCHMARK(BM_InsertPeakMemory)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Memory through what a user does with a large statement, in a fresh process:
//   window_bench --benchmark_filter='BM_MemoryThroughAUsersSteps'
// the peak per statement byte while it is shown, copied with "复制", and replaced by a second one as large
// (once with the first still on the clipboard, once without); then, after a small statement has replaced it
// and the clipboard was cleared, how far the resident size stays above what it was before the large one.
void BM_MemoryThroughAUsersSteps(benchmark::State& state) {
  Ui::MainWindow& ui = window->ui;
  setCurrentPage(ui.高级选择夹1, 1);
  const auto idle = [] {
    // An idle moment of the event loop, as the program has between the user's actions.
    QEventLoop loop;
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
  };
  const auto peakOf = [](const std::function<void()>& step, long from) {
    resetPeak();
    step();
    return statusKib("VmHWM:") - from;
  };
  for (auto _ : state) {
    clickAndPaint(ui.按钮_生成SQL_删除);
    idle();
    const long before = statusKib("VmRSS:");
    setText(ui.编辑框_insert2, intToText(static_cast<std::int32_t>(state.range(0))));
    const long shown = peakOf([&] { clickAndFill(ui.按钮_生成SQL_增加); }, before);
    const double bytes = static_cast<double>(getText(ui.编辑框_输出).size());
    const long copied = peakOf(
        [&] {
          acceptNextDialog();
          clickAndPaint(ui.按钮_复制);
        },
        before);
    const long replacedWhileCopied = peakOf([&] { clickAndFill(ui.按钮_生成SQL_增加); }, before);
    QGuiApplication::clipboard()->clear();
    idle();
    const long replaced = peakOf([&] { clickAndFill(ui.按钮_生成SQL_增加); }, before);
    clickAndPaint(ui.按钮_生成SQL_删除);
    QGuiApplication::clipboard()->clear();
    idle();
    const long after = statusKib("VmRSS:");
    state.counters["statement_bytes"] = bytes;
    state.counters["peak_shown_B_per_B"] = static_cast<double>(shown) * 1024.0 / bytes;
    state.counters["peak_copied_B_per_B"] = static_cast<double>(copied) * 1024.0 / bytes;
    state.counters["peak_replaced_B_per_B"] = static_cast<double>(replaced) * 1024.0 / bytes;
    state.counters["peak_replaced_copy_held_B_per_B"] =
        static_cast<double>(replacedWhileCopied) * 1024.0 / bytes;
    state.counters["resident_after_MB"] = static_cast<double>(after - before) / 1024.0;
  }
}
BENCHMARK(BM_MemoryThroughAUsersSteps)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same steps with a real clipboard, as a user meets them on a desktop: the statement built and shown,
// copied with "复制", read by another program (xclip, as a paste into it does: the X selection in chunks),
// the same statement built again; then a small statement, and another program takes the clipboard over.
// Needs an X server (QT_QPA_PLATFORM=xcb); bench/clipboard_steps.sh starts one:
//   bash bench/clipboard_steps.sh build-bench
// Counters: the peak resident size over the size before, per statement byte, for each step and over all of
// them; the resident size left at the end over the size before; whether the other program read exactly the
// statement; and the time of "复制" (the click, the confirmation answered at once, the window painted).
bool readByAnotherProgram(QByteArray* read) {
  QProcess xclip;
  xclip.start(QStringLiteral("xclip"),
              {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
  // The event loop runs meanwhile: the program serves the selection while xclip reads it.
  QEventLoop loop;
  QObject::connect(&xclip, &QProcess::finished, &loop, &QEventLoop::quit);
  QByteArray out;
  QObject::connect(&xclip, &QProcess::readyReadStandardOutput, &loop,
                   [&] { out += xclip.readAllStandardOutput(); });
  if (!xclip.waitForStarted()) return false;
  loop.exec();
  out += xclip.readAllStandardOutput();
  *read = std::move(out);
  return xclip.exitStatus() == QProcess::NormalExit && xclip.exitCode() == 0;
}

void anotherProgramTakesTheClipboard() {
  QProcess xclip;
  xclip.start(QStringLiteral("xclip"),
              {QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
  xclip.write("x");
  xclip.closeWriteChannel();
  QEventLoop loop;
  QObject::connect(&xclip, &QProcess::finished, &loop, &QEventLoop::quit);
  loop.exec();
  // xclip stays behind as the owner of the clipboard, once the program has learnt that it lost it.
  if (!QTest::qWaitFor([] { return !QGuiApplication::clipboard()->ownsClipboard(); }, 10000))
    std::fprintf(stderr, "the program still owns the clipboard\n");
}

void BM_MemoryWithARealClipboard(benchmark::State& state) {
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
    state.SkipWithError("needs an X server: QT_QPA_PLATFORM=xcb");
    return;
  }
  Ui::MainWindow& ui = window->ui;
  setCurrentPage(ui.高级选择夹1, 1);
  const auto idle = [] {
    QEventLoop loop;
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
  };
  const auto peakOf = [](const std::function<void()>& step, long from) {
    resetPeak();
    step();
    return statusKib("VmHWM:") - from;
  };
  for (auto _ : state) {
    clickAndPaint(ui.按钮_生成SQL_删除);
    idle();
    const long before = statusKib("VmRSS:");
    setText(ui.编辑框_insert2, intToText(static_cast<std::int32_t>(state.range(0))));
    const long shown = peakOf([&] { clickAndFill(ui.按钮_生成SQL_增加); }, before);
    double bytes = 0;
    {
      const Text statement = getText(ui.编辑框_输出);
      bytes = static_cast<double>(statement.size());
    }
    QElapsedTimer copying;
    copying.start();
    const long copied = peakOf(
        [&] {
          acceptNextDialog();
          clickAndPaint(ui.按钮_复制);
        },
        before);
    state.counters["copy_ms"] = static_cast<double>(copying.nsecsElapsed()) / 1e6;
    // What the other program got is checked once the peak of the step has been taken.
    QByteArray read;
    resetPeak();
    bool exact = readByAnotherProgram(&read);
    const long served = statusKib("VmHWM:") - before;
    exact = exact && read == toQString(getText(ui.编辑框_输出)).toUtf8();
    read = QByteArray();
    state.counters["read_exact"] = exact ? 1 : 0;
    const long again = peakOf([&] { clickAndFill(ui.按钮_生成SQL_增加); }, before);
    clickAndPaint(ui.按钮_生成SQL_删除);
    anotherProgramTakesTheClipboard();
    idle();
    const long after = statusKib("VmRSS:");
    state.counters["statement_bytes"] = bytes;
    state.counters["peak_shown_B_per_B"] = static_cast<double>(shown) * 1024.0 / bytes;
    state.counters["peak_copied_B_per_B"] = static_cast<double>(copied) * 1024.0 / bytes;
    state.counters["peak_read_B_per_B"] = static_cast<double>(served) * 1024.0 / bytes;
    state.counters["peak_again_B_per_B"] = static_cast<double>(again) * 1024.0 / bytes;
    state.counters["peak_B_per_B"] =
        static_cast<double>(std::max({shown, copied, served, again})) * 1024.0 / bytes;
    state.counters["resident_after_MB"] = static_cast<double>(after - before) / 1024.0;
  }
}
BENCHMARK(BM_MemoryWithARealClipboard)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Every other handler, click to output painted.
void BM_ClickToPainted(benchmark::State& state) {
  Ui::MainWindow& ui = window->ui;
  struct Case {
    QAbstractButton* button;
    int page;
    bool dialog;
  };
  const Case cases[] = {
      {ui.按钮_增加字段, 0, false},     {ui.按钮_删除内容, 0, false},
      {ui.按钮_生成SQL, 0, true},       {ui.按钮_生成SQL_加字段, 0, false},
      {ui.按钮_生成SQL_删除, 1, false}, {ui.按钮_生成SQL_修改, 1, false},
      {ui.选择框_select1, 1, false},    {ui.按钮_生成SQL_查询, 1, false},
      {ui.选择框_主键, 0, false},       {ui.按钮_复制, 1, true},
  };
  const Case& c = cases[state.range(0)];
  setCurrentPage(ui.高级选择夹1, c.page);
  setText(ui.编辑框_字段名, "id");
  for (auto _ : state) {
    if (c.dialog) acceptNextDialog();
    clickAndPaint(c.button);
  }
  state.SetLabel(c.button->accessibleName().toStdString());
}
BENCHMARK(BM_ClickToPainted)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);

void BM_CatalogueRowToPainted(benchmark::State& state) {
  Ui::MainWindow& ui = window->ui;
  setCurrentPage(ui.高级选择夹1, 2);
  ReportList* list = ui.超级列表框_进阶SQL;
  int row = 0;
  for (auto _ : state) {
    row = (row + 1) % 8;
    const QRect cell = list->visualRect(list->model()->index(row, 1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    window->repaint();
  }
}
BENCHMARK(BM_CatalogueRowToPainted)->Unit(benchmark::kMillisecond);

// The field list with many rows: each row selected with a click and removed with "删除", top to bottom.
void BM_FieldRowsRemovedOneByOne(benchmark::State& state) {
  Ui::MainWindow& ui = window->ui;
  setCurrentPage(ui.高级选择夹1, 0);
  ReportList* fields = ui.超级列表框_字段;
  const int rows = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 1; i <= rows; ++i) {
      setText(ui.编辑框_字段名, joinText("f", intToText(i)));
      QTest::mouseClick(ui.按钮_增加字段, Qt::LeftButton);
    }
    state.ResumeTiming();
    while (rowCount(fields) > 0) {
      fields->scrollToTop();
      const QRect first = fields->visualRect(fields->model()->index(0, 0));
      QTest::mouseClick(fields->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
      QTest::mouseClick(ui.按钮_删除内容, Qt::LeftButton);
    }
  }
}
BENCHMARK(BM_FieldRowsRemovedOneByOne)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  keepFreedMemoryForReuse();  // as the program does
  QApplication application(argc, argv);
  returnFreedMemoryWhenIdle();  // as the program does
  setUpApplication(application);
  window = openMainWindow(bindMainWindow);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete window;
  return 0;
}
