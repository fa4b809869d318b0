// Where the characters of a one-line edit box stand, and drawing the ones in view.
//
// The toolkit's line edit shapes its whole line on every change and keeps the glyphs of all of it: for a
// value of 50 MB that is gigabytes and seconds a key. Here the line is cut into blocks of a few thousand
// characters, each laid out on its own when it is needed and forgotten again; a block keeps its width only.
// The toolkit itself shapes a line in runs of one script and at most 4,096 characters, each run without
// regard to its neighbours; the blocks are cut where those runs begin, and a block that starts in the
// middle of a run is laid out after a character of that run's script and a tab, so that the toolkit gives
// its characters the script it gives them in the whole line. A block's glyphs, widths and places are then
// the ones the whole line has, to the 64th of a pixel.
//
// Up to kMeasureAll characters every block is measured before anything is placed, so that the places are
// the line edit's exactly. Beyond that, blocks far from what is shown keep an estimate until they are
// needed: the places of the characters in view are exact among themselves, the line as a whole may stand
// a fraction of a pixel from where the line edit would put it.
//
// After an edit only the blocks it touched are cut and measured again; the line edit would cut the rest of
// the run anew, which can differ in the kerning of two characters every 4,096.
//
// A line with right-to-left characters (or the controls that embed or override a direction) is laid out
// whole, as the line edit does, since the direction of one character can depend on characters far away.
//
// Lengths along the line are in 64ths of a pixel (Fixed), the toolkit's own unit for text; positions count
// UTF-16 units of the shown text: the box's text, with the text being composed by an input method put in.
#pragma once

#include <QFont>
#include <QList>
#include <QPalette>
#include <QString>
#include <QTextLayout>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace marlowen {

using Fixed = qint64;
inline qreal fixedToReal(Fixed f) {
  return static_cast<qreal>(f) / 64;
}
inline Fixed realToFixed(qreal r) {
  return qRound64(r * 64);
}

class LineLayout {
 public:
  // Texts up to this many units have every block measured.
  static constexpr qsizetype kMeasureAll = qsizetype{1} << 21;

  // `measureAllUpTo` other than kMeasureAll is for tests, which try the estimates on short texts.
  explicit LineLayout(qsizetype measureAllUpTo = kMeasureAll);
  ~LineLayout();
  LineLayout(const LineLayout&) = delete;
  LineLayout& operator=(const LineLayout&) = delete;

  // The text laid out, which the box keeps; it must tell every change with replaced().
  void setText(const QString* text);
  // The whole text is new.
  void reset();
  // `removed` went out at `from`, then `added` units came in there.
  void replaced(qsizetype from, const QString& removed, qsizetype added);
  void setFont(const QFont& font);
  // Text being composed, shown at `at` of the box's text; an empty text ends the composing.
  void setPreedit(qsizetype at, const QString& text, const QList<QTextLayout::FormatRange>& formats);

  // The length of the shown text.
  qsizetype length() const;
  // Whether the line is laid out whole (it has right-to-left characters).
  bool isWhole() const { return whole_; }
  bool measuresAll() const;
  // The line's direction: right to left when its first character with a direction has that direction.
  Qt::LayoutDirection direction() const;

  Fixed x(qsizetype pos);
  // The position nearest to x (between characters), or of the character under x.
  qsizetype positionAt(Fixed x, QTextLine::CursorPosition mode);
  Fixed width();
  Fixed ascent();
  Fixed descent();
  // The line's height as the toolkit gives it: ascent and descent, rounded up to whole pixels.
  int height();

  // Cursor positions as the toolkit's text layout gives them (characters, words).
  qsizetype nextCursorPosition(qsizetype pos, QTextLayout::CursorMode mode);
  qsizetype previousCursorPosition(qsizetype pos, QTextLayout::CursorMode mode);

  // Makes the places from `before` (Fixed) before `pos` to `after` after it exact among themselves.
  void measureAround(qsizetype pos, Fixed before, Fixed after);
  // A place inside the block that holds `x`, that stays put while other blocks are measured.
  qsizetype anchorAt(Fixed x);

  // The shown text between two positions, with the characters the line shows as blanks made blanks.
  QString shownText(qsizetype from, qsizetype to) const;

  // Draws the glyphs between two places (Fixed, line coordinates) with the line's origin (the place of its
  // start, the top of the line) at `origin`, the selected characters on the highlight.
  void draw(QPainter* painter, QPointF origin, Fixed from, Fixed to, qsizetype selectionStart,
            qsizetype selectionEnd, const QPalette& palette, const QRect& clip);
  // Draws the caret before `pos` as the toolkit's text layout draws it.
  void drawCursor(QPainter* painter, QPointF origin, qsizetype pos, int width);

 private:
  struct Block;
  struct Laid;

  std::vector<Block> cut(qsizetype from, qsizetype to, QChar::Script scriptIn, char32_t leadIn);
  // The first character with a script of its own from `from` on, up to `to` (the end when negative).
  void findFirstReal(qsizetype from, qsizetype to = -1);
  std::size_t blockAt(qsizetype textPos) const;
  std::size_t blockAtX(Fixed x);
  std::size_t preeditBlock() const;
  // The length and start of a block in the shown text.
  qsizetype shownLength(std::size_t block) const;
  qsizetype shownStart(std::size_t block) const;
  // The block and the offset in its shown text of a position of the shown text.
  std::pair<std::size_t, qsizetype> locate(qsizetype pos) const;
  QChar shownAt(qsizetype pos) const;
  char32_t leadOf(std::size_t block) const;
  // The block laid out, measured on the way.
  Laid& laid(std::size_t block);
  void forget(quint64 id);
  void measureAllIfSmall();
  void updatePlaces();
  Fixed tabAdvance(Fixed at);
  struct FontFacts {
    Fixed tabDistance = 80 * 64;
    Fixed emptyAscent = 0;
    Fixed emptyDescent = 0;
  };
  const FontFacts& fontFacts();
  QTextLayout& wholeLayout();

  qsizetype measureAllUpTo_;
  bool allMeasured_ = false;
  const QString* text_ = nullptr;
  QFont font_;
  std::optional<FontFacts> fontFacts_;
  Fixed estimate_ = 6 * 64;  // per unit, for a block not measured yet

  std::vector<Block> blocks_;
  std::vector<Fixed> places_;    // where each block starts, and the end of the line
  std::optional<Fixed> ascent_;  // of the line, with places_; none before a block that shows is measured
  std::optional<Fixed> descent_;
  bool placesValid_ = false;
  quint64 nextId_ = 1;
  qsizetype bidiUnits_ = 0;   // units that make the toolkit run its bidirectional algorithm
  qsizetype firstReal_ = -1;  // the first character that has a script of its own
  bool whole_ = false;
  std::unique_ptr<QTextLayout> wholeLayout_;
  bool wholeValid_ = false;

  qsizetype preeditAt_ = -1;
  QString preedit_;
  QList<QTextLayout::FormatRange> preeditFormats_;

  std::vector<std::unique_ptr<Laid>> laid_;  // the blocks laid out last, most recent first
};

}  // namespace marlowen
