// The window as users see it on their desktops: a dark colour scheme, a larger system font, fractional
// scaling. ctest runs this once per set-up (scale, palette, size of the system font); each run also leaves
// screenshots of the three pages in the build folder for a person to look at.
//
// usage: look_test [--scale=S] [--dark] [--font-pt=N] [--shots=DIR --name=NAME] [gtest options]
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyleOption>
#include <QTabBar>
#include <cmath>
#include <map>

#include "app/shell.h"
#include "tests/support/window_fixture.h"
#include "text/fatal.h"
#include "widgets/controls.h"
#include "widgets/dialogs.h"
#include "widgets/style.h"

using namespace marlowen;

namespace {

struct Setup {
  double scale = 1;
  bool dark = false;
  int fontPoints = 0;  // the desktop's interface font size; 0 leaves the platform's
  QString shots;
  QString name = QStringLiteral("default");
};
Setup setup;

// A dark scheme as desktops ship it (the colours of GNOME's Adwaita dark), given to the application as its
// platform theme would.
QPalette darkPalette() {
  QPalette p;
  const QColor window(0x35, 0x35, 0x35), text(0xEE, 0xEE, 0xEE), base(0x2D, 0x2D, 0x2D);
  for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
    p.setColor(g, QPalette::Window, window);
    p.setColor(g, QPalette::WindowText, text);
    p.setColor(g, QPalette::Base, base);
    p.setColor(g, QPalette::AlternateBase, window);
    p.setColor(g, QPalette::Text, Qt::white);
    p.setColor(g, QPalette::Button, window);
    p.setColor(g, QPalette::ButtonText, text);
    p.setColor(g, QPalette::Highlight, QColor(0x15, 0x53, 0x9E));
    p.setColor(g, QPalette::HighlightedText, Qt::white);
    p.setColor(g, QPalette::ToolTipBase, window);
    p.setColor(g, QPalette::ToolTipText, text);
  }
  for (const QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, r, QColor(0x91, 0x91, 0x91));
  p.setColor(QPalette::Disabled, QPalette::Window, window);
  p.setColor(QPalette::Disabled, QPalette::Base, window);
  p.setColor(QPalette::Disabled, QPalette::Button, window);
  return p;
}

double luminance(QRgb c) {
  const auto channel = [](int v) {
    const double x = v / 255.0;
    return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double contrast(QRgb a, QRgb b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A caption's contrast: the colour that most of its rectangles have (what lies behind the text) against the
// pixel that stands out most from it (the core of the glyphs). 1 when they hold no text at all.
double captionContrast(const QImage& image, const std::vector<QRect>& areas) {
  std::map<QRgb, int> counts;
  for (const QRect& area : areas) {
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
      for (int x = r.left(); x <= r.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
    }
  }
  if (counts.empty()) return 0;
  QRgb background = counts.begin()->first;
  int most = 0;
  for (const auto& [colour, n] : counts) {
    if (n > most) most = n, background = colour;
  }
  double best = 1;
  for (const auto& [colour, n] : counts) best = std::max(best, contrast(colour, background));
  return best;
}

class LookTest : public WindowTest {
 protected:
  QImage shot() { return window->grab().toImage(); }

  qreal dpr() const { return window->devicePixelRatioF(); }

  // A rectangle of a control in the device pixels of the window's image.
  QRect onImage(const QWidget* w, const QRect& rect) const {
    const QRectF logical(QPointF(w->mapTo(window.get(), rect.topLeft())), QSizeF(rect.size()));
    const qreal s = w->devicePixelRatioF();
    return QRectF(logical.topLeft() * s, logical.size() * s).toAlignedRect();
  }

  // The areas where each caption of the current page and of the window itself is drawn, with the caption.
  std::vector<std::pair<QString, std::vector<QRect>>> captionAreas() {
    std::vector<std::pair<QString, std::vector<QRect>>> areas;
    const auto add = [&](const QWidget* w, const QRect& r, const QString& what) {
      areas.emplace_back(w->objectName() + QStringLiteral(": ") + what, std::vector<QRect>{onImage(w, r)});
    };
    for (QWidget* w : window->findChildren<QWidget*>()) {
      if (!w->isVisible()) continue;
      if (auto* label = qobject_cast<QLabel*>(w)) {
        // Parts of a label that an edit box lies on are the edit box's.
        std::vector<QRect> parts;
        int from = 0;
        for (QWidget* sibling : label->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
          if (sibling == label || !qobject_cast<EditBox*>(sibling)) continue;
          const QRect over = sibling->geometry().intersected(label->geometry());
          if (over.isEmpty()) continue;
          parts.push_back(onImage(label, QRect(from, 0, over.left() - label->x() - from, label->height())));
          from = over.right() + 1 - label->x();
        }
        parts.push_back(onImage(label, QRect(from, 0, label->width() - from, label->height())));
        areas.emplace_back(label->objectName() + QStringLiteral(": ") + label->text(), parts);
      } else if (auto* box = qobject_cast<QCheckBox*>(w); box && !box->text().isEmpty()) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        add(box, box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box), box->text());
      } else if (auto* button = qobject_cast<QPushButton*>(w)) {
        add(button, button->rect().adjusted(3, 3, -3, -3), button->text());
      } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        add(group,
            group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group),
            group->title());
      } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        add(combo,
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo),
            combo->currentText());
      } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
        for (int i = 0; i < tabs->count(); ++i)
          add(tabs, tabs->tabRect(i).adjusted(4, 4, -4, -4), tabs->tabText(i));
      } else if (auto* header = qobject_cast<QHeaderView*>(w)) {
        for (int i = 0; i < header->count(); ++i) {
          if (header->sectionSize(i) < 8) continue;
          add(header,
              QRect(header->sectionViewportPosition(i) + 2, 2, header->sectionSize(i) - 4,
                    header->height() - 4),
              header->model()->headerData(i, Qt::Horizontal).toString());
        }
      }
    }
    return areas;
  }
};

TEST_F(LookTest, EveryCaptionStandsOutFromWhatLiesBehindIt) {
  ui().选择框_主键->setChecked(false);
  for (int page = 0; page < 3; ++page) {
    setCurrentPage(ui().高级选择夹1, page);
    drainEvents();
    const QImage image = shot();
    for (const auto& [what, parts] : captionAreas()) {
      const double ratio = captionContrast(image, parts);
      if (ratio <= 1.0) continue;  // a rectangle that holds no text, such as a blank stretch of a label
      EXPECT_GE(ratio, 4.5) << "page " << page << ", " << what.toStdString();
    }
  }
}

// The two "WHERE" labels hold more than they show: only the keyword is meant to be seen.
QString meantToShow(const QLabel* label) {
  const QString text = label->text();
  const qsizetype gap = text.indexOf(QStringLiteral("   "));
  return label->width() < 60 && gap > 0 ? text.left(gap) : text;
}

TEST_F(LookTest, EveryCaptionFitsItsControl) {
  for (QWidget* w : window->findChildren<QWidget*>()) {
    const QFontMetrics metrics(w->font());
    const std::string name = w->objectName().toStdString();
    if (auto* label = qobject_cast<QLabel*>(w)) {
      EXPECT_LE(metrics.horizontalAdvance(meantToShow(label)), label->width()) << name;
    } else if (auto* button = qobject_cast<QPushButton*>(w)) {
      QStyleOptionButton option;
      option.initFrom(button);
      const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
      EXPECT_LE(metrics.horizontalAdvance(button->text()), contents.width()) << name;
    } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
      QStyleOptionButton option;
      option.initFrom(box);
      option.text = box->text();
      const QRect contents = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
      EXPECT_LE(metrics.horizontalAdvance(box->text()), contents.width()) << name;
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
      QStyleOptionComboBox option;
      option.initFrom(combo);
      const QRect field =
          combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
      for (int i = 0; i < combo->count(); ++i)
        EXPECT_LE(metrics.horizontalAdvance(combo->itemText(i)), field.width()) << name << " item " << i;
    }
    if (QWidget* parent = w->parentWidget(); parent && w->isVisibleTo(window.get()) && !w->isWindow()) {
      // Every control lies within its parent.
      EXPECT_TRUE(parent->rect().contains(w->geometry())) << name;
    }
  }
  // The table-name dialog's texts fit too.
  answerNextDialog([](QWidget* dialog) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
      QStyleOptionButton option;
      option.initFrom(button);
      const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
      EXPECT_LE(QFontMetrics(button->font()).horizontalAdvance(button->text().remove(u'&')), contents.width())
          << button->text().toStdString();
    }
    QTest::keyClick(dialog, Qt::Key_Escape);
  });
  Text name;
  inputBox("请输入表名，例如test", std::nullopt, "test", name, 1, nullptr);
  EXPECT_TRUE(dialogAnswered());
}

// The frames the program's style draws: every edge on a line of device pixels of its own, unlike both the
// inside of the control and what lies around it.
TEST_F(LookTest, FramesLandOnWholeDevicePixels) {
  struct Framed {
    QWidget* widget;
    int page;
  };
  const Framed framed[] = {{ui().分组框1, 0},        {ui().分组框2, 0},        {ui().超级列表框_字段, 0},
                           {ui().编辑框_加字段1, 0}, {ui().编辑框_delete1, 1}, {ui().超级列表框_进阶SQL, 2},
                           {ui().编辑框_输出, 0}};
  for (const Framed& f : framed) {
    setCurrentPage(ui().高级选择夹1, f.page);
    drainEvents();
    const QImage image = shot();
    QRect frame = f.widget->rect();
    if (auto* group = qobject_cast<QGroupBox*>(f.widget)) {
      QStyleOptionGroupBox option;
      option.initFrom(group);
      option.text = group->title();
      option.subControls = QStyle::SC_GroupBoxFrame;
      frame = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, group);
    }
    const QRectF logical(QPointF(f.widget->mapTo(window.get(), frame.topLeft())), QSizeF(frame.size()));
    const int left = static_cast<int>(std::lround(logical.left() * dpr()));
    const int top = static_cast<int>(std::lround(logical.top() * dpr()));
    const int right = static_cast<int>(std::lround(logical.right() * dpr())) - 1;
    const int bottom = static_cast<int>(std::lround(logical.bottom() * dpr())) - 1;
    struct Edge {
      const char* name;
      QPoint start, step, inward;
      int length;
    };
    const Edge edges[] = {{"left", {left, top}, {0, 1}, {1, 0}, bottom - top},
                          {"right", {right, top}, {0, 1}, {-1, 0}, bottom - top},
                          {"top", {left, top}, {1, 0}, {0, 1}, right - left},
                          {"bottom", {left, bottom}, {1, 0}, {0, -1}, right - left}};
    for (const Edge& e : edges) {
      int drawn = 0, counted = 0;
      for (int i = 4; i < e.length - 4; ++i) {
        const QPoint at = e.start + e.step * i;
        const QRgb edge = image.pixel(at), inside = image.pixel(at + e.inward * 3),
                   outside = image.pixel(at - e.inward);
        const auto differs = [](QRgb a, QRgb b) {
          return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                     std::abs(qBlue(a) - qBlue(b)) >
                 24;
        };
        ++counted;
        drawn += differs(edge, inside) && differs(edge, outside);
      }
      EXPECT_GE(drawn, counted * 9 / 10) << f.widget->objectName().toStdString() << " " << e.name << " edge";
    }
  }
}

TEST_F(LookTest, ScreenshotsOfEveryPage) {
  if (setup.shots.isEmpty()) GTEST_SKIP() << "no folder for screenshots given";
  QDir().mkpath(setup.shots);
  for (int page = 0; page < 3; ++page) {
    setCurrentPage(ui().高级选择夹1, page);
    drainEvents();
    const QString file =
        QDir(setup.shots).filePath(QStringLiteral("look-%1-page%2.png").arg(setup.name).arg(page));
    EXPECT_TRUE(window->grab().save(file)) << file.toStdString();
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (arg.startsWith(QStringLiteral("--scale="))) setup.scale = arg.mid(8).toDouble();
    if (arg == QStringLiteral("--dark")) setup.dark = true;
    if (arg.startsWith(QStringLiteral("--font-pt="))) setup.fontPoints = arg.mid(10).toInt();
    if (arg.startsWith(QStringLiteral("--shots="))) setup.shots = arg.mid(8);
    if (arg.startsWith(QStringLiteral("--name="))) setup.name = arg.mid(7);
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (setup.scale != 1) qputenv("QT_SCALE_FACTOR", QByteArray::number(setup.scale));
  QApplication application(argc, argv);
  // What the desktop gives the program before it sets its own look.
  if (setup.fontPoints > 0) {
    QFont font = QApplication::font();
    font.setPointSize(setup.fontPoints);
    QApplication::setFont(font);
  }
  if (setup.dark) QApplication::setPalette(darkPalette());
  setUpApplication(application);
  return RUN_ALL_TESTS();
}
