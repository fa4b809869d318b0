// A long value in a one-line edit box of the real window (offscreen): what a repaint, the caret's blink, a
// click and idling with the focus in the box cost, against the same box holding its start text, and against
// the toolkit's own line edit put in the box's place; and a value of megabytes pasted into the box, then
// keys typed at its end: the time of each, the memory it takes, and whether the value comes back exact.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "app/allocator.h"
#include "app/bindings.h"
#include "app/mainwindow.h"
#include "app/shell.h"
#include "bench/measure.h"
#include "widgets/controls.h"
#include "widgets/gbk.h"
#include "widgets/style.h"

using namespace marlowen;
using namespace marlowen::bench;

namespace {

MainWindow* window = nullptr;
QLineEdit* lineEdit = nullptr;  // the toolkit's line edit, in the place of the box under test

// The values held by the box: its start text, and 1 MiB of ASCII, of Chinese (GBK, two bytes a character) or
// of digits (no character with a direction: the line's direction is found at its end).
enum Value { kStartText, kAscii, kChinese, kDigits };
// The box: the program's edit box, or the toolkit's line edit it is made from.
enum Box { kEditBox, kLineEdit };

Text valueOf(std::int64_t value) {
  const std::size_t size = std::size_t{1} << 20;
  Text text;
  switch (value) {
    case kAscii:
      while (text.size() < size) text += "value_42, ";
      break;
    case kChinese:
      while (text.size() < size) text += "字段值表名";
      break;
    case kDigits:
      while (text.size() < size) text += "0123456789";
      break;
    default:
      return "表名";
  }
  text.resize(size);
  return text;
}

std::string labelOf(const benchmark::State& state) {
  const char* values[] = {"start text", "1 MiB ASCII", "1 MiB Chinese", "1 MiB digits"};
  return std::string(values[state.range(0)]) + (state.range(1) == kLineEdit ? ", toolkit's line edit" : "");
}

// The box under test in the window, holding the value, with the keyboard focus and the caret at its start or
// its end. A caret that does not blink is drawn on every paint: the repaints below all draw it.
QWidget* prepareBox(const benchmark::State& state, bool caretAtEnd, bool blink = false) {
  QGuiApplication::styleHints()->setCursorFlashTime(blink ? 1000 : 0);
  Ui::MainWindow& ui = window->ui;
  setCurrentPage(ui.高级选择夹1, 1);
  EditBox* box = ui.编辑框_delete3;
  if (!lineEdit) {
    lineEdit = new QLineEdit(box->parentWidget());
    lineEdit->setGeometry(box->geometry());
    lineEdit->setAlignment(box->alignment());
    lineEdit->setMaxLength(std::numeric_limits<int>::max());
  }
  const bool plain = state.range(1) == kLineEdit;
  box->setVisible(!plain);
  lineEdit->setVisible(plain);
  QWidget* edit = plain ? static_cast<QWidget*>(lineEdit) : box;
  if (plain)
    lineEdit->setText(toQString(valueOf(state.range(0))));
  else
    setText(box, valueOf(state.range(0)));
  window->activateWindow();
  (void)QTest::qWaitForWindowActive(window);
  edit->setFocus(Qt::OtherFocusReason);
  if (plain)
    lineEdit->setCursorPosition(caretAtEnd ? static_cast<int>(lineEdit->text().size()) : 0);
  else
    box->setCursorPosition(caretAtEnd ? static_cast<int>(box->text().size()) : 0);
  QCoreApplication::processEvents();
  window->repaint();
  return edit;
}

void resetBox() {
  setText(window->ui.编辑框_delete3, "表名");
  lineEdit->clear();
  lineEdit->hide();
  window->ui.编辑框_delete3->show();
  window->repaint();
}

const std::vector<std::vector<std::int64_t>> kBoxes = {{kStartText, kAscii, kChinese, kDigits},
                                                       {kEditBox, kLineEdit}};

// The whole box painted, as when the window is uncovered or the box scrolls; the caret at the end, where
// finding its place walks the whole line.
void BM_BoxRepaint(benchmark::State& state) {
  QWidget* edit = prepareBox(state, true);
  for (auto _ : state) edit->repaint();
  state.SetLabel(labelOf(state));
  resetBox();
}
BENCHMARK(BM_BoxRepaint)->ArgsProduct(kBoxes)->Unit(benchmark::kMillisecond);

// What one blink of the caret paints: the caret's rectangle only, the caret at the end of the text or at its
// start.
void BM_CaretBlink(benchmark::State& state) {
  const bool atEnd = state.range(2) == 0;
  QWidget* edit = prepareBox(state, atEnd);
  const QRect caret = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
  for (auto _ : state) edit->repaint(caret);
  state.SetLabel(labelOf(state) + (atEnd ? "" : ", caret at the start"));
  resetBox();
}
BENCHMARK(BM_CaretBlink)
    ->ArgsProduct({kBoxes[0], kBoxes[1], {0}})
    ->ArgsProduct({kBoxes[0], {kEditBox}, {1}})
    ->Unit(benchmark::kMillisecond);

// A click into the box, left and right of the middle in turn, until the window is painted.
void BM_ClickIntoBox(benchmark::State& state) {
  QWidget* edit = prepareBox(state, false);
  int i = 0;
  for (auto _ : state) {
    const QPoint at(edit->width() / 2 + ((++i % 2) ? -12 : 12), edit->height() / 2);
    QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, at);
    QCoreApplication::processEvents();
    window->repaint();
  }
  state.SetLabel(labelOf(state));
  resetBox();
}
BENCHMARK(BM_ClickIntoBox)->ArgsProduct(kBoxes)->Unit(benchmark::kMillisecond);

// A click on a button that does not read the box (UPDATE), until the window is painted.
void BM_ClickButton(benchmark::State& state) {
  prepareBox(state, true);
  QAbstractButton* button = window->ui.按钮_生成SQL_修改;
  for (auto _ : state) {
    QTest::mouseClick(button, Qt::LeftButton);
    QCoreApplication::processEvents();
    window->repaint();
  }
  state.SetLabel(labelOf(state));
  resetBox();
}
BENCHMARK(BM_ClickButton)->ArgsProduct(kBoxes)->Unit(benchmark::kMillisecond);

// A character typed at the end, until the window is painted: the line edit lays the whole line out again.
void BM_TypeAtEnd(benchmark::State& state) {
  QWidget* edit = prepareBox(state, true);
  for (auto _ : state) {
    QTest::keyClick(edit, Qt::Key_A);
    QCoreApplication::processEvents();
    window->repaint();
  }
  state.SetLabel(labelOf(state));
  resetBox();
}
BENCHMARK(BM_TypeAtEnd)->ArgsProduct(kBoxes)->Unit(benchmark::kMillisecond);

// The program idling with the focus in the box while the caret blinks (every 500 ms), the caret at the end:
// the process's CPU time over three seconds of the event loop, as a share of the wall time.
void BM_IdleWithCaretInBox(benchmark::State& state) {
  prepareBox(state, true, true);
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
  state.SetLabel(labelOf(state));
  resetBox();
}
BENCHMARK(BM_IdleWithCaretInBox)->ArgsProduct(kBoxes)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---------------------------------------------------------------------------------------------------------
// A value of 1 or 50 MB pasted with Ctrl+V into the box holding its start text, all of it selected (Ctrl+A),
// as a user pastes; then 20 keys typed at the end. Alone in a fresh process each, since freed memory stays in
// the process:
//   editbox_bench --benchmark_filter='BM_PasteThenType/1/50/'
// Counters: the paste until the window is painted; the median key (typed, then the window painted); the
// resident size afterwards over the size before the paste (the value already on the clipboard), and the
// peak over it, per character of the value; and whether the box gives back every byte (getText).

void idle() {
  QEventLoop loop;
  QTimer::singleShot(100, &loop, &QEventLoop::quit);
  loop.exec();
}

// ASCII ("value_42, " repeated) or Chinese (GBK, two bytes a character), of so many megabytes.
Text pasteValue(std::int64_t kind, std::int64_t megabytes) {
  const std::size_t size = static_cast<std::size_t>(megabytes) << 20;
  const Text unit = kind == kChinese ? Text("字段值表名") : Text("value_42, ");
  Text text;
  text.reserve(size + unit.size());
  while (text.size() < size) text += unit;
  text.resize(size);
  return text;
}

void BM_PasteThenType(benchmark::State& state) {
  const Text value = pasteValue(state.range(0), state.range(1));
  EditBox* box = window->ui.编辑框_delete3;
  setCurrentPage(window->ui.高级选择夹1, 1);
  setText(box, "字段值");
  window->activateWindow();
  (void)QTest::qWaitForWindowActive(window);
  const QString shown = toQString(value);
  const double characters = static_cast<double>(shown.size());
  QGuiApplication::clipboard()->setText(shown);
  constexpr int kKeys = 20;
  for (auto _ : state) {
    idle();
    const long before = statusKib("VmRSS:");
    resetPeak();
    QElapsedTimer timer;
    timer.start();
    box->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QCoreApplication::processEvents();
    window->repaint();
    state.counters["paste_ms"] = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    QTest::keyClick(box, Qt::Key_End);
    window->repaint();
    std::vector<double> keys;
    for (int i = 0; i < kKeys; ++i) {
      timer.restart();
      QTest::keyClick(box, Qt::Key_A);
      QCoreApplication::processEvents();
      window->repaint();
      keys.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(keys.begin(), keys.end());
    state.counters["key_ms_median"] = keys[kKeys / 2];
    state.counters["key_ms_max"] = keys.back();
    idle();
    const long after = statusKib("VmRSS:");
    const long peak = statusKib("VmHWM:");
    state.counters["resident_B_per_char"] = static_cast<double>(after - before) * 1024.0 / characters;
    state.counters["peak_B_per_char"] = static_cast<double>(peak - before) * 1024.0 / characters;
    state.counters["exact"] = getText(box) == value + Text(kKeys, 'a') ? 1 : 0;
  }
  state.counters["characters"] = characters;
  setText(box, "字段值");
  QGuiApplication::clipboard()->clear();
}
BENCHMARK(BM_PasteThenType)
    ->ArgsProduct({{kAscii, kChinese}, {1, 50}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  keepFreedMemoryForReuse();  // as the program does
  QApplication application(argc, argv);
  useProgramLook();
  window = openMainWindow(bindMainWindow);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete window;
  return 0;
}
