/*
 * Loads a long text into a QPlainTextEdit and keeps its long paragraphs split into joined blocks
 * while the user edits. Filling is spread over event-loop turns: fill() writes a first slice
 * through a ParagraphWriter, and a zero-interval timer writes the rest until endFill() restores
 * undo. Reads and selections by offset go through the JoinIndex, which documentChanged() keeps
 * current. Each edit widens a remembered changed range, and tidy(), run after keys, input, drops
 * and menu actions, reshapes the blocks there and records the undo step it adds, so that
 * undoStep() and redoStep() treat an edit and its tidying as one step.
 */
#include "editor/longtextedit.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
#include <cstdlib>

#include "editor/document.h"

namespace marlowen {

namespace {

// A long text goes into the document this much at once, then this much in each later turn of the event loop
// (a few tens of milliseconds each), in the source's measure (the output box counts bytes of text).
constexpr std::size_t kFirstSlice = 2 * 1024 * 1024;
constexpr std::size_t kSlice = 4 * 1024 * 1024;
// Input methods see this much text on each side of the caret, within its paragraph.
constexpr int kSurrounding = 1024;

// Shift+Backspace counts too: masking off Shift leaves no other modifier.
bool isBackspace(const QKeyEvent* event) {
  return event->matches(QKeySequence::Backspace) ||
         (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier));
}

// These four standard keys move or select by one character; only they are repeated across a join
// by stepOverJoin().
bool movesByCharacter(const QKeyEvent* event) {
  return event->matches(QKeySequence::MoveToNextChar) || event->matches(QKeySequence::MoveToPreviousChar) ||
         event->matches(QKeySequence::SelectNextChar) || event->matches(QKeySequence::SelectPreviousChar);
}

// Events that need the whole text in the editor: the user's keys, input, clicks, drops and menu.
bool needsWholeText(QEvent::Type type) {
  // Any other event type lets a fill go on in later turns of the event loop.
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::DragEnter:
    case QEvent::Drop:
    case QEvent::ContextMenu:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The state of a text going in, kept between slices. The cursor stays after the text written so
// far.
struct LongTextEdit::Fill {
  Fill(std::unique_ptr<Source> text, QTextDocument* document, const Chunking& chunking)
      : source(std::move(text)), cursor(document), writer(cursor, chunking) {}
  // The declaration order matters: members are built in this order, and the writer holds a
  // reference to the cursor, so the cursor must exist first.
  std::unique_ptr<Source> source;
  QTextCursor cursor;
  ParagraphWriter writer;
};

LongTextEdit::LongTextEdit(QWidget* parent)
    : QPlainTextEdit(parent), joins_(std::make_unique<JoinIndex>(document())) {
  // A cursor rather than two ints, so the remembered changed range moves along with later edits
  // before it.
  changedRange_ = QTextCursor(document());
  // Every change, including each fill slice, goes through documentChanged(), which keeps the join
  // index and the changed range current.
  connect(document(), &QTextDocument::contentsChange, this, &LongTextEdit::documentChanged);
  // Zero interval and single shot: each timeout writes one slice in a later turn, and fillSlice()
  // restarts the timer while the source has more.
  fillTimer_.setSingleShot(true);
  fillTimer_.setInterval(0);
  connect(&fillTimer_, &QTimer::timeout, this, [this] { fillSlice(kSlice); });
}

LongTextEdit::~LongTextEdit() = default;

// ---------------------------------------------------------------------------------------------------------
// The text in.

void LongTextEdit::fill(std::unique_ptr<Source> source) {
  // Whatever is being composed ends with the text it was composed in.
  if (hasFocus() && !textCursor().block().layout()->preeditAreaText().isEmpty())
    QGuiApplication::inputMethod()->reset();
  fill_.reset();  // a text still going in gives way
  fillTimer_.stop();
  // Set before clear(), so that neither the clearing nor the slices are recorded as edits to tidy.
  filling_ = true;
  clear();
  QTextDocument* doc = document();
  // Without undo, the text goes into the document without a record of it; a slice at a time in one edit
  // block each, so that the layout learns of the new blocks once a slice and lays out just those it shows.
  doc->setUndoRedoEnabled(false);
  // Built after clear(), so its cursor starts in the empty document.
  fill_ = std::make_unique<Fill>(std::move(source), doc, chunking_);
  // The first slice is written at once and is half the later ones, so the start of the text shows
  // without waiting.
  fillSlice(kFirstSlice);
  // The fill wrote through its own cursor; the shown caret and the view go to the top.
  setTextCursor(QTextCursor(doc));
  verticalScrollBar()->setValue(0);
}

// Writes pieces until the source has given `amount` more, counted from where it stood. For
// example, with 3 MiB given and kSlice at 4 MiB, pieces are written until given() reaches 7 MiB;
// the last piece may overshoot.
void LongTextEdit::fillSlice(std::size_t amount) {
  Fill& fill = *fill_;
  Source& source = *fill.source;
  const std::size_t until = source.given() + amount;
  fill.cursor.beginEditBlock();
  while (!source.done() && source.given() < until) fill.writer.write(source.next());
  // Inside the same edit block, so the text the writer held back goes in with the last slice.
  if (source.done()) fill.writer.finish();
  fill.cursor.endEditBlock();
  if (source.done())
    endFill();
  else
    fillTimer_.start();
}

// fill_ is moved out first, so that source() returns null and the finishFilling() loop stops even
// while filled() runs; the Fill is destroyed when this method returns.
void LongTextEdit::endFill() {
  const std::unique_ptr<Fill> fill = std::move(fill_);
  fillTimer_.stop();
  filled(*fill->source, fill->writer.onlyCrLf());
  QTextDocument* doc = document();
  // From here on edits are recorded; the filled text itself has no undo step and counts as
  // unmodified.
  doc->setUndoRedoEnabled(true);
  doc->setModified(false);
  filling_ = false;
  changed_ = false;
  // The filled text is already in shape, so tidy() has nothing to do until the next edit, and
  // earlier tidy steps no longer match any undo count.
  tidiedRevision_ = doc->revision();
  tidySteps_.clear();
  knownUndoState_ = 0;
  joins_->reset();
}

void LongTextEdit::filled(Source& /*source*/, bool /*onlyCrLf*/) {}

// Null once the text has gone in completely.
const LongTextEdit::Source* LongTextEdit::source() const {
  return fill_ ? fill_->source.get() : nullptr;
}

// Writes every remaining slice now, synchronously; endFill() clears fill_ and so ends the loop.
void LongTextEdit::finishFilling() {
  while (fill_) fillSlice(kSlice);
}

// Called by the const readers so that offsets and lengths cover the whole text, not only the
// slices written so far.
void LongTextEdit::completeText() const {
  // The rest of a text going in is the editor's own business: reading the shown text does not change it.
  if (fill_) const_cast<LongTextEdit*>(this)->finishFilling();
}

// ---------------------------------------------------------------------------------------------------------
// The text out.

void LongTextEdit::readBlocks(
    const std::function<void(const QString& text, bool afterLineBreak)>& take) const {
  // Reads only what is in the document now, even while a fill goes on. A join gives
  // `afterLineBreak` false, so a caller joins those texts directly.
  const QTextDocument* doc = document();
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
    take(block.text(), block != doc->begin() && !continuesParagraph(block));
}

// Takes the change count at construction; read() does nothing once stale() reports otherwise.
LongTextEdit::BlockReader::BlockReader(const LongTextEdit& editor)
    : editor_(editor), changes_(editor.changes_), block_(editor.document()->begin()) {}

bool LongTextEdit::BlockReader::read(
    std::size_t characters, const std::function<void(const QString& text, bool afterLineBreak)>& take) {
  if (stale()) return false;
  const QTextBlock first = editor_.document()->begin();
  // Counts one more than each block's length, for its separator, and stops after the block that
  // reaches `characters`. For example, with 10 asked and blocks of 6 and 6 characters, the count
  // is 7 after the first and 14 after the second, so both are read. block_ stays where the read
  // stopped, and the next call goes on from there.
  for (std::size_t taken = 0; block_.isValid() && taken < characters; block_ = block_.next()) {
    const QString text = block_.text();
    take(text, block_ != first && !continuesParagraph(block_));
    taken += static_cast<std::size_t>(text.size()) + 1;
  }
  // True while blocks remain to be read.
  return block_.isValid();
}

QString LongTextEdit::shownText(qsizetype from, qsizetype to) const {
  completeText();
  // A negative end means the end of the text.
  if (to < 0) to = shownLength();
  return plainText(document(), joins_->position(from), joins_->position(to));
}

qsizetype LongTextEdit::shownLength() const {
  completeText();
  return joins_->length();
}

qsizetype LongTextEdit::caretOffset() const {
  completeText();
  return joins_->offset(textCursor().position());
}

qsizetype LongTextEdit::anchorOffset() const {
  completeText();
  return joins_->offset(textCursor().anchor());
}

// The anchor is placed first, so the caret ends at the second offset with the selection between
// them.
void LongTextEdit::select(qsizetype anchor, qsizetype caret) {
  finishFilling();
  QTextCursor cursor = textCursor();
  cursor.setPosition(joins_->position(anchor));
  cursor.setPosition(joins_->position(caret), QTextCursor::KeepAnchor);
  setTextCursor(cursor);
}

void LongTextEdit::replaceShown(qsizetype from, qsizetype to, const QString& text) {
  finishFilling();
  if (to < from) std::swap(from, to);
  replaceRange(joins_->position(from), joins_->position(to), text);
}

// One edit block, and so one undo step: the old range is removed and the new text is written
// through a ParagraphWriter, which turns its line breaks into blocks and chunks long paragraphs.
// The seams with the old text are then tidied. Returns the position after the new text.
int LongTextEdit::replaceRange(int from, int to, const QString& text) {
  QTextCursor cursor(document());
  cursor.setPosition(from);
  cursor.setPosition(to, QTextCursor::KeepAnchor);
  cursor.beginEditBlock();
  cursor.removeSelectedText();
  const int start = cursor.position();
  ParagraphWriter writer(cursor, chunking_);
  writer.write(text);
  writer.finish();
  // The writer leaves the new text in shape; its ends meet the old text.
  const QTextCursor end = cursor;
  // `end` is copied before the first tidying, so the position it reports follows any blocks that
  // tidying adds or removes at the start.
  tidyBlocks(document(), start, start, chunking_);
  tidyBlocks(document(), end.position(), end.position(), chunking_);
  cursor.endEditBlock();
  // The tidying happened in the same edit block, so tidy() must not run again and record a
  // separate step for it.
  changed_ = false;
  tidiedRevision_ = document()->revision();
  return cursor.position();
}

// The caret rectangle at the offset, widened to the next character's left edge when that character
// is on the same line, so it spans the character's width.
QRect LongTextEdit::characterRect(qsizetype offset) const {
  completeText();
  QTextCursor cursor(document());
  cursor.setPosition(joins_->position(offset));
  QRect rect = cursorRect(cursor);
  if (!cursor.atBlockEnd()) {
    cursor.movePosition(QTextCursor::NextCharacter);
    const QRect next = cursorRect(cursor);
    if (next.top() == rect.top() && next.left() > rect.left()) rect.setRight(next.left() - 1);
  }
  return rect;
}

qsizetype LongTextEdit::offsetAt(QPoint point) const {
  completeText();
  // -1 for a point outside the viewport.
  if (!viewport()->rect().contains(point)) return -1;
  return joins_->offset(cursorForPosition(point).position());
}

void LongTextEdit::scrollToOffset(qsizetype offset) {
  finishFilling();
  QTextCursor cursor(document());
  cursor.setPosition(joins_->position(offset));
  const QRect rect = cursorRect(cursor);
  // Already visible: the view does not move.
  if (rect.top() >= 0 && rect.bottom() < viewport()->height()) return;
  const QTextBlock block = cursor.block();
  const QTextLine line = block.layout()->lineForTextPosition(cursor.position() - block.position());
  // The scroll value is the number of the line holding the offset, so that line comes to the top.
  verticalScrollBar()->setValue(block.firstLineNumber() + (line.isValid() ? line.lineNumber() : 0));
}

// ---------------------------------------------------------------------------------------------------------
// Keeping the blocks in shape.

void LongTextEdit::documentChanged(int from, int /*removed*/, int added) {
  // Counted during filling too, so a BlockReader also sees a new slice as a change.
  ++changes_;
  joins_->contentsChanged(from, added);
  // While filling, there is no undo history to track and nothing to tidy.
  if (filling_) return;
  // A new edit drops what could have been redone, tidying steps among it.
  QTextDocument* doc = document();
  // An edit made outside undoStep()/redoStep() with nothing left to redo has dropped the redo
  // stack; any tidy step recorded above the last known undo count was part of it. For example,
  // after undoing back to 4 steps, a new edit removes a recorded step (5, 6).
  if (!steppingUndo_ && !doc->isRedoAvailable())
    std::erase_if(tidySteps_, [&](const auto& step) { return step.second > knownUndoState_; });
  knownUndoState_ = doc->availableUndoSteps();
  int start = from;
  int end = from + added;
  // Merges with a range not tidied yet. For example, a range of 10 to 20 and a change at 30 adding
  // 5 become 10 to 35.
  if (changed_) {
    start = std::min(start, changedRange_.selectionStart());
    end = std::max(end, changedRange_.selectionEnd());
  }
  // The last position a cursor may take; clamping keeps the merged range inside the document.
  const int last = document()->characterCount() - 1;
  changedRange_.setPosition(std::clamp(start, 0, last));
  changedRange_.setPosition(std::clamp(end, 0, last), QTextCursor::KeepAnchor);
  changed_ = true;
}

void LongTextEdit::tidy() {
  QTextDocument* doc = document();
  // Nothing changed since the last tidying, or the text is at the revision already tidied.
  if (!changed_ || doc->revision() == tidiedRevision_) return;
  changed_ = false;
  // After an undo the text is as it was before, when its blocks were in shape; tidying then would lose
  // what can be redone.
  if (doc->isRedoAvailable()) return;
  // Tidying adds its own undo step; the counts before and after identify it later.
  const int before = doc->availableUndoSteps();
  const bool tidied =
      tidyBlocks(doc, changedRange_.selectionStart(), changedRange_.selectionEnd(), chunking_);
  // Cleared again because the changes made by tidyBlocks() go through documentChanged() and set
  // changed_ anew.
  changed_ = false;
  tidiedRevision_ = doc->revision();
  if (!tidied) return;
  // For example, (7, 8): an undo starting at 8 steps undoes the tidying and the edit before it.
  tidySteps_.emplace_back(before, doc->availableUndoSteps());
  ensureCursorVisible();
}

// When the top undo step is a recorded tidying, it is undone together with the edit that caused
// it. For example, with a step (7, 8) and 8 steps available, two undos bring the count to 6.
void LongTextEdit::undoStep() {
  const int now = document()->availableUndoSteps();
  const bool tidying =
      std::any_of(tidySteps_.begin(), tidySteps_.end(), [&](const auto& step) { return step.second == now; });
  // Keeps documentChanged() from dropping tidy steps because of the changes these undos make.
  steppingUndo_ = true;
  undo();
  if (tidying) undo();
  steppedUndo();
}

void LongTextEdit::redoStep() {
  steppingUndo_ = true;
  redo();
  const int now = document()->availableUndoSteps();
  // For example, with a step (7, 8): a redo from 6 reaches 7, the step's first count, so the
  // tidying at 8 is redone too.
  if (std::any_of(tidySteps_.begin(), tidySteps_.end(), [&](const auto& step) { return step.first == now; }))
    redo();
  steppedUndo();
}

// The restored text is left as it is: tidy() sees the current revision as done, and the undo count
// is taken as known.
void LongTextEdit::steppedUndo() {
  steppingUndo_ = false;
  changed_ = false;
  tidiedRevision_ = document()->revision();
  knownUndoState_ = document()->availableUndoSteps();
}

// True when the cursor's block is joined to the block before or after it; in any other paragraph
// the editor's own handling is left alone.
bool LongTextEdit::inLongParagraph(const QTextCursor& cursor) const {
  const QTextBlock block = cursor.block();
  return continuesParagraph(block) || continuesParagraph(block.next());
}

// ---------------------------------------------------------------------------------------------------------
// Keys.

bool LongTextEdit::handleKey(QKeyEvent* event) {
  // Handled in every paragraph, before the long-paragraph check below.
  if (event->matches(QKeySequence::InsertParagraphSeparator) ||
      event->matches(QKeySequence::InsertLineSeparator)) {
    // A line break of the text, never a continuation of the paragraph it splits.
    QTextCursor cursor = textCursor();
    // Through replaceRange(), the break is written by a ParagraphWriter, and both of its sides are
    // tidied in the same undo step.
    const int after = replaceRange(cursor.selectionStart(), cursor.selectionEnd(), QStringLiteral("\n"));
    cursor.setPosition(after);
    setTextCursor(cursor);
    ensureCursorVisible();
    return true;
  }
  QTextCursor cursor = textCursor();
  // False lets QPlainTextEdit handle the key as usual.
  if (!inLongParagraph(cursor)) return false;
  const QTextDocument* doc = document();

  // Deleting next to a join deletes the character on the other side of it.
  if (!cursor.hasSelection()) {
    // The caret steps back over the join to the end of the block before, and the editor's
    // Backspace then deletes the last character there. For example, with a block starting at 101,
    // the caret goes to 100 and the character at 99 is deleted.
    if (isBackspace(event) && cursor.atBlockStart() && continuesParagraph(cursor.block())) {
      cursor.setPosition(cursor.position() - 1);
      setTextCursor(cursor);
      return false;
    }
    // Delete does the same forwards: the caret steps over the join to the next block's start, and
    // the editor deletes the first character there.
    if (event->matches(QKeySequence::Delete) && cursor.atBlockEnd() &&
        continuesParagraph(cursor.block().next())) {
      cursor.setPosition(cursor.position() + 1);
      setTextCursor(cursor);
      return false;
    }
  }

  // The erasing entries also select, so the range up to the word position is what gets removed.
  struct WordKey {
    QKeySequence::StandardKey key;
    bool forward;
    bool select;
    bool erase;
  };
  static constexpr WordKey kWordKeys[] = {
      {QKeySequence::MoveToNextWord, true, false, false},
      {QKeySequence::MoveToPreviousWord, false, false, false},
      {QKeySequence::SelectNextWord, true, true, false},
      {QKeySequence::SelectPreviousWord, false, true, false},
      {QKeySequence::DeleteEndOfWord, true, true, true},
      {QKeySequence::DeleteStartOfWord, false, true, true},
  };
  for (const WordKey& word : kWordKeys) {
    if (!event->matches(word.key)) continue;
    // An erase with a selection removes just the selection.
    if (!(word.erase && cursor.hasSelection())) {
      const int target = word.forward ? nextWordPosition(doc, cursor.position())
                                      : previousWordPosition(doc, cursor.position());
      cursor.setPosition(target, word.select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    }
    if (word.erase) cursor.removeSelectedText();
    setTextCursor(cursor);
    ensureCursorVisible();
    return true;
  }

  // Moves to the ends of a paragraph go to the ends of all its blocks.
  struct BlockKey {
    QKeySequence::StandardKey key;
    bool toEnd;
    bool select;
  };
  static constexpr BlockKey kBlockKeys[] = {
      {QKeySequence::MoveToStartOfBlock, false, false},
      {QKeySequence::MoveToEndOfBlock, true, false},
      {QKeySequence::SelectStartOfBlock, false, true},
      {QKeySequence::SelectEndOfBlock, true, true},
  };
  // paragraphAt() gives the ends of the whole paragraph, not of the block the caret is in.
  for (const BlockKey& block : kBlockKeys) {
    if (!event->matches(block.key)) continue;
    const auto [start, end] = paragraphAt(doc, cursor.position());
    cursor.setPosition(block.toEnd ? end : start,
                       block.select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    setTextCursor(cursor);
    ensureCursorVisible();
    return true;
  }
  if (event->matches(QKeySequence::DeleteEndOfLine)) {
    const int end = paragraphAt(doc, cursor.position()).second;
    if (!cursor.hasSelection()) {
      // As the editor does it: the last character alone, else everything up to the line break.
      if (cursor.position() == end - 1)
        cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
      else
        cursor.setPosition(end, QTextCursor::KeepAnchor);
    }
    // When the caret already stands at the end, the selection is empty and nothing is removed.
    cursor.removeSelectedText();
    setTextCursor(cursor);
    return true;
  }
  return false;
}

// After the editor's own one-character move, a move that only crossed a join is repeated. For
// example, from 100 at a block's end to 101 at the start of a continuing block, the key is sent
// again and the caret goes to 102.
void LongTextEdit::stepOverJoin(QKeyEvent* event, int before) {
  if (!movesByCharacter(event)) return;
  // A move from one side of a join to the other changes nothing in the text: it goes on by a character.
  for (int steps = 0; steps < 4; ++steps) {
    const int now = textCursor().position();
    const int later = std::max(now, before);
    const QTextBlock block = document()->findBlock(later);
    // A move other than by one position, or one whose later position is not the start of a
    // continuing block, did change the text position, and the repeats stop there. At most four
    // repeats are made.
    if (std::abs(now - before) != 1 || block.position() != later || !continuesParagraph(block)) return;
    before = now;
    QPlainTextEdit::keyPressEvent(event);
  }
}

// Undo and redo go through the step versions, which take a tidying with its edit.
void LongTextEdit::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
    if (event->matches(QKeySequence::Undo))
      undoStep();
    else
      redoStep();
    event->accept();
    return;
  }
  // Kept to tell whether the key changed the selection.
  const QTextCursor before = textCursor();
  if (handleKey(event)) {
    event->accept();
  } else {
    // Taken before the editor moves the caret, for stepOverJoin().
    const int position = textCursor().position();
    QPlainTextEdit::keyPressEvent(event);
    stepOverJoin(event, position);
  }
  const QTextCursor after = textCursor();
  // A changed selection goes to the primary selection, except after Select All.
  if (after.hasSelection() && !event->matches(QKeySequence::SelectAll) &&
      (after.anchor() != before.anchor() || after.position() != before.position()))
    publishSelection(createMimeDataFromSelection());
  // Runs after every key, handled here or by the editor.
  tidy();
}

void LongTextEdit::publishSelection(QMimeData* data) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // The clipboard takes ownership of the data; when no selection clipboard exists, the data is
  // deleted here.
  if (clipboard->supportsSelection())
    clipboard->setMimeData(data, QClipboard::Selection);
  else
    delete data;
}

// ---------------------------------------------------------------------------------------------------------
// Input methods.

QVariant LongTextEdit::inputMethodQuery(Qt::InputMethodQuery query) const {
  // Text and positions for input methods are given in a bounded stretch of the paragraph, joins
  // left out, rather than in the editor's block.
  switch (query) {
    case Qt::ImSurroundingText:
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
    case Qt::ImTextBeforeCursor:
    case Qt::ImTextAfterCursor: {
      // A bounded stretch of the caret's paragraph, joins left out.
      const auto [text, caret] =
          paragraphAround(document(), textCursor().position(), kSurrounding, kSurrounding);
      switch (query) {
        case Qt::ImSurroundingText:
          return text;
        case Qt::ImCursorPosition:
          return caret;
        case Qt::ImAnchorPosition: {
          // The anchor offset relative to the caret, moved into the stretch's coordinates and
          // clamped to it. For example, a caret at offset 5000, an anchor at 4990 and the caret at
          // 1024 in the stretch give 1014.
          const qsizetype anchor = anchorOffset() - caretOffset() + caret;
          return static_cast<int>(std::clamp<qsizetype>(anchor, 0, text.size()));
        }
        case Qt::ImTextBeforeCursor:
          return text.left(caret);
        default:
          return text.mid(caret);
      }
    }
    case Qt::ImCurrentSelection: {
      const QTextCursor cursor = textCursor();
      return plainText(document(), cursor.selectionStart(), cursor.selectionEnd());
    }
    case Qt::ImAbsolutePosition:
      // The caret's offset in the whole shown text.
      return static_cast<int>(caretOffset());
    case Qt::ImCursorRectangle:
    case Qt::ImAnchorRectangle:
      // The editor gives these in the viewport's coordinates; input methods take them in the widget's.
      return QPlainTextEdit::inputMethodQuery(query).toRect().translated(viewport()->pos());
    default:
      return QPlainTextEdit::inputMethodQuery(query);
  }
}

void LongTextEdit::inputMethodEvent(QInputMethodEvent* event) {
  // A replacement counts as a commit even when the commit string is empty.
  const bool replaces = event->replacementStart() != 0 || event->replacementLength() != 0;
  const bool commits = !event->commitString().isEmpty() || replaces;
  const QList<QInputMethodEvent::Attribute>& attributes = event->attributes();
  const bool selects = std::any_of(attributes.begin(), attributes.end(), [](const auto& attribute) {
    return attribute.type == QInputMethodEvent::Selection;
  });
  // Composition alone is left to the editor.
  if (!commits && !selects) {
    QPlainTextEdit::inputMethodEvent(event);
    return;
  }
  // Committed text and selections count in the shown text; what is being composed is left to the editor.
  if (commits) {
    QTextCursor cursor = textCursor();
    int from = cursor.selectionStart();
    int to = cursor.selectionEnd();
    if (replaces) {
      // What is replaced lies around the caret, once the selection is gone.
      if (cursor.hasSelection()) replaceRange(from, to, QString());
      // Replacement start and length count in the shown text around the caret. For example, with
      // the caret at offset 10, start -3 and length 3 replace offsets 7 to 10.
      const qsizetype caret = caretOffset();
      const qsizetype start = std::clamp<qsizetype>(caret + event->replacementStart(), 0, shownLength());
      from = joins_->position(start);
      to = joins_->position(std::clamp<qsizetype>(start + event->replacementLength(), start, shownLength()));
    }
    // Written through replaceRange(), so line breaks become blocks and long paragraphs are
    // chunked.
    cursor.setPosition(replaceRange(from, to, event->commitString()));
    setTextCursor(cursor);
  }
  // The editor gets the preedit and its formats, with no commit and no selection.
  QList<QInputMethodEvent::Attribute> composing;
  for (const QInputMethodEvent::Attribute& attribute : attributes)
    if (attribute.type != QInputMethodEvent::Selection) composing.append(attribute);
  QInputMethodEvent rest(event->preeditString(), composing);
  QPlainTextEdit::inputMethodEvent(&rest);
  for (const QInputMethodEvent::Attribute& attribute : attributes) {
    if (attribute.type != QInputMethodEvent::Selection) continue;
    // Relative to the surrounding text that the input method was given.
    const qsizetype origin = caretOffset() - inputMethodQuery(Qt::ImCursorPosition).toInt();
    select(origin + attribute.start, origin + attribute.start + attribute.length);
  }
  event->accept();
  tidy();
}

// ---------------------------------------------------------------------------------------------------------
// Mouse, clipboard, drag and drop, context menu.

void LongTextEdit::mousePressEvent(QMouseEvent* event) {
  // A left press within the double-click interval and near the last double click counts as a third
  // click.
  const bool thirdClick =
      event->button() == Qt::LeftButton && sinceDoubleClick_.isValid() &&
      sinceDoubleClick_.elapsed() < QApplication::doubleClickInterval() &&
      (event->position() - doubleClickPoint_).manhattanLength() < QApplication::startDragDistance();
  QPlainTextEdit::mousePressEvent(event);
  if (!thirdClick) return;
  // So a fourth click is not taken as a third.
  sinceDoubleClick_.invalidate();
  QTextCursor cursor = textCursor();
  if (!inLongParagraph(cursor)) return;
  // The whole paragraph and its line break, as a third click takes a short one.
  const auto [start, end] = paragraphAt(document(), cursor.position());
  cursor.setPosition(start);
  // One past the paragraph's end takes its line break; the clamp covers the last paragraph, which
  // has none.
  cursor.setPosition(std::min(end + 1, document()->characterCount() - 1), QTextCursor::KeepAnchor);
  setTextCursor(cursor);
}

void LongTextEdit::mouseDoubleClickEvent(QMouseEvent* event) {
  QPlainTextEdit::mouseDoubleClickEvent(event);
  if (event->button() != Qt::LeftButton) return;
  // Starts the timing for a third click.
  sinceDoubleClick_.start();
  doubleClickPoint_ = event->position();
  QTextCursor cursor = textCursor();
  if (!cursor.hasSelection() || !inLongParagraph(cursor)) return;
  // The editor selected the word within one block; wordAcrossJoins() widens the selection over
  // joins at its ends.
  const auto [start, end] = wordAcrossJoins(document(), cursor.selectionStart(), cursor.selectionEnd());
  if (start == cursor.selectionStart() && end == cursor.selectionEnd()) return;
  cursor.setPosition(start);
  cursor.setPosition(end, QTextCursor::KeepAnchor);
  setTextCursor(cursor);
}

QMimeData* LongTextEdit::createMimeDataFromSelection() const {
  auto* data = new QMimeData;
  const QTextCursor cursor = textCursor();
  // Only plain text, joins left out, so a copy shows no breaks where joins stand.
  data->setText(plainText(document(), cursor.selectionStart(), cursor.selectionEnd()));
  return data;
}

void LongTextEdit::insertFromMimeData(const QMimeData* source) {
  if (!source || isReadOnly()) return;
  const QString text = source->text();
  // Only the text format of the data is read; empty text inserts nothing.
  if (text.isEmpty()) return;
  QTextCursor cursor = textCursor();
  cursor.setPosition(replaceRange(cursor.selectionStart(), cursor.selectionEnd(), text));
  setTextCursor(cursor);
  ensureCursorVisible();
}

bool LongTextEdit::event(QEvent* event) {
  // The user's events wait until the whole text is in.
  if (fill_ && needsWholeText(event->type())) finishFilling();
  return QPlainTextEdit::event(event);
}

bool LongTextEdit::viewportEvent(QEvent* event) {
  // Mouse events and drops come through the viewport, so they finish the filling here too.
  if (fill_ && needsWholeText(event->type())) finishFilling();
  const bool result = QPlainTextEdit::viewportEvent(event);
  // A drop edits through the editor, so its blocks are tidied afterwards.
  if (event->type() == QEvent::Drop) tidy();
  return result;
}

void LongTextEdit::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu(event->pos());
  for (QAction* action : menu->actions()) {
    if (action->objectName() == QLatin1String("edit-undo") ||
        action->objectName() == QLatin1String("edit-redo")) {
      const bool undoes = action->objectName() == QLatin1String("edit-undo");
      // The editor's own connections for these actions are removed, so only the step versions run.
      disconnect(action, &QAction::triggered, nullptr, nullptr);
      connect(action, &QAction::triggered, this, undoes ? &LongTextEdit::undoStep : &LongTextEdit::redoStep);
    } else {
      // Every other action is followed by a tidy(); tidy() returns at once when the action changed
      // nothing.
      connect(action, &QAction::triggered, this, &LongTextEdit::tidy);
    }
  }
  // The widget's own actions after the editing commands.
  const QList<QAction*> own = actions();
  if (!own.isEmpty()) {
    menu->addSeparator();
    menu->addActions(own);
  }
  // popup() does not wait; the menu deletes itself when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
  event->accept();
}

}  // namespace marlowen
