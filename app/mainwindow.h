// The main window: the form with every control in its start state, its fixed frame and place on the screen,
// and its `created` event.
//
// It is built in two steps, so that its first frame comes as soon as the start of a Qt program allows: the
// constructor makes what the first frame shows (the window, the tab control, the page 创建表, the output box,
// "复制"); finishBuilding() makes the pages 增删改查 and 进阶语句 once that frame is painted, holding the
// user's input back until then, so that no key or click can reach a window that is not complete.
#pragma once

#include <QPoint>
#include <QWidget>

#include "form/ui_mainwindow.h"

class QEventLoop;

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  // Outer size of the window, frame and title bar included.
  static constexpr int kOuterWidth = 704;
  static constexpr int kOuterHeight = 506;

  explicit MainWindow(QWidget* parent = nullptr);

  // Makes the controls of the pages 增删改查 and 进阶语句, in their start state, and puts every control of
  // the window in the order Tab visits them as if all had been made at once. Shown, the window first waits
  // for its first frame (at most a second), the user's input held back meanwhile. Does nothing the second
  // time.
  void finishBuilding();

  // Raises `created`: called once, after the window and all its controls exist.
  void raiseCreated() { emit created(); }

  // Fixes the outer size, frame included, and centres the window on its screen; called before it is shown.
  void placeOnScreen();

  Ui::MainWindow ui;

 signals:
  void created();

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void placePageControls(QWidget* page);
  bool pageControlsPlaced_ = false;
  QPoint pageOffset_;
  bool built_ = false;
  bool painted_ = false;
  QEventLoop* waitingForFrame_ = nullptr;
};
