#include "widgets/editbox.h"

#include <QtWidgets/private/qlineedit_p.h>

#include <QFont>
#include <QGlyphRun>
#include <QPainter>
#include <QScopedValueRollback>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextOption>
#include <QValidator>
#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "widgets/gbk.h"

namespace {

bool isLineBreak(QChar c) {
  return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

qsizetype firstLineBreak(const QString& text, qsizetype from = 0) {
  for (qsizetype i = from; i < text.size(); ++i) {
    if (isLineBreak(text.at(i))) return i;
  }
  return -1;
}

// Where the line edit puts its line inside its contents rectangle (its own constants, which it does not
// export).
constexpr int kHorizontalMargin = 2;
constexpr int kVerticalMargin = 1;

// Whether a text has characters that are written right to left, or that open a right-to-left run.
bool hasRightToLeft(const QString& text) {
  const QChar* units = text.constData();
  const qsizetype size = text.size();
  for (qsizetype i = 0; i < size; ++i) {
    char32_t c = units[i].unicode();
    if (c < 0x0590) continue;  // Latin, Greek, Cyrillic, Armenian and the controls: none is right to left
    if (QChar::isHighSurrogate(c) && i + 1 < size && units[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(units[i], units[i + 1]);
      ++i;
    }
    switch (QChar::direction(c)) {
      case QChar::DirR:
      case QChar::DirAL:
      case QChar::DirRLE:
      case QChar::DirRLO:
      case QChar::DirRLI:
        return true;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

// The toolkit hands every change of the text (typing, paste, drop, input method) to the validator, which may
// rewrite it. Text that brings line breaks is cut to its first line; a text that starts with line breaks
// gives its first line that is not empty, and one made of line breaks only inserts nothing.
class EditBox::OneLine : public QValidator {
 public:
  explicit OneLine(EditBox* box) : QValidator(box), box_(box) {}

  State validate(QString& input, int& pos) const override {
    if (box_->writing_ || firstLineBreak(input) < 0) return Acceptable;
    const QString& before = box_->before_;
    // What the change inserted lies between the part it kept at the front and the part it kept at the end.
    qsizetype head = 0;
    const qsizetype common = std::min(before.size(), input.size());
    while (head < common && before.at(head) == input.at(head)) ++head;
    qsizetype tail = 0;
    while (tail < common - head && before.at(before.size() - 1 - tail) == input.at(input.size() - 1 - tail))
      ++tail;
    QString inserted = input.mid(head, input.size() - head - tail);
    qsizetype from = 0;
    while (from < inserted.size() && isLineBreak(inserted.at(from))) ++from;
    const qsizetype end = firstLineBreak(inserted, from);
    inserted = inserted.mid(from, end < 0 ? -1 : end - from);
    // Line breaks that were already in the box (written by the program) stay where they are.
    input = input.left(head) + inserted + input.right(tail);
    pos = static_cast<int>(head + inserted.size());
    return Acceptable;
  }

 private:
  EditBox* box_;
};

EditBox::EditBox(QWidget* parent) : QLineEdit(parent) {
  // The toolkit would cut typing at 32767 characters; a box has no length limit.
  setMaxLength(std::numeric_limits<int>::max());
  setValidator(new OneLine(this));
  connect(this, &QLineEdit::textChanged, this, &EditBox::onTextChanged);
}

void EditBox::setBytes(marlowen::TextView text) {
  {
    const QScopedValueRollback writing(writing_, true);
    setText(marlowen::toQString(text));
  }
  written_.assign(text);
  ownsBytes_ = true;
  before_ = QLineEdit::text();
  setCursorPosition(0);
}

marlowen::Text EditBox::bytes() const {
  return ownsBytes_ ? written_ : marlowen::fromQString(text());
}

void EditBox::onTextChanged(const QString& text) {
  if (!writing_) {
    ownsBytes_ = false;
    written_.clear();
  }
  before_ = text;
  direction_.reset();
}

void EditBox::paintEvent(QPaintEvent* event) {
  QLineEditPrivate* d = QLineEditPrivate::get(this);
  // A short text, and whatever makes the box more than a plain line (masks, hidden input, icons in the box,
  // style sheets), keep the toolkit's own painting.
  if (d->control->text().size() < kLongText || echoMode() != Normal || !d->control->inputMask().isEmpty() ||
      d->hasSideWidgets() || style()->inherits("QStyleSheetStyle")) {
    QLineEdit::paintEvent(event);
    return;
  }
  paintLongText();
}

const EditBox::Direction& EditBox::direction() {
  if (!direction_) {
    const QWidgetLineControl& control = *QLineEditPrivate::get(this)->control;
    direction_ = Direction{control.layoutDirection(), hasRightToLeft(control.text())};
  }
  return *direction_;
}

bool EditBox::drawsTheViewOnly() {
  // Text being composed by an input method sits inside the line and shifts its positions.
  if (!QLineEditPrivate::get(this)->control->preeditAreaText().isEmpty()) return false;
  return direction().line == Qt::LeftToRight && !direction().rightToLeftCharacters;
}

// What painting a long text takes from the laid-out line. Each of these walks the line from its start (most
// of a millisecond for a megabyte), so they are kept while the line, the caret and the view stay the same: a
// blink of the caret then walks the line only where the toolkit places the caret.
struct EditBox::LineView {
  // Forgets everything once the line is not the one it was taken from: a new text (held here, so that a new
  // text is a new string), font or width.
  void follow(const QTextLayout& layout, const QFont& boxFont) {
    const QString laidOut = layout.text();
    const qreal laidOutWidth = layout.lineAt(0).naturalTextWidth();
    if (text.isSharedWith(laidOut) && font == boxFont && width == laidOutWidth) return;
    *this = LineView();
    text = laidOut;
    font = boxFont;
    width = laidOutWidth;
  }

  QString text;
  QFont font;
  qreal width = 0;

  std::optional<int> caret;
  qreal caretX = 0;

  // The stretch of the line in view, in pixels from its start, and the characters drawn for it.
  std::optional<std::pair<int, int>> shown;
  int from = 0;
  int to = 0;
  QList<QGlyphRun> runs;
  int inkHeight = 0;

  // The selected characters among them, and where they start and end.
  std::optional<std::pair<int, int>> selected;
  qreal selectedLeft = 0;
  qreal selectedRight = 0;
};

EditBox::~EditBox() = default;

// Paints as the line edit does, with two differences that keep the cost of a paint from growing with the
// length of the text: the line is centred on the height of the characters in view rather than of the whole
// text (the same place unless a character taller than the font is in the text), and only the glyphs in and
// beside the view are drawn. The scroll position is the line edit's own: its mouse handling and caret
// rectangle read it.
void EditBox::paintLongText() {
  QLineEditPrivate& d = *QLineEditPrivate::get(this);
  QWidgetLineControl& control = *d.control;
  QTextLayout& layout = *control.textLayout();
  const QTextLine line = layout.lineAt(0);
  // Left to itself, the layout finds its direction anew for every question put to it (the caret's place, the
  // character under the mouse), reading the text up to its first character that has a direction: to its end
  // for a text of digits. It is told the direction the box has found once (the line edit lays its text out
  // again, with the direction left open, whenever the text or the text being composed changes).
  if (QTextOption option = layout.textOption();
      option.textDirection() == Qt::LayoutDirectionAuto && control.preeditAreaText().isEmpty()) {
    option.setTextDirection(direction().line);
    layout.setTextOption(option);
  }
  // A line that runs left to right is drawn from the glyphs in view, with what that takes kept for the next
  // paint; any other from the whole line, as the line edit draws it.
  const bool viewOnly = drawsTheViewOnly();
  if (!view_) view_ = std::make_unique<LineView>();
  LineView& view = *view_;
  if (viewOnly)
    view.follow(layout, font());
  else
    view = LineView();

  QPainter painter(this);
  QStyleOptionFrame panel;
  initStyleOption(&panel);
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
  const QRect contents =
      style()->subElementRect(QStyle::SE_LineEditContents, &panel, this).marginsRemoved(textMargins());
  painter.setClipRect(contents);

  // Horizontal scrolling: a text that fits is aligned; otherwise the view moves only as far as it must to
  // keep the caret in it, and never shows room after the end of the text.
  const Qt::Alignment alignment = QStyle::visualAlignment(direction().line, QFlag(d.alignment));
  const int viewWidth = contents.width() - 2 * kHorizontalMargin;
  if (view.caret != control.cursor()) {
    view.caret = control.cursor();
    view.caretX = control.cursorToX();
  }
  const int caretX = qRound(view.caretX);
  const int textWidth = qRound(control.naturalTextWidth()) + 1;
  int& scroll = d.hscroll;
  if (textWidth <= viewWidth) {
    const int room = textWidth - viewWidth;
    switch (alignment & Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute) {
      case Qt::AlignRight:
        scroll = room + 1;
        break;
      case Qt::AlignHCenter:
        scroll = room / 2;
        break;
      default:
        scroll = 0;
        break;
    }
  } else if (caretX - scroll >= viewWidth) {
    scroll = caretX - viewWidth + 1;
  } else if (caretX < scroll && scroll < textWidth) {
    scroll = caretX;
  } else if (textWidth - scroll < viewWidth) {
    scroll = textWidth - viewWidth + 1;
  } else {
    scroll = std::max(0, scroll);
  }

  // The characters in view, and a few beside it whose glyphs may reach into it; the line is centred on the
  // height of their ink where it is taller than the font.
  const QFontMetrics metrics = fontMetrics();
  if (const std::pair shown(scroll, scroll + viewWidth); view.shown != shown) {
    view.shown = shown;
    const qreal reach = metrics.height();
    int from = line.xToCursor(shown.first - reach, QTextLine::CursorOnCharacter);
    int to = line.xToCursor(shown.second + reach, QTextLine::CursorOnCharacter);
    if (from > to) std::swap(from, to);
    view.from = layout.previousCursorPosition(from);
    view.to = layout.nextCursorPosition(layout.nextCursorPosition(to));
    view.runs = viewOnly ? layout.glyphRuns(view.from, view.to - view.from) : QList<QGlyphRun>();
    view.inkHeight = metrics.boundingRect(layout.text().mid(view.from, view.to - view.from)).height();
    view.selected.reset();
  }
  const int height = std::max(view.inkHeight, metrics.height());
  switch (alignment & Qt::AlignVertical_Mask) {
    case Qt::AlignBottom:
      d.vscroll = contents.bottom() + 1 - height - kVerticalMargin;
      break;
    case Qt::AlignTop:
      d.vscroll = contents.top() + kVerticalMargin;
      break;
    default:
      d.vscroll = contents.top() + (contents.height() - height + 1) / 2;
      break;
  }
  // The baseline stays where the font's ascent puts it, whatever fallback fonts the line uses.
  const QPoint origin(contents.left() + kHorizontalMargin - scroll,
                      d.vscroll - (control.ascent() - metrics.ascent()));

  const QPalette palette = this->palette();
  const bool selection = control.hasSelectedText();
  if (selection &&
      (control.palette() != palette || control.palette().currentColorGroup() != palette.currentColorGroup()))
    control.setPalette(palette);
  const bool caret = d.cursorVisible && !control.isReadOnly();
  control.setCursorWidth(style()->pixelMetric(QStyle::PM_TextCursorWidth, &panel, this));
  painter.setPen(palette.text().color());

  if (!viewOnly) {
    int flags = QWidgetLineControl::DrawText;
    if (selection) flags |= QWidgetLineControl::DrawSelections;
    if (caret) flags |= QWidgetLineControl::DrawCursor;
    control.draw(&painter, origin, contents, flags);
    return;
  }

  for (const QGlyphRun& run : view.runs) painter.drawGlyphRun(origin, run);

  // The selection as the text layout draws it: a band of the highlight colour on whole pixels, as high as the
  // line, and the glyphs inside it drawn again in the highlighted text colour.
  const int selectedFrom = std::max(control.selectionStart(), view.from);
  const int selectedTo = std::min(control.selectionEnd(), view.to);
  if (selection && selectedFrom < selectedTo) {
    if (const std::pair selected(selectedFrom, selectedTo); view.selected != selected) {
      view.selected = selected;
      view.selectedLeft = line.cursorToX(selectedFrom);
      view.selectedRight = line.cursorToX(selectedTo);
    }
    const QRect band = (line.naturalTextRect().translated(origin) &
                        QRectF(origin.x() + view.selectedLeft, origin.y() + line.y(),
                               view.selectedRight - view.selectedLeft, line.height()))
                           .toAlignedRect();
    painter.save();
    painter.fillRect(band, control.palette().brush(QPalette::Highlight));
    painter.setClipRect(band, Qt::IntersectClip);
    painter.setPen(control.palette().color(QPalette::HighlightedText));
    for (const QGlyphRun& run : view.runs) painter.drawGlyphRun(origin, run);
    painter.restore();
  }
  if (caret) control.draw(&painter, origin, contents, QWidgetLineControl::DrawCursor);
}
