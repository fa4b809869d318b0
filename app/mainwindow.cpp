#include "app/mainwindow.h"

#include <QEventLoop>
#include <QFont>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QResource>
#include <QScreen>
#include <QTabBar>
#include <QTimer>

#include "placement/placement.h"
#include "widgets/controls.h"
#include "widgets/style.h"

using namespace marlowen;

namespace {

struct ColumnLayout {
  int width;
  Qt::Alignment alignment;
};

void layOutColumns(ReportList* list, std::initializer_list<ColumnLayout> columns) {
  int column = 0;
  for (const ColumnLayout& c : columns) list->setColumnLayout(column++, c.width, c.alignment);
}

}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
  ui.setupUi(this);
  // 64 x 64 pixels, 8-bit RGBA, made from marlowen.png when the program is built.
  const QResource icon(QStringLiteral(":/marlowen-64.rgba"));
  if (icon.size() == 64 * 64 * 4) {
    const QImage pixels(icon.data(), 64, 64, QImage::Format_RGBA8888);
    setWindowIcon(QIcon(QPixmap::fromImage(pixels)));
  }

  // The tab captions have a font of their own; the rest of the window keeps the system's.
  ui.高级选择夹1->tabBar()->setFont(tabCaptionFont());
  ui.高级选择夹1->tabBar()->setFocusPolicy(Qt::NoFocus);
  ui.高级选择夹1->setFocusPolicy(Qt::NoFocus);

  // The start texts come with the caret at their start and nothing selected.
  for (EditBox* box : findChildren<EditBox*>()) box->setCursorPosition(0);

  const Qt::Alignment left = Qt::AlignLeft;
  layOutColumns(ui.超级列表框_字段, {{70, left}, {80, left}, {50, left}, {50, left}});
}

void MainWindow::finishBuilding() {
  if (built_) return;
  built_ = true;
  if (isVisible() && !painted_) {
    QEventLoop loop;
    waitingForFrame_ = &loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    waitingForFrame_ = nullptr;
  }
  ui.setupPages();
  for (QWidget* page : {ui.页面_增删改查, ui.页面_进阶语句}) {
    if (pageControlsPlaced_) placePageControls(page);
    for (EditBox* box : page->findChildren<EditBox*>()) box->setCursorPosition(0);
  }
  const Qt::Alignment left = Qt::AlignLeft;
  layOutColumns(ui.超级列表框_进阶SQL, {{50, left}, {570, left}, {0, Qt::AlignHCenter}});
  // Tab visits the controls in the order of the form, as if they had all been made at once: the controls
  // made now would otherwise come after "复制".
  QWidget* previous = nullptr;
  for (QWidget* control : findChildren<QWidget*>()) {
    if (!(control->focusPolicy() & Qt::TabFocus)) continue;
    if (previous) setTabOrder(previous, control);
    previous = control;
  }
}

void MainWindow::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  // The window is painted first, its controls after it; the frame is sent once they all are, before the
  // loop waiting for it looks again.
  painted_ = true;
  if (waitingForFrame_) waitingForFrame_->quit();
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (pageControlsPlaced_) return;
  pageControlsPlaced_ = true;
  // All pages share the place of the current one.
  QTabWidget* pages = ui.高级选择夹1;
  pageOffset_ = pages->currentWidget()->mapTo(pages, QPoint(0, 0));
  for (int i = 0; i < pages->count(); ++i) placePageControls(pages->widget(i));
}

// The places of the page controls are given relative to the tab control itself, tab strip included; a page
// starts below the strip, so its controls move up and left by the page's offset, once the strip is laid out.
void MainWindow::placePageControls(QWidget* page) {
  for (QWidget* control : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    control->move(control->pos() - pageOffset_);
}

void MainWindow::placeOnScreen() {
  if (QScreen* s = screen()) placeCentred(this, s->geometry(), QSize(kOuterWidth, kOuterHeight));
}
