// A long value in a one-line edit box of the real window (offscreen): what a repaint, the caret's blink, a
// click and idling with the focus in the box cost, against the same box holding its start text.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include "app/allocator.h"
#include "app/bindings.h"
#include "app/mainwindow.h"
#include "app/shell.h"
#include "widgets/controls.h"
#include "widgets/style.h"

using namespace marlowen;

namespace {

MainWindow* window = nullptr;

// The values held by the box: its start text, and 1 MiB of ASCII or of Chinese (GBK, two bytes a character).
enum Value { kStartText, kAscii, kChinese };

Text valueOf(std::int64_t kind) {
  const std::size_t size = std::size_t{1} << 20;
  Text text;
  switch (kind) {
    case kAscii:
      while (text.size() < size) text += "value_42, ";
      break;
    case kChinese:
      while (text.size() < size) text += "字段值表名";
      break;
    default:
      return "表名";
  }
  text.resize(size);
  return text;
}

const char* nameOf(std::int64_t kind) {
  switch (kind) {
    case kAscii:
      return "1 MiB ASCII";
    case kChinese:
      return "1 MiB Chinese";
    default:
      return "start text";
  }
}

// The box under test, holding the value, with the keyboard focus and the caret at its start or its end.
EditBox* prepareBox(std::int64_t kind, bool caretAtEnd) {
  Ui::MainWindow& ui = window->ui;
  setCurrentPage(ui.高级选择夹1, 1);
  EditBox* box = ui.编辑框_delete3;
  setText(box, valueOf(kind));
  window->activateWindow();
  (void)QTest::qWaitForWindowActive(window);
  setFocus(box);
  if (caretAtEnd) box->end(false);
  QCoreApplication::processEvents();
  window->repaint();
  return box;
}

void resetBox(EditBox* box) {
  setText(box, "表名");
  window->repaint();
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The whole box painted, as when the window is uncovered or the box scrolls.
void BM_BoxRepaint(benchmark::State& state) {
  EditBox* box = prepareBox(state.range(0), state.range(1) != 0);
  for (auto _ : state) box->repaint();
  state.SetLabel(std::string(nameOf(state.range(0))) +
                 (state.range(1) ? ", caret at the end" : ", caret at the start"));
  resetBox(box);
}
BENCHMARK(BM_BoxRepaint)
    ->ArgsProduct({{kStartText, kAscii, kChinese}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// What one blink of the caret paints: the caret's rectangle only.
void BM_CaretBlink(benchmark::State& state) {
  EditBox* box = prepareBox(state.range(0), true);
  const QRect caret = box->inputMethodQuery(Qt::ImCursorRectangle).toRect();
  for (auto _ : state) box->repaint(caret);
  state.SetLabel(nameOf(state.range(0)));
  resetBox(box);
}
BENCHMARK(BM_CaretBlink)->DenseRange(kStartText, kChinese)->Unit(benchmark::kMillisecond);

// A click into the box, left and right of the middle in turn, until the window is painted.
void BM_ClickIntoBox(benchmark::State& state) {
  EditBox* box = prepareBox(state.range(0), false);
  int i = 0;
  for (auto _ : state) {
    const QPoint at(box->width() / 2 + ((++i % 2) ? -12 : 12), box->height() / 2);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, at);
    QCoreApplication::processEvents();
    window->repaint();
  }
  state.SetLabel(nameOf(state.range(0)));
  resetBox(box);
}
BENCHMARK(BM_ClickIntoBox)->DenseRange(kStartText, kChinese)->Unit(benchmark::kMillisecond);

// A click on a button that does not read the box (UPDATE), until the window is painted.
void BM_ClickButton(benchmark::State& state) {
  EditBox* box = prepareBox(state.range(0), false);
  QAbstractButton* button = window->ui.按钮_生成SQL_修改;
  for (auto _ : state) {
    QTest::mouseClick(button, Qt::LeftButton);
    QCoreApplication::processEvents();
    window->repaint();
  }
  state.SetLabel(nameOf(state.range(0)));
  resetBox(box);
}
BENCHMARK(BM_ClickButton)->DenseRange(kStartText, kChinese)->Unit(benchmark::kMillisecond);

// The program idling with the focus in the box while the caret blinks: the process's CPU time over three
// seconds of the event loop, as a share of the wall time.
void BM_IdleWithCaretInBox(benchmark::State& state) {
  EditBox* box = prepareBox(state.range(0), true);
  double cpu = 0;
  double wall = 0;
  for (auto _ : state) {
    QEventLoop loop;
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    QElapsedTimer elapsed;
    const double before = cpuSeconds();
    elapsed.start();
    loop.exec();
    cpu += cpuSeconds() - before;
    wall += static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
  }
  state.counters["cpu_percent"] = 100 * cpu / wall;
  state.SetLabel(nameOf(state.range(0)));
  resetBox(box);
}
BENCHMARK(BM_IdleWithCaretInBox)
    ->DenseRange(kStartText, kChinese)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  keepFreedMemoryForReuse();  // as the program does
  QApplication application(argc, argv);
  useProgramLook();
  window = openMainWindow(bindHandlers);
  WindowKeys keys(window, window->ui.高级选择夹1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete window;
  return 0;
}
