#include "editor/document.h"

#include <QTextBlockFormat>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <array>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace marlowen {

namespace {

// The character-format property that marks a block separator as a join.
constexpr int kContinues = QTextFormat::UserProperty + 0x4D4C;

// Text around a place where a chunk may end: enough for the line-breaking rules to decide there.
constexpr int kContextBefore = 64;
constexpr int kLookAhead = 16;
// Break opportunities are looked for this many characters at a time, backwards from the chunk's limit.
constexpr int kSearchStep = 128;

// The next character from `from` on that text written into the document needs looked at: a control
// character up to CR, or a Unicode line or paragraph separator. Eight at a time where the processor can.
qsizetype nextSpecial(const char16_t* chars, qsizetype from, qsizetype size) {
  qsizetype i = from;
#if defined(__SSE2__)
  const __m128i lastControl = _mm_set1_epi16(u'\r');
  const __m128i separatorBits = _mm_set1_epi16(static_cast<short>(0xFFFE));
  const __m128i separators = _mm_set1_epi16(static_cast<short>(QChar::LineSeparator));
  for (; i + 8 <= size; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + i));
    const __m128i control = _mm_cmpeq_epi16(_mm_subs_epu16(v, lastControl), _mm_setzero_si128());
    const __m128i separator = _mm_cmpeq_epi16(_mm_and_si128(v, separatorBits), separators);
    const int hits = _mm_movemask_epi8(_mm_or_si128(control, separator));
    if (hits != 0) return i + std::countr_zero(static_cast<unsigned>(hits)) / 2;
  }
#endif
  for (; i < size; ++i)
    if (chars[i] <= u'\r' || (chars[i] & 0xFFFE) == QChar::LineSeparator) return i;
  return size;
}

bool isBlank(QChar c) {
  return c.isSpace();
}

// 0 for a blank, 1 for word-ending punctuation, 2 for a character of a word.
int kindOf(QChar c) {
  return isBlank(c) ? 0 : isWordSeparator(c) ? 1 : 2;
}

// The characters of one paragraph, read across the joins of its blocks. At a join the reader stands at the
// end of the block before it after moving backwards, and at the start of the block after it otherwise.
class ParagraphReader {
 public:
  ParagraphReader(const QTextDocument* document, int position)
      : block_(document->findBlock(position)), text_(block_.text()), index_(position - block_.position()) {}

  int position() const { return block_.position() + static_cast<int>(index_); }
  bool atEnd() {
    settleForward();
    return index_ == text_.size();
  }
  bool atStart() {
    settleBackward();
    return index_ == 0;
  }
  // The character after and before the reader; only where there is one.
  QChar after() {
    settleForward();
    return text_.at(index_);
  }
  QChar before() {
    settleBackward();
    return text_.at(index_ - 1);
  }
  void forward() {
    settleForward();
    ++index_;
  }
  void backward() {
    settleBackward();
    --index_;
  }

 private:
  void settleForward() {
    while (index_ == text_.size() && continuesParagraph(block_.next())) load(block_.next(), false);
  }
  void settleBackward() {
    while (index_ == 0 && continuesParagraph(block_)) load(block_.previous(), true);
  }
  void load(const QTextBlock& block, bool atItsEnd) {
    block_ = block;
    text_ = block.text();
    index_ = atItsEnd ? text_.size() : 0;
  }

  QTextBlock block_;
  QString text_;
  qsizetype index_;
};

// Part of a block's text, without copying the rest of it.
QString blockText(const QTextBlock& block, int from, int length) {
  const int size = block.length() - 1;
  from = std::clamp(from, 0, size);
  length = std::clamp(length, 0, size - from);
  QTextCursor cursor(block);
  cursor.setPosition(block.position() + from);
  cursor.setPosition(block.position() + from + length, QTextCursor::KeepAnchor);
  return cursor.selectedText();
}

bool breakAllowedAt(QStringView text, int at) {
  std::array<uchar, kContextBefore + kLookAhead + 1> buffer;
  const int from = std::max(0, at - kContextBefore);
  const int to = std::min(static_cast<int>(text.size()), at + kLookAhead);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text.data() + from, to - from, buffer.data(),
                             static_cast<int>(buffer.size()));
  finder.setPosition(at - from);
  return finder.isAtBoundary();
}

// Whether the join before the block still stands where a line may break.
bool breakAllowedAtJoin(const QTextBlock& block) {
  const QTextBlock previous = block.previous();
  const int before = std::min(previous.length() - 1, kContextBefore);
  const QString around =
      blockText(previous, previous.length() - 1 - before, before) + blockText(block, 0, kLookAhead);
  return breakAllowedAt(around, before);
}

}  // namespace

bool isWordSeparator(QChar c) {
  switch (c.unicode()) {
    case u'.':
    case u',':
    case u'?':
    case u'!':
    case u'@':
    case u'#':
    case u'$':
    case u':':
    case u';':
    case u'-':
    case u'<':
    case u'>':
    case u'[':
    case u']':
    case u'(':
    case u')':
    case u'{':
    case u'}':
    case u'=':
    case u'/':
    case u'+':
    case u'%':
    case u'&':
    case u'^':
    case u'*':
    case u'\'':
    case u'"':
    case u'`':
    case u'~':
    case u'|':
    case u'\\':
      return true;
    default:
      return false;
  }
}

bool continuesParagraph(const QTextBlock& block) {
  return block.isValid() && block.position() > 0 && block.charFormat().boolProperty(kContinues);
}

QTextCharFormat joinFormat() {
  QTextCharFormat format;
  format.setProperty(kContinues, true);
  return format;
}

// ---------------------------------------------------------------------------------------------------------
// Writing.

ParagraphWriter::ParagraphWriter(QTextCursor& cursor, const Chunking& chunking)
    : cursor_(cursor), chunking_(chunking) {}

void ParagraphWriter::write(const QString& text) {
  const char16_t* chars = reinterpret_cast<const char16_t*>(text.constData());
  const qsizetype size = text.size();
  qsizetype start = 0;
  // The LF of a CR LF pair cut between two pieces.
  if (afterCr_ && size > 0) {
    if (chars[0] == u'\n')
      start = 1;
    else
      onlyCrLf_ = false;
    afterCr_ = false;
  }
  for (qsizetype i = nextSpecial(chars, start, size); i < size; i = nextSpecial(chars, i + 1, size)) {
    const char16_t c = chars[i];
    if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
      take(text, start, i - start);
      endParagraph();
      if (c == u'\r' && i + 1 < size && chars[i + 1] == u'\n')
        ++i;
      else if (c == u'\r' && i + 1 == size)
        afterCr_ = true;
      else
        onlyCrLf_ = false;
      start = i + 1;
    } else if (c == u'\0') {
      take(text, start, i - start);
      start = i + 1;
      onlyCrLf_ = false;
    }
  }
  take(text, start, size - start);
}

void ParagraphWriter::finish() {
  if (chunked_) writeChunks(true);
  writePending();
  chunked_ = false;
}

void ParagraphWriter::take(const QString& text, qsizetype from, qsizetype length) {
  if (length == 0) return;
  // A whole piece of text without line breaks, the common case of a long statement, is shared, not copied.
  const bool whole = from == 0 && length == text.size();
  if (whole && pending().isEmpty()) {
    pending_ = text;
    head_ = 0;
  } else {
    pending_.append(QStringView(text).mid(from, length));
  }
  if (!chunked_ && pending().size() > chunking_.longParagraph) chunked_ = true;
  if (chunked_) writeChunks(false);
}

void ParagraphWriter::endParagraph() {
  finish();
  cursor_.insertBlock(QTextBlockFormat(), QTextCharFormat());
}

void ParagraphWriter::writeChunks(bool paragraphEnds) {
  // Before the end of the paragraph is in sight, a chunk's end may need more text to be decided.
  while (pending().size() > chunking_.chunk) {
    const int end = chunkEnd(pending(), chunking_.chunk, chunking_.longParagraph, paragraphEnds);
    if (end == 0 || end >= pending().size()) break;
    // The document copies the text; no copy of it is needed beforehand.
    cursor_.insertText(QString::fromRawData(pending().data(), end), QTextCharFormat());
    cursor_.insertBlock(QTextBlockFormat(), joinFormat());
    head_ += end;
  }
  if (head_ * 2 >= pending_.size()) {
    pending_.remove(0, head_);
    head_ = 0;
  }
}

void ParagraphWriter::writePending() {
  if (!pending().isEmpty())
    cursor_.insertText(QString::fromRawData(pending().data(), pending().size()), QTextCharFormat());
  pending_.clear();
  head_ = 0;
}

int chunkEnd(QStringView text, int limit, int longest, bool complete) {
  const int size = static_cast<int>(text.size());
  std::array<uchar, kContextBefore + kSearchStep + kLookAhead + 1> buffer;
  auto finderFor = [&](QTextBoundaryFinder::BoundaryType type, int from, int to) {
    return QTextBoundaryFinder(type, text.data() + from, to - from, buffer.data(),
                               static_cast<int>(buffer.size()));
  };
  // Backwards from the limit, a window at a time: in most texts the first window has a break opportunity.
  for (int high = limit; high > limit / 2; high -= kSearchStep) {
    if (high >= size) {
      if (complete) return size;
      return 0;
    }
    if (!complete && size < high + kLookAhead) return 0;
    const int low = std::max(limit / 2, high - kSearchStep);
    const int from = std::max(0, low - kContextBefore);
    QTextBoundaryFinder finder =
        finderFor(QTextBoundaryFinder::Line, from, std::min(size, high + kLookAhead));
    finder.setPosition(high - from);
    if (finder.isAtBoundary()) return high;
    const qsizetype previous = finder.toPreviousBoundary();
    if (previous > low - from) return from + static_cast<int>(previous);
  }
  // Within a long word: up to the first break opportunity after it, as long as that comes soon enough.
  for (int low = limit; low < longest; low += kSearchStep) {
    const int high = std::min(longest, low + kSearchStep);
    if (!complete && size < high + kLookAhead) return 0;
    if (low >= size) return size;
    const int from = std::max(0, low - kContextBefore);
    QTextBoundaryFinder finder =
        finderFor(QTextBoundaryFinder::Line, from, std::min(size, high + kLookAhead));
    finder.setPosition(low - from);
    const qsizetype next = finder.toNextBoundary();
    if (next > 0 && from + next <= high) return std::min(size, from + static_cast<int>(next));
  }
  if (size <= longest) return size;
  // A word longer than a block may be: it is broken anywhere when shown, and so at the last character
  // boundary here.
  const int from = std::max(0, longest - kContextBefore);
  QTextBoundaryFinder finder =
      finderFor(QTextBoundaryFinder::Grapheme, from, std::min(size, longest + kLookAhead));
  finder.setPosition(longest - from);
  if (finder.isAtBoundary()) return longest;
  const qsizetype previous = finder.toPreviousBoundary();
  if (previous > 0) return from + static_cast<int>(previous);
  // A block of less than one character: it takes that character whole.
  finder.setPosition(longest - from);
  int end = from + static_cast<int>(std::max<qsizetype>(finder.toNextBoundary(), longest - from));
  if (end < size && text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate()) ++end;
  return end;
}

// ---------------------------------------------------------------------------------------------------------
// Keeping the blocks in shape.

bool tidyBlocks(QTextDocument* document, int from, int to, const Chunking& chunking) {
  QTextCursor editor(document);
  bool editing = false;
  auto edit = [&] {
    if (!editing) editor.beginEditBlock();
    editing = true;
  };
  // Follows the end of the changed text through the edits made here.
  QTextCursor end(document);
  end.setPosition(std::clamp(to, 0, document->characterCount() - 1));

  QTextBlock block = document->findBlock(std::clamp(from, 0, document->characterCount() - 1));
  if (block.previous().isValid()) block = block.previous();
  while (block.isValid()) {
    if (continuesParagraph(block) &&
        (block.length() == 1 || block.previous().length() == 1 ||
         (block.length() + block.previous().length() - 2 <= chunking.longParagraph &&
          !breakAllowedAtJoin(block)))) {
      // An empty block at a join would show as an empty line, and a join where no break is allowed would
      // break a line inside a word: the two blocks become one. (A word longer than a chunk keeps its join.)
      const QTextBlock previous = block.previous();
      edit();
      editor.setPosition(block.position() - 1);
      editor.deleteChar();
      block = previous;
      continue;
    }
    if (block.length() - 1 > chunking.longParagraph) {
      const QString head = blockText(block, 0, chunking.longParagraph + kLookAhead);
      const int cut =
          chunkEnd(head, chunking.chunk, chunking.longParagraph, head.size() == block.length() - 1);
      edit();
      editor.setPosition(block.position() + cut);
      editor.insertBlock(QTextBlockFormat(), joinFormat());
      block = editor.block();
      // The rest is shorter now, and may make one with the block after it.
      if (end.position() < block.position()) end.setPosition(block.position());
      continue;
    }
    const bool last = block.position() > end.position();
    block = block.next();
    if (last) break;
  }
  if (editing) editor.endEditBlock();
  return editing;
}

// ---------------------------------------------------------------------------------------------------------
// Reading.

QString plainText(const QTextDocument* document, int from, int to) {
  QString text;
  if (to <= from) return text;
  text.reserve(to - from);
  for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() <= to;
       block = block.next()) {
    const int start = block.position();
    if (start > from && !continuesParagraph(block)) text += u'\n';
    const int first = std::max(from, start) - start;
    const int last = std::min(to, start + block.length() - 1) - start;
    if (last > first) text += QStringView(block.text()).mid(first, last - first);
  }
  return text;
}

std::pair<int, int> paragraphAt(const QTextDocument* document, int position) {
  QTextBlock first = document->findBlock(position);
  while (continuesParagraph(first)) first = first.previous();
  QTextBlock last = document->findBlock(position);
  while (continuesParagraph(last.next())) last = last.next();
  return {first.position(), last.position() + last.length() - 1};
}

int nextWordPosition(const QTextDocument* document, int position) {
  ParagraphReader reader(document, position);
  if (reader.atEnd()) {
    // On to the start of the next paragraph, if there is one.
    const int end = reader.position();
    return end < document->characterCount() - 1 ? end + 1 : end;
  }
  if (isWordSeparator(reader.after())) {
    do reader.forward();
    while (!reader.atEnd() && isWordSeparator(reader.after()));
  } else {
    while (!reader.atEnd() && !isBlank(reader.after()) && !isWordSeparator(reader.after())) reader.forward();
  }
  while (!reader.atEnd() && isBlank(reader.after())) reader.forward();
  return reader.position();
}

int previousWordPosition(const QTextDocument* document, int position) {
  ParagraphReader reader(document, position);
  if (reader.atStart()) return std::max(0, reader.position() - 1);  // the end of the paragraph before
  while (!reader.atStart() && isBlank(reader.before())) reader.backward();
  if (!reader.atStart() && isWordSeparator(reader.before())) {
    do reader.backward();
    while (!reader.atStart() && isWordSeparator(reader.before()));
  } else {
    while (!reader.atStart() && !isBlank(reader.before()) && !isWordSeparator(reader.before()))
      reader.backward();
  }
  return reader.position();
}

std::pair<int, int> wordAcrossJoins(const QTextDocument* document, int start, int end) {
  ParagraphReader head(document, start);
  if (!head.atEnd()) {
    const int kind = kindOf(head.after());
    if (kind != 0)
      while (!head.atStart() && kindOf(head.before()) == kind) head.backward();
  }
  ParagraphReader tail(document, end);
  if (!tail.atStart()) {
    const int kind = kindOf(tail.before());
    if (kind != 0)
      while (!tail.atEnd() && kindOf(tail.after()) == kind) tail.forward();
  }
  return {head.position(), tail.position()};
}

std::pair<QString, int> paragraphAround(const QTextDocument* document, int position, int before, int after) {
  ParagraphReader back(document, position);
  QString head;
  while (head.size() < before && !back.atStart()) {
    head += back.before();
    back.backward();
  }
  std::reverse(head.begin(), head.end());
  if (!head.isEmpty() && head.front().isLowSurrogate()) head.remove(0, 1);
  ParagraphReader ahead(document, position);
  QString tail;
  while (tail.size() < after && !ahead.atEnd()) {
    tail += ahead.after();
    ahead.forward();
  }
  if (!tail.isEmpty() && tail.back().isHighSurrogate()) tail.chop(1);
  return {head + tail, static_cast<int>(head.size())};
}

// ---------------------------------------------------------------------------------------------------------
// Positions and offsets.

void JoinIndex::contentsChanged(int from, int added) {
  if (!valid_) return;
  if (document_->blockCount() != blockCount_ ||
      document_->findBlock(from) != document_->findBlock(from + added))
    valid_ = false;
}

void JoinIndex::rebuild() const {
  joinsUpTo_.clear();
  joinsUpTo_.reserve(static_cast<std::size_t>(document_->blockCount()));
  int joins = 0;
  for (QTextBlock block = document_->begin(); block.isValid(); block = block.next()) {
    if (continuesParagraph(block)) ++joins;
    joinsUpTo_.push_back(joins);
  }
  blockCount_ = document_->blockCount();
  valid_ = true;
}

int JoinIndex::joins() const {
  // Also asked while the document tells of a change, before contentsChanged() has heard of it.
  if (!valid_ || document_->blockCount() != blockCount_) rebuild();
  return joinsUpTo_.empty() ? 0 : joinsUpTo_.back();
}

qsizetype JoinIndex::length() const {
  return document_->characterCount() - 1 - joins();
}

qsizetype JoinIndex::offset(int position) const {
  if (joins() == 0) return position;
  return position - joinsUpTo_[static_cast<std::size_t>(document_->findBlock(position).blockNumber())];
}

int JoinIndex::position(qsizetype offset) const {
  offset = std::clamp<qsizetype>(offset, 0, length());
  if (joins() == 0) return static_cast<int>(offset);
  auto startOffset = [&](int number) {
    return document_->findBlockByNumber(number).position() - joinsUpTo_[static_cast<std::size_t>(number)];
  };
  // The last block that starts at or before the offset.
  int low = 0;
  int high = static_cast<int>(joinsUpTo_.size()) - 1;
  while (low < high) {
    const int middle = (low + high + 1) / 2;
    if (startOffset(middle) <= offset)
      low = middle;
    else
      high = middle - 1;
  }
  const QTextBlock block = document_->findBlockByNumber(low);
  return block.position() + static_cast<int>(offset - startOffset(low));
}

}  // namespace marlowen
