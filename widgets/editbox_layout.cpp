#include "widgets/editbox_layout.h"

#include <QGlyphRun>
#include <QGuiApplication>
#include <QInputMethod>
#include <QPaintEngine>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <array>
#include <cmath>

#include "editor/longtextedit.h"

namespace marlowen {

namespace {

// The toolkit shapes at most this many units as one run.
constexpr qsizetype kRunUnits = 4096;
// A block ends at the first run boundary this many units after its start (or at a tab).
constexpr qsizetype kBlockUnits = 2048;
// How many blocks stay laid out: those in view, and the one being typed into.
constexpr std::size_t kLaidOut = 8;

bool isMark(char32_t c) {
  switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
      return true;
    default:
      return false;
  }
}

// The script of a character, looked up once for ASCII.
QChar::Script scriptOf(char32_t c) {
  static const std::array<QChar::Script, 128> ascii = [] {
    std::array<QChar::Script, 128> table{};
    for (char32_t a = 0; a < 128; ++a) table[a] = QChar::script(a);
    return table;
  }();
  return c < 128 ? ascii[c] : QChar::script(c);
}

// Whether a unit makes the toolkit run its bidirectional algorithm over the line.
bool needsBidi(char16_t u) {
  if (u < 0x590) return false;
  switch (QChar::direction(u)) {
    case QChar::DirR:
    case QChar::DirAN:
    case QChar::DirLRE:
    case QChar::DirLRO:
    case QChar::DirAL:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirPDF:
    case QChar::DirLRI:
    case QChar::DirRLI:
    case QChar::DirFSI:
    case QChar::DirPDI:
      return true;
    default:
      return false;
  }
}

qsizetype countBidi(QStringView text) {
  qsizetype n = 0;
  for (const QChar c : text) n += needsBidi(c.unicode()) ? 1 : 0;
  return n;
}

// The line edit shows control characters, line and paragraph separators and the object replacement
// character as blanks, so that a font without glyphs for them draws no boxes.
QChar shown(QChar c) {
  const char16_t u = c.unicode();
  if ((u < 0x20 && u != u'\t') || u == QChar::LineSeparator || u == QChar::ParagraphSeparator ||
      u == QChar::ObjectReplacementCharacter)
    return QChar(u' ');
  return c;
}

void appendShown(QString& to, QStringView text) {
  const qsizetype at = to.size();
  to.append(text);
  QChar* units = to.data() + at;
  for (qsizetype i = 0; i < text.size(); ++i) units[i] = shown(units[i]);
}

QTextLine layOutLine(QTextLayout& layout, const QFont& font, Qt::LayoutDirection direction) {
  layout.setFont(font);
  QTextOption option = layout.textOption();
  option.setTextDirection(direction);
  option.setFlags(QTextOption::IncludeTrailingSpaces);
  layout.setTextOption(option);
  layout.setCacheEnabled(true);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  layout.endLayout();
  return line;
}

// The caret as the toolkit's text layout draws it, for a place without a character before it.
void drawCaretBar(QPainter* p, qreal x, qreal y, int width, qreal height) {
  const bool toggleAntialiasing =
      !(p->renderHints() & QPainter::Antialiasing) && (p->transform().type() > QTransform::TxTranslate);
  if (toggleAntialiasing) p->setRenderHint(QPainter::Antialiasing);
  const QPainter::CompositionMode mode = p->compositionMode();
  if (p->paintEngine()->hasFeature(QPaintEngine::RasterOpModes))
    p->setCompositionMode(QPainter::RasterOp_NotDestination);
  const QTransform& device = p->deviceTransform();
  const qreal xScale = device.m11();
  if (device.type() != QTransform::TxScale || std::trunc(xScale) == xScale) {
    p->fillRect(QRectF(x, y, qreal(width), height), p->pen().brush());
  } else {
    const QPen pen = p->pen();
    QPen bar(pen.brush(), qRound(width * xScale), Qt::SolidLine, Qt::FlatCap);
    bar.setCosmetic(true);
    const qreal centre = x + qreal(width) / 2;
    p->setPen(bar);
    p->drawLine(QPointF(centre, y), QPointF(centre, y + height));
    p->setPen(pen);
  }
  p->setCompositionMode(mode);
  if (toggleAntialiasing) p->setRenderHint(QPainter::Antialiasing, false);
}

}  // namespace

struct LineLayout::Block {
  qsizetype start = 0;
  qsizetype length = 0;  // units of the box's text
  Fixed width = 0;       // a closing tab not counted; an estimate until measured
  Fixed ascent = 0;
  Fixed descent = 0;
  // How far the ink of its last glyph reaches past its end: the toolkit counts it into the width of a line
  // that ends with the block.
  Fixed overhang = 0;
  quint64 id = 0;                                 // changes with what the block shows
  QChar::Script scriptIn = QChar::Script_Common;  // the script of the run going on before the block
  char32_t leadIn = 0;                            // a character of that run
  bool measured = false;
  bool tab = false;  // the block ends with a tab, whose width depends on where it stands
};

struct LineLayout::Laid {
  quint64 id = 0;
  QTextLayout layout;
  QTextLine line;
  int prefix = 0;  // units laid out before the block's own
  Fixed prefixX = 0;
};

LineLayout::LineLayout(qsizetype measureAllUpTo) : measureAllUpTo_(measureAllUpTo) {
  blocks_.push_back(Block{});
  blocks_.back().id = nextId_++;
}

LineLayout::~LineLayout() = default;

void LineLayout::setText(const QString* text) {
  text_ = text;
  reset();
}

void LineLayout::setFont(const QFont& font) {
  font_ = font;
  // What the font's facts are worth is found when first asked (most boxes never hold a tab); the estimate of
  // a block not measured yet needs no more than the size of the font.
  fontFacts_.reset();
  const qreal pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96 / 72;
  estimate_ = std::max<Fixed>(realToFixed(pixels / 2), 64);
  for (Block& b : blocks_) {
    b.measured = false;
    b.width = b.length * estimate_;
    b.id = nextId_++;
  }
  laid_.clear();
  placesValid_ = false;
  wholeValid_ = false;
  allMeasured_ = false;
}

const LineLayout::FontFacts& LineLayout::fontFacts() {
  if (!fontFacts_) {
    FontFacts facts;
    QTextLayout tab(QStringLiteral("\t"));
    facts.tabDistance = std::max<Fixed>(realToFixed(layOutLine(tab, font_, Qt::LeftToRight).cursorToX(1)), 1);
    QTextLayout empty{QString()};
    const QTextLine line = layOutLine(empty, font_, Qt::LeftToRight);
    facts.emptyAscent = realToFixed(line.ascent());
    facts.emptyDescent = realToFixed(line.descent());
    fontFacts_ = facts;
  }
  return *fontFacts_;
}

qsizetype LineLayout::length() const {
  return (text_ ? text_->size() : 0) + preedit_.size();
}

bool LineLayout::measuresAll() const {
  return length() <= measureAllUpTo_;
}

Qt::LayoutDirection LineLayout::direction() const {
  if (!text_ || text_->isEmpty()) return QGuiApplication::inputMethod()->inputDirection();
  return whole_ && text_->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}

// Cuts [from, to) of the text into blocks at the boundaries of the toolkit's runs: where a script starts
// (the toolkit's rule: characters without a script of their own go with the run before them, or at the start
// of the text with the first script after them; marks stay with what they mark), at a tab (which is a run
// of its own), and 4,096 units after a run's start.
std::vector<LineLayout::Block> LineLayout::cut(qsizetype from, qsizetype to, QChar::Script scriptIn,
                                               char32_t leadIn) {
  std::vector<Block> out;
  const QChar* units = text_->constData();
  QChar::Script script = scriptIn;
  char32_t lead = leadIn;
  Block current;
  current.start = from;
  current.scriptIn = script;
  current.leadIn = lead;
  const auto close = [&](qsizetype at, bool tab) {
    if (at > current.start) {
      current.length = at - current.start;
      current.tab = tab;
      current.width = current.length * estimate_;
      current.id = nextId_++;
      out.push_back(current);
    }
    current = Block{};
    current.start = at;
    current.scriptIn = script;
    current.leadIn = lead;
  };
  qsizetype runStart = from;
  const auto boundary = [&](qsizetype at) {
    runStart = at;
    if (at - current.start >= kBlockUnits) close(at, false);
  };
  for (qsizetype i = from; i < to;) {
    const char16_t u = units[i].unicode();
    if (u == u'\t') {
      if (i > runStart) boundary(i);
      close(i + 1, true);
      runStart = i + 1;
      ++i;
      continue;
    }
    if (i - runStart >= kRunUnits) boundary(i);
    char32_t c = u;
    qsizetype n = 1;
    if (QChar::isHighSurrogate(u) && i + 1 < to && units[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(u, units[i + 1].unicode());
      n = 2;
    }
    const QChar::Script s = scriptOf(c);
    if (s != script && s > QChar::Script_Common) {
      if (script <= QChar::Script_Common) {
        script = s;
        lead = c;
      } else if (!isMark(c)) {
        boundary(i);
        script = s;
        lead = c;
      }
    }
    // The toolkit counts a run's length in units: its end can fall between the two halves of a pair.
    if (n == 2 && i + 1 - runStart >= kRunUnits) boundary(i + 1);
    i += n;
  }
  close(to, false);
  return out;
}

void LineLayout::reset() {
  blocks_.clear();
  laid_.clear();
  preeditAt_ = -1;
  preedit_.clear();
  preeditFormats_.clear();
  const qsizetype size = text_ ? text_->size() : 0;
  if (size > 0) blocks_ = cut(0, size, QChar::Script_Common, 0);
  if (blocks_.empty()) {
    blocks_.push_back(Block{});
    blocks_.back().id = nextId_++;
  }
  bidiUnits_ = text_ ? countBidi(*text_) : 0;
  firstReal_ = -1;
  findFirstReal(0);
  whole_ = bidiUnits_ > 0;
  placesValid_ = false;
  wholeValid_ = false;
  allMeasured_ = false;
}

void LineLayout::findFirstReal(qsizetype from, qsizetype to) {
  firstReal_ = -1;
  if (!text_) return;
  const QChar* units = text_->constData();
  const qsizetype size = text_->size();
  const qsizetype end = to < 0 ? size : std::min(to, size);
  for (qsizetype i = from; i < end; ++i) {
    char32_t c = units[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < size && units[i + 1].isLowSurrogate())
      c = QChar::surrogateToUcs4(units[i].unicode(), units[i + 1].unicode());
    if (scriptOf(c) > QChar::Script_Common) {
      firstReal_ = i;
      return;
    }
    if (c > 0xFFFF) ++i;
  }
}

std::size_t LineLayout::blockAt(qsizetype textPos) const {
  const auto it = std::upper_bound(blocks_.begin(), blocks_.end(), textPos,
                                   [](qsizetype pos, const Block& b) { return pos < b.start; });
  return it == blocks_.begin() ? 0 : static_cast<std::size_t>(it - blocks_.begin()) - 1;
}

void LineLayout::forget(quint64 id) {
  laid_.erase(std::remove_if(laid_.begin(), laid_.end(), [id](const auto& l) { return l->id == id; }),
              laid_.end());
}

void LineLayout::replaced(qsizetype from, const QString& removed, qsizetype added) {
  const qsizetype delta = added - removed.size();
  bidiUnits_ += countBidi(QStringView(*text_).mid(from, added)) - countBidi(removed);
  whole_ = bidiUnits_ > 0 || countBidi(preedit_) > 0;
  wholeValid_ = false;
  placesValid_ = false;
  allMeasured_ = false;

  // The first character with a script: found again only when it went or something came before it. A text
  // that had none can have one only among the characters that came.
  if (firstReal_ < 0) {
    findFirstReal(from, from + added);
  } else if (from <= firstReal_) {
    if (firstReal_ >= from + removed.size()) {
      const qsizetype after = firstReal_ + delta;
      findFirstReal(from);
      if (firstReal_ < 0 || firstReal_ > after) firstReal_ = after;
    } else {
      findFirstReal(from);
    }
  }

  // The blocks that held the character before the change and the characters removed are cut again.
  const qsizetype oldSize = text_->size() - delta;
  const std::size_t first = blockAt(std::max<qsizetype>(from - 1, 0));
  const std::size_t last =
      removed.isEmpty() ? first : std::max(first, blockAt(std::min(from + removed.size(), oldSize) - 1));
  const qsizetype start = blocks_[first].start;
  const qsizetype end = blocks_[last].start + blocks_[last].length + delta;
  for (std::size_t k = last + 1; k < blocks_.size(); ++k) blocks_[k].start += delta;
  for (std::size_t k = first; k <= last; ++k) forget(blocks_[k].id);
  std::vector<Block> fresh = cut(start, end, blocks_[first].scriptIn, blocks_[first].leadIn);
  blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(first),
                blocks_.begin() + static_cast<std::ptrdiff_t>(last) + 1);
  blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(first), fresh.begin(), fresh.end());
  if (blocks_.empty()) {
    blocks_.push_back(Block{});
    blocks_.back().id = nextId_++;
  }
}

void LineLayout::setPreedit(qsizetype at, const QString& text,
                            const QList<QTextLayout::FormatRange>& formats) {
  if (preeditAt_ >= 0) {
    Block& b = blocks_[preeditBlock()];
    forget(b.id);
    b.id = nextId_++;
    b.measured = false;
    b.width = b.length * estimate_;
  }
  preeditAt_ = text.isEmpty() ? -1 : at;
  preedit_ = text;
  preeditFormats_ = text.isEmpty() ? QList<QTextLayout::FormatRange>() : formats;
  if (preeditAt_ >= 0) {
    Block& b = blocks_[preeditBlock()];
    forget(b.id);
    b.id = nextId_++;
    b.measured = false;
    b.width = (b.length + preedit_.size()) * estimate_;
  }
  whole_ = bidiUnits_ > 0 || countBidi(preedit_) > 0;
  wholeValid_ = false;
  placesValid_ = false;
  allMeasured_ = false;
}

std::size_t LineLayout::preeditBlock() const {
  return preeditAt_ >= text_->size() ? blocks_.size() - 1 : blockAt(preeditAt_);
}

qsizetype LineLayout::shownLength(std::size_t k) const {
  return blocks_[k].length + (preeditAt_ >= 0 && k == preeditBlock() ? preedit_.size() : 0);
}

qsizetype LineLayout::shownStart(std::size_t k) const {
  return blocks_[k].start + (preeditAt_ >= 0 && k > preeditBlock() ? preedit_.size() : 0);
}

std::pair<std::size_t, qsizetype> LineLayout::locate(qsizetype pos) const {
  if (preeditAt_ < 0 || pos < preeditAt_) {
    const std::size_t k = blockAt(pos);
    return {k, pos - blocks_[k].start};
  }
  const std::size_t kp = preeditBlock();
  if (pos <= preeditAt_ + preedit_.size()) return {kp, pos - blocks_[kp].start};
  const qsizetype t = pos - preedit_.size();
  const std::size_t k = blockAt(t);
  return {k, t - blocks_[k].start + (k == kp ? preedit_.size() : 0)};
}

// The shown character at a position of the shown text.
QChar LineLayout::shownAt(qsizetype pos) const {
  if (preeditAt_ >= 0 && pos >= preeditAt_) {
    if (pos < preeditAt_ + preedit_.size()) return preedit_.at(pos - preeditAt_);
    pos -= preedit_.size();
  }
  return shown(text_->at(pos));
}

QString LineLayout::shownText(qsizetype from, qsizetype to) const {
  from = std::clamp<qsizetype>(from, 0, length());
  to = std::clamp<qsizetype>(to, from, length());
  QString out;
  out.reserve(to - from);
  if (preeditAt_ < 0) {
    appendShown(out, QStringView(*text_).mid(from, to - from));
    return out;
  }
  const qsizetype p = preeditAt_;
  const qsizetype l = preedit_.size();
  const auto textPart = [&](qsizetype a, qsizetype b) {
    if (b > a) appendShown(out, QStringView(*text_).mid(a, b - a));
  };
  textPart(std::min(from, p), std::min(to, p));
  if (to > p && from < p + l)
    out.append(QStringView(preedit_).mid(std::max(from, p) - p, std::min(to, p + l) - std::max(from, p)));
  if (to > p + l) textPart(std::max(from, p + l) - l, to - l);
  return out;
}

// Where a block has to be laid out after a character of the run it is in: when its first character would
// not give it the run's script on its own (a character without a script, a mark of another script).
char32_t LineLayout::leadOf(std::size_t k) const {
  const Block& b = blocks_[k];
  if (b.length == 0) return 0;
  if (b.scriptIn <= QChar::Script_Common) {
    // No script before the block: its first characters take the script of the first character with one.
    if (firstReal_ < b.start + b.length) return 0;
    const QChar first = text_->at(firstReal_);
    if (first.isHighSurrogate() && firstReal_ + 1 < text_->size() &&
        text_->at(firstReal_ + 1).isLowSurrogate())
      return QChar::surrogateToUcs4(first, text_->at(firstReal_ + 1));
    return first.unicode();
  }
  const QChar* units = text_->constData() + b.start;
  char32_t c = units[0].unicode();
  if (QChar::isHighSurrogate(c) && b.length > 1 && units[1].isLowSurrogate())
    c = QChar::surrogateToUcs4(units[0], units[1]);
  const QChar::Script s = scriptOf(c);
  if (s == b.scriptIn || (s > QChar::Script_Common && !isMark(c))) return 0;
  return b.leadIn;
}

LineLayout::Laid& LineLayout::laid(std::size_t k) {
  Block& b = blocks_[k];
  for (std::size_t i = 0; i < laid_.size(); ++i) {
    if (laid_[i]->id == b.id) {
      if (i > 0)
        std::rotate(laid_.begin(), laid_.begin() + static_cast<std::ptrdiff_t>(i),
                    laid_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return *laid_.front();
    }
  }
  auto l = std::make_unique<Laid>();
  l->id = b.id;
  QString s;
  s.reserve(b.length + preedit_.size() + 3);
  if (const char32_t lead = leadOf(k)) {
    if (QChar::requiresSurrogates(lead)) {
      s.append(QChar(QChar::highSurrogate(lead)));
      s.append(QChar(QChar::lowSurrogate(lead)));
    } else {
      s.append(QChar(static_cast<char16_t>(lead)));
    }
    s.append(u'\t');
  }
  l->prefix = static_cast<int>(s.size());
  appendShown(s, QStringView(*text_).mid(b.start, b.length));
  const bool withPreedit = preeditAt_ >= 0 && k == preeditBlock();
  if (withPreedit) {
    s.insert(l->prefix + (preeditAt_ - b.start), preedit_);
    QList<QTextLayout::FormatRange> formats = preeditFormats_;
    for (QTextLayout::FormatRange& f : formats) f.start += l->prefix - static_cast<int>(b.start);
    l->layout.setFormats(formats);
  }
  l->layout.setText(s);
  l->line = layOutLine(l->layout, font_, Qt::LeftToRight);
  l->prefixX = realToFixed(l->line.cursorToX(l->prefix));
  const qsizetype shownLen = b.length + (withPreedit ? preedit_.size() : 0);
  // A closing tab is as wide as its place in the line makes it: it is left out here.
  const int end = l->prefix + static_cast<int>(shownLen) - (b.tab ? 1 : 0);
  const Fixed width = realToFixed(l->line.cursorToX(end)) - l->prefixX;
  const Fixed ascent = realToFixed(l->line.ascent());
  const Fixed descent = realToFixed(l->line.descent());
  if (!b.measured || b.width != width || b.ascent != ascent || b.descent != descent) placesValid_ = false;
  b.width = width;
  b.overhang = b.tab ? 0 : std::max<Fixed>(0, realToFixed(l->line.naturalTextWidth()) - l->prefixX - width);
  b.ascent = ascent;
  b.descent = descent;
  b.measured = true;
  laid_.insert(laid_.begin(), std::move(l));
  if (laid_.size() > kLaidOut) laid_.pop_back();
  return *laid_.front();
}

void LineLayout::measureAllIfSmall() {
  if (allMeasured_ || whole_ || !measuresAll()) return;
  allMeasured_ = true;
  // Each laid out and soon let go again: only its width stays.
  for (std::size_t k = 0; k < blocks_.size(); ++k)
    if (!blocks_[k].measured) laid(k);
}

Fixed LineLayout::tabAdvance(Fixed at) {
  const Fixed distance = fontFacts().tabDistance;
  return (at / distance + 1) * distance - at;
}

void LineLayout::updatePlaces() {
  if (placesValid_) return;
  places_.resize(blocks_.size() + 1);
  Fixed x = 0;
  // The line's ascent and descent: the largest of the blocks measured that show something.
  std::optional<Fixed> ascent;
  std::optional<Fixed> descent;
  for (std::size_t k = 0; k < blocks_.size(); ++k) {
    places_[k] = x;
    x += blocks_[k].width;
    if (blocks_[k].tab) x += tabAdvance(x);
    if (blocks_[k].measured && shownLength(k) > 0) {
      ascent = std::max(ascent.value_or(blocks_[k].ascent), blocks_[k].ascent);
      descent = std::max(descent.value_or(blocks_[k].descent), blocks_[k].descent);
    }
  }
  places_[blocks_.size()] = x;
  ascent_ = ascent;
  descent_ = descent;
  placesValid_ = true;
}

QTextLayout& LineLayout::wholeLayout() {
  if (!wholeLayout_ || !wholeValid_) {
    wholeLayout_ = std::make_unique<QTextLayout>();
    QString s;
    appendShown(s, *text_);
    wholeLayout_->setText(s);
    if (preeditAt_ >= 0) {
      wholeLayout_->setPreeditArea(static_cast<int>(preeditAt_), preedit_);
      wholeLayout_->setFormats(preeditFormats_);
    }
    layOutLine(*wholeLayout_, font_, Qt::LayoutDirectionAuto);
    wholeValid_ = true;
  }
  return *wholeLayout_;
}

Fixed LineLayout::x(qsizetype pos) {
  pos = std::clamp<qsizetype>(pos, 0, length());
  if (whole_) return realToFixed(wholeLayout().lineAt(0).cursorToX(static_cast<int>(pos)));
  measureAllIfSmall();
  const auto [k, offset] = locate(pos);
  if (offset == 0) {
    updatePlaces();
    return places_[k];
  }
  if (offset >= shownLength(k)) {
    if (!blocks_[k].measured) laid(k);
    updatePlaces();
    return places_[k + 1];
  }
  Laid& l = laid(k);
  updatePlaces();
  return places_[k] + realToFixed(l.line.cursorToX(l.prefix + static_cast<int>(offset))) - l.prefixX;
}

Fixed LineLayout::width() {
  if (whole_) return realToFixed(wholeLayout().lineAt(0).naturalTextWidth());
  measureAllIfSmall();
  updatePlaces();
  return places_.back() + blocks_.back().overhang;
}

Fixed LineLayout::ascent() {
  if (whole_) return realToFixed(wholeLayout().lineAt(0).ascent());
  measureAllIfSmall();
  updatePlaces();
  return ascent_ ? *ascent_ : fontFacts().emptyAscent;
}

Fixed LineLayout::descent() {
  if (whole_) return realToFixed(wholeLayout().lineAt(0).descent());
  measureAllIfSmall();
  updatePlaces();
  return descent_ ? *descent_ : fontFacts().emptyDescent;
}

int LineLayout::height() {
  if (whole_) return qRound(wholeLayout().lineAt(0).height());
  // QTextLine::height: ascent and descent, rounded up to a whole pixel.
  const Fixed h = ascent() + descent();
  return static_cast<int>((h + 63) / 64);
}

std::size_t LineLayout::blockAtX(Fixed x) {
  updatePlaces();
  // The first block whose end is at or after x: a place on a boundary belongs to the block before it.
  const auto it = std::lower_bound(places_.begin() + 1, places_.end(), x);
  const std::size_t k = static_cast<std::size_t>(it - places_.begin()) - 1;
  return std::min(k, blocks_.size() - 1);
}

qsizetype LineLayout::positionAt(Fixed x, QTextLine::CursorPosition mode) {
  if (whole_) return wholeLayout().lineAt(0).xToCursor(fixedToReal(x), mode);
  measureAllIfSmall();
  if (x <= 0) return 0;
  std::size_t k = blockAtX(x);
  // A block measured now moves the places after it: look again.
  for (int i = 0; i < 4 && !blocks_[k].measured; ++i) {
    laid(k);
    k = blockAtX(x);
  }
  updatePlaces();
  if (x >= places_.back()) return length();
  const Block& b = blocks_[k];
  const qsizetype start = shownStart(k);
  const qsizetype len = shownLength(k);
  if (b.tab && x > places_[k] + b.width) {
    // In the closing tab: its nearer edge, or the tab itself.
    const qsizetype tab = start + len - 1;
    if (mode == QTextLine::CursorOnCharacter) return tab;
    const Fixed left = places_[k] + b.width;
    const Fixed tabWidth = places_[k + 1] - left;
    return (x - left) < tabWidth / 2 ? tab : tab + 1;
  }
  Laid& l = laid(k);
  qsizetype p = l.line.xToCursor(fixedToReal(x - places_[k] + l.prefixX), mode) - l.prefix;
  p = std::clamp<qsizetype>(p, 0, len);
  // A run boundary of the toolkit can fall inside a surrogate pair; the caret does not.
  if (p > 0 && p < len && shownAt(start + p).isLowSurrogate() && shownAt(start + p - 1).isHighSurrogate())
    --p;
  // Where a mark opens one of the toolkit's runs, its answer can lie thousands of characters away: then the
  // nearest place between characters (or the character under x) is looked for among the places.
  const Fixed reach = 4 * (ascent() + descent());
  if (std::abs(this->x(start + p) - x) <= reach) return start + p;
  qsizetype low = start;
  qsizetype high = start + len;
  while (high - low > 1) {
    const qsizetype middle = low + (high - low) / 2;
    (this->x(middle) <= x ? low : high) = middle;
  }
  low = std::max<qsizetype>(
      start, previousCursorPosition(std::min(low + 1, start + len), QTextLayout::SkipCharacters));
  high = nextCursorPosition(low, QTextLayout::SkipCharacters);
  if (mode == QTextLine::CursorOnCharacter) return low;
  return x - this->x(low) <= this->x(high) - x ? low : high;
}

void LineLayout::measureAround(qsizetype pos, Fixed before, Fixed after) {
  if (whole_ || measuresAll()) return;
  pos = std::clamp<qsizetype>(pos, 0, length());
  const std::size_t k0 = locate(pos).first;
  Fixed covered = 0;
  for (std::size_t k = k0 + 1; k-- > 0 && covered <= before;) {
    if (!blocks_[k].measured) laid(k);
    if (k != k0) covered += blocks_[k].width;
  }
  covered = 0;
  for (std::size_t k = k0; k < blocks_.size() && covered <= after; ++k) {
    if (!blocks_[k].measured) laid(k);
    covered += blocks_[k].width;
  }
}

qsizetype LineLayout::anchorAt(Fixed x) {
  return shownStart(blockAtX(x));
}

qsizetype LineLayout::nextCursorPosition(qsizetype pos, QTextLayout::CursorMode mode) {
  if (whole_) return wholeLayout().nextCursorPosition(static_cast<int>(pos), mode);
  const qsizetype len = length();
  if (pos < 0 || pos >= len) return pos;
  if (mode == QTextLayout::SkipWords) {
    if (isWordSeparator(shownAt(pos))) {
      ++pos;
      while (pos < len && isWordSeparator(shownAt(pos))) ++pos;
    } else {
      while (pos < len && !shownAt(pos).isSpace() && !isWordSeparator(shownAt(pos))) ++pos;
    }
    while (pos < len && shownAt(pos).isSpace()) ++pos;
    return pos;
  }
  // Grapheme boundaries, found in a stretch of text around the position.
  for (qsizetype reach = 64;; reach *= 4) {
    const qsizetype from = std::max<qsizetype>(0, pos - reach);
    const qsizetype to = std::min(len, pos + reach);
    const QString window = shownText(from, to);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
    finder.setPosition(pos - from);
    const qsizetype next = finder.toNextBoundary();
    if (next >= 0 && (from + next < to || to == len)) return from + next;
    if (from == 0 && to == len) return len;
  }
}

qsizetype LineLayout::previousCursorPosition(qsizetype pos, QTextLayout::CursorMode mode) {
  if (whole_) return wholeLayout().previousCursorPosition(static_cast<int>(pos), mode);
  const qsizetype len = length();
  if (pos <= 0 || pos > len) return pos;
  if (mode == QTextLayout::SkipWords) {
    while (pos > 0 && shownAt(pos - 1).isSpace()) --pos;
    if (pos > 0 && isWordSeparator(shownAt(pos - 1))) {
      --pos;
      while (pos > 0 && isWordSeparator(shownAt(pos - 1))) --pos;
    } else {
      while (pos > 0 && !shownAt(pos - 1).isSpace() && !isWordSeparator(shownAt(pos - 1))) --pos;
    }
    return pos;
  }
  for (qsizetype reach = 64;; reach *= 4) {
    const qsizetype from = std::max<qsizetype>(0, pos - reach);
    const qsizetype to = std::min(len, pos + reach);
    const QString window = shownText(from, to);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
    finder.setPosition(pos - from);
    const qsizetype previous = finder.toPreviousBoundary();
    if (previous > 0 || (previous == 0 && from == 0)) return from + previous;
    if (from == 0) return 0;
  }
}

void LineLayout::draw(QPainter* painter, QPointF origin, Fixed from, Fixed to, qsizetype selectionStart,
                      qsizetype selectionEnd, const QPalette& palette, const QRect& clip) {
  if (whole_) {
    QList<QTextLayout::FormatRange> selections;
    if (selectionStart < selectionEnd) {
      QTextLayout::FormatRange o;
      o.start = static_cast<int>(selectionStart);
      o.length = static_cast<int>(selectionEnd - selectionStart);
      o.format.setBackground(palette.brush(QPalette::Highlight));
      o.format.setForeground(palette.brush(QPalette::HighlightedText));
      selections.append(o);
    }
    wholeLayout().draw(painter, origin, selections, clip);
    return;
  }
  measureAllIfSmall();
  const Fixed lineAscent = ascent();
  const std::size_t k0 = blockAtX(std::max<Fixed>(from, 0));
  const std::size_t k1 = blockAtX(std::max<Fixed>(to, 0));
  updatePlaces();
  // The glyphs of the characters between the two places, each block's at its place in the line and on
  // the line's baseline.
  struct Runs {
    QPointF at;
    QList<QGlyphRun> runs;
  };
  std::vector<Runs> shownRuns;
  qsizetype firstShown = -1;
  qsizetype lastShown = -1;
  for (std::size_t k = k0; k <= k1 && k < blocks_.size(); ++k) {
    Laid& l = laid(k);
    updatePlaces();
    const qsizetype len = shownLength(k);
    if (len == 0) continue;
    const Fixed left = std::max<Fixed>(from - places_[k], 0) + l.prefixX;
    const Fixed right = std::min<Fixed>(to - places_[k], blocks_[k].width) + l.prefixX;
    int a = l.line.xToCursor(fixedToReal(left), QTextLine::CursorOnCharacter);
    int b = l.line.xToCursor(fixedToReal(right), QTextLine::CursorOnCharacter);
    if (a > b) std::swap(a, b);
    a = std::max(l.layout.previousCursorPosition(a), l.prefix);
    b = std::min(l.layout.nextCursorPosition(l.layout.nextCursorPosition(b)),
                 l.prefix + static_cast<int>(len));
    if (b <= a) continue;
    const QPointF at =
        origin + QPointF(fixedToReal(places_[k] - l.prefixX), fixedToReal(lineAscent - blocks_[k].ascent));
    if (preeditAt_ >= 0 && k == preeditBlock()) {
      // Text being composed carries the input method's formats, which the layout draws: the characters
      // before the block's own are drawn in no colour.
      QList<QTextLayout::FormatRange> selections;
      if (l.prefix > 0) {
        QTextLayout::FormatRange hidden;
        hidden.start = 0;
        hidden.length = l.prefix;
        hidden.format.setForeground(QColor(Qt::transparent));
        selections.append(hidden);
      }
      const qsizetype start = shownStart(k);
      const qsizetype selFrom = std::max(selectionStart, start);
      const qsizetype selTo = std::min(selectionEnd, start + len);
      if (selFrom < selTo) {
        QTextLayout::FormatRange o;
        o.start = l.prefix + static_cast<int>(selFrom - start);
        o.length = static_cast<int>(selTo - selFrom);
        o.format.setBackground(palette.brush(QPalette::Highlight));
        o.format.setForeground(palette.brush(QPalette::HighlightedText));
        selections.append(o);
      }
      l.layout.draw(painter, at, selections, clip);
      continue;
    }
    Runs r{at, l.layout.glyphRuns(a, b - a)};
    for (const QGlyphRun& run : r.runs) painter->drawGlyphRun(r.at, run);
    if (firstShown < 0) firstShown = shownStart(k) + a - l.prefix;
    lastShown = shownStart(k) + b - l.prefix;
    shownRuns.push_back(std::move(r));
  }

  // The selection as the text layout draws it: a band of the highlight colour on whole pixels, as high as
  // the line, and the glyphs inside it drawn again in the highlighted text colour.
  const qsizetype selFrom = std::max(selectionStart, firstShown);
  const qsizetype selTo = std::min(selectionEnd, lastShown);
  if (firstShown < 0 || selFrom >= selTo) return;
  const qreal selLeft = fixedToReal(x(selFrom));
  const qreal selRight = fixedToReal(x(selTo));
  const qreal lineHeight = fixedToReal(lineAscent + descent());
  const QRect band = (QRectF(origin.x(), origin.y(), fixedToReal(width()), lineHeight) &
                      QRectF(origin.x() + selLeft, origin.y(), selRight - selLeft, height()))
                         .toAlignedRect();
  painter->save();
  painter->fillRect(band, palette.brush(QPalette::Highlight));
  painter->setClipRect(band, Qt::IntersectClip);
  painter->setPen(palette.color(QPalette::HighlightedText));
  for (const Runs& r : shownRuns)
    for (const QGlyphRun& run : r.runs) painter->drawGlyphRun(r.at, run);
  painter->restore();
}

void LineLayout::drawCursor(QPainter* painter, QPointF origin, qsizetype pos, int width) {
  if (whole_) {
    wholeLayout().drawCursor(painter, origin, static_cast<int>(pos), width);
    return;
  }
  measureAllIfSmall();
  pos = std::clamp<qsizetype>(pos, 0, length());
  const Fixed lineAscent = ascent();
  const qreal place = fixedToReal(x(pos));
  if (pos == 0) {
    // No character before it: as high as the line.
    drawCaretBar(painter, origin.x() + place, origin.y(), width, fixedToReal(lineAscent + descent()));
    return;
  }
  // The text layout takes the height of the caret from the run of the character before it.
  const auto [k, offset] = locate(pos - 1);
  Laid& l = laid(k);
  const int local = l.prefix + static_cast<int>(offset) + 1;
  const qreal at = place - l.line.cursorToX(local);
  l.layout.drawCursor(painter,
                      QPointF(origin.x() + at, origin.y() + fixedToReal(lineAscent - blocks_[k].ascent)),
                      local, width);
}

}  // namespace marlowen
