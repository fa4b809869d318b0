#include "widgets/style.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontDatabase>
#include <QGroupBox>
#include <QPaintDevice>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <cmath>

namespace marlowen {

namespace {

// Installed families with Chinese glyphs, most wanted first.
const QStringList& chineseFamilies() {
  static const QStringList families = {
      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("WenQuanYi Zen Hei"),
      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Droid Sans Fallback")};
  return families;
}

// The list of installed families is looked up, not QFontDatabase::hasFamily, which asks fontconfig to
// resolve every name as an alias.
QString firstInstalled(const QStringList& families) {
  const QStringList installed = QFontDatabase::families();
  for (const QString& family : families) {
    if (installed.contains(family, Qt::CaseInsensitive)) return family;
  }
  return QString();
}

// Text on the white inside of a group box is black, or a grey that still stands out from white when
// disabled, whatever the user's palette says about text on the window's colour.
QPalette onWhite(QPalette palette) {
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Window, Qt::white);
    palette.setColor(group, QPalette::WindowText,
                     group == QPalette::Disabled ? QColor(0x6D, 0x6D, 0x6D) : Qt::black);
  }
  return palette;
}

// Draws a one-device-pixel frame along the inside edge of `rect` (logical coordinates of the painter), on the
// device pixels that the rectangle covers most: at a fractional scale the edges of a logical rectangle fall
// between device pixels, and a line drawn there would be lost or blurred.
void drawFrameOnDevicePixels(QPainter* painter, const QRect& rect, const QColor& color) {
  const QRectF device = painter->deviceTransform().mapRect(QRectF(rect));
  const int left = static_cast<int>(std::lround(device.left()));
  const int top = static_cast<int>(std::lround(device.top()));
  const int right = static_cast<int>(std::lround(device.right())) - 1;
  const int bottom = static_cast<int>(std::lround(device.bottom())) - 1;
  if (right < left || bottom < top) return;
  painter->save();
  painter->resetTransform();
  // The painter's own device transform (scale and offset) is undone, so that coordinates are device pixels.
  painter->setWorldTransform(painter->deviceTransform().inverted());
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setBrush(Qt::NoBrush);
  painter->setPen(QPen(color, 1));
  painter->drawRect(left, top, right - left, bottom - top);
  painter->restore();
}

// The colour of a thin frame: between the window's colour and its text's, nearer the window's, so that the
// frame shows on light and dark schemes alike.
QColor frameColor(const QStyleOption* option) {
  const QColor window = option->palette.color(QPalette::Window);
  const QColor text = option->palette.color(QPalette::WindowText);
  const auto mix = [](int a, int b) { return a + (b - a) * 3 / 10; };
  return QColor(mix(window.red(), text.red()), mix(window.green(), text.green()),
                mix(window.blue(), text.blue()));
}

// A list of the window draws its selected row highlighted only while it has the keyboard focus; the row
// stays selected.
bool selectionHidden(const QStyleOption* option, const QWidget* widget) {
  const auto* view = qobject_cast<const QAbstractItemView*>(widget);
  return view && (option->state & QStyle::State_Selected) && !view->hasFocus() &&
         qstyleoption_cast<const QStyleOptionViewItem*>(option) &&
         !view->window()->inherits("QComboBoxPrivateContainer");
}

class ProgramStyle : public QProxyStyle {
 public:
  ProgramStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    // The open list goes below the box rather than over it, so that its height can be bounded.
    if (hint == SH_ComboBox_Popup) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }

  void polish(QWidget* widget) override {
    QProxyStyle::polish(widget);
    // A group box fixes its background: it fixes the colour of the texts that go on it too.
    if (auto* group = qobject_cast<QGroupBox*>(widget)) group->setPalette(onWhite(group->palette()));
  }

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override {
    if (control == CC_GroupBox) {
      if (const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option)) {
        // The whole group box is white, its caption included; the caption is drawn in the box's text colour.
        painter->fillRect(box->rect, Qt::white);
        QStyleOptionGroupBox copy(*box);
        copy.textColor = box->palette.color(
            box->state & State_Enabled ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
        QProxyStyle::drawComplexControl(control, &copy, painter, widget);
        return;
      }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
  }

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    if (element == CE_ItemViewItem && selectionHidden(option, widget)) {
      QStyleOptionViewItem copy(*qstyleoption_cast<const QStyleOptionViewItem*>(option));
      copy.state &= ~State_Selected;
      QProxyStyle::drawControl(element, &copy, painter, widget);
      return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element == PE_PanelItemViewRow && selectionHidden(option, widget)) {
      QStyleOptionViewItem copy(*qstyleoption_cast<const QStyleOptionViewItem*>(option));
      copy.state &= ~State_Selected;
      QProxyStyle::drawPrimitive(element, &copy, painter, widget);
      return;
    }
    switch (element) {
      case PE_FrameGroupBox:
        painter->fillRect(option->rect, Qt::white);
        drawFrameOnDevicePixels(painter, option->rect, QColor(160, 160, 160));
        return;
      case PE_Frame:
        // Frames of the output box and the lists: a thin single line.
        if (widget && widget->inherits("QComboBoxPrivateContainer")) break;
        drawFrameOnDevicePixels(painter, option->rect, frameColor(option));
        return;
      case PE_PanelLineEdit:
        if (const auto* panel = qstyleoption_cast<const QStyleOptionFrame*>(option)) {
          painter->fillRect(panel->rect, panel->palette.brush(QPalette::Base));
          if (panel->lineWidth > 0) drawPrimitive(PE_FrameLineEdit, panel, painter, widget);
          return;
        }
        break;
      case PE_FrameLineEdit: {
        // A thin single line, in the highlight colour while the box has the keyboard focus.
        const bool focus = (option->state & State_HasFocus) && (option->state & State_Enabled);
        drawFrameOnDevicePixels(painter, option->rect,
                                focus ? option->palette.color(QPalette::Highlight) : frameColor(option));
        return;
      }
      default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }
};

// The user's family, at the size the layout is made for, so that every caption fits its control whatever
// size the desktop's font has. A family without Chinese glyphs gives way to one that has them: every caption
// is Chinese, and a font that has them spares the search for a fallback font at every text.
QFont interfaceFont(QFont font) {
  if (!QFontDatabase::writingSystems(font.family()).contains(QFontDatabase::SimplifiedChinese)) {
    const QString family = firstInstalled(chineseFamilies());
    if (!family.isEmpty()) font.setFamilies({family});
  }
  font.setPixelSize(kInterfaceFontPixels);
  return font;
}

// A desktop's theme may set its font again once the program runs (qt6ct does, a moment after start-up, and
// again when the user changes it): each time, the program keeps the family and takes back its size.
class FontKeeper : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* target, QEvent* event) override {
    if (event->type() == QEvent::ApplicationFontChange && target == QCoreApplication::instance()) {
      const QFont font = QApplication::font();
      if (font.pixelSize() != kInterfaceFontPixels) QApplication::setFont(interfaceFont(font));
    }
    return false;
  }
};

}  // namespace

void useProgramLook() {
  QApplication::setStyle(new ProgramStyle);

  // "SimSun", the page tabs' font, and "宋体" are not on Linux desktops: an installed font with Chinese
  // glyphs stands in for them.
  QFont::insertSubstitutions(QStringLiteral("SimSun"), chineseFamilies());
  QFont::insertSubstitutions(QStringLiteral("宋体"), chineseFamilies());

  QApplication::setFont(interfaceFont(QApplication::font()));
  QCoreApplication::instance()->installEventFilter(new FontKeeper(QCoreApplication::instance()));
}

QFont tabCaptionFont() {
  // The family is resolved here rather than left to the substitution, which would search for a fallback.
  QString family = firstInstalled({QStringLiteral("SimSun")});
  if (family.isEmpty()) family = firstInstalled(chineseFamilies());
  QFont font(family.isEmpty() ? QStringLiteral("SimSun") : family);
  font.setPixelSize(15);
  font.setWeight(QFont::Normal);
  return font;
}

}  // namespace marlowen
