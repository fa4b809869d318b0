// What a one-line edit box holds and what editing does to it: the text, the caret, the selection and the
// steps that undo and redo walk.
//
// The steps are grouped as the toolkit's line edit groups them, so that Ctrl+Z takes back what it takes
// back there: characters typed in one place go together, so do backspaces in a row, a paste, a cut, a
// selection typed over. The line edit keeps one record per character for this; here a run of characters
// is one record, and a record keeps text only where the text is not in the box (what a deletion took out,
// what an undone insertion had put in), so that a pasted megabyte costs no second megabyte.
//
// Positions count UTF-16 units of the text, as the toolkit's do. Nothing here paints or knows a widget:
// every change of the text is noted, for the box to follow with its layout and its announcements.
#pragma once

#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

namespace marlowen {

class EditText {
 public:
  // One change of the text: `removed` went out at `from`, then `added` units came in there.
  struct Change {
    qsizetype from = 0;
    QString removed;
    qsizetype added = 0;
  };

  const QString& text() const { return text_; }
  qsizetype size() const { return text_.size(); }
  qsizetype cursor() const { return cursor_; }
  bool hasSelection() const { return !text_.isEmpty() && selEnd_ > selStart_; }
  // -1 when nothing is selected.
  qsizetype selectionStart() const { return hasSelection() ? selStart_ : -1; }
  qsizetype selectionEnd() const { return hasSelection() ? selEnd_ : -1; }
  // The end of the selection that is not the caret; the caret when nothing is selected.
  qsizetype anchor() const;
  QString selectedText() const;
  bool allSelected() const { return !text_.isEmpty() && selStart_ == 0 && selEnd_ == text_.size(); }

  // Replaces the whole text and forgets the steps: the caret at the end, nothing selected.
  void setText(const QString& text);
  // The caret to `pos`; `mark` makes the selection run from its anchor to there. A move elsewhere closes
  // the step being typed.
  void moveCursor(qsizetype pos, bool mark);
  // As the line edit's setSelection: a negative length selects backwards, the caret at the far end.
  void setSelection(qsizetype start, qsizetype length);
  void selectAll();
  void deselect();
  // The caret and the selection set directly, as an input method sets them; no step is closed.
  void placeCursor(qsizetype pos) { cursor_ = pos; }
  void placeSelection(qsizetype start, qsizetype end);

  // The selection removed, then `text` put in at the caret.
  void insert(const QString& text);
  // The selection removed, or else the character before the caret (both halves of a surrogate pair).
  void backspace();
  // The selection removed, or else the `units` units after the caret (the character there).
  void del(qsizetype units);
  void removeSelectedText();
  // The next change starts a step of its own.
  void separate() { separator_ = true; }

  bool isUndoAvailable() const { return undoState_ > 0; }
  bool isRedoAvailable() const { return undoState_ < history_.size(); }
  void undo();
  void redo();

  // Whether the text or the selection changed since the last look, forgetting it.
  bool takeTextDirty() { return std::exchange(textDirty_, false); }
  bool takeSelectionDirty() { return std::exchange(selDirty_, false); }
  // The changes of the text since the last call, in the order they were made.
  std::vector<Change> takeChanges() { return std::exchange(changes_, {}); }
  // Whether setText replaced the whole text since the last call: the changes are then of no use.
  bool takeReplaced() { return std::exchange(replaced_, false); }

 private:
  // The kinds of step, in the line edit's order: undo and redo decide where a step ends by it.
  enum Kind : std::uint8_t {
    kSeparator,
    kInsert,
    kRemove,  // backspace: the caret after the text when undone
    kDelete,  // delete: the caret before it
    kRemoveSelection,
    kDeleteSelection,
    kSetSelection
  };
  struct Record {
    explicit Record(Kind k) : kind(k) {}
    Kind kind;
    qsizetype pos = 0;
    qsizetype length = 0;  // of the text put in or taken out
    QString text;          // held while it is out of the box
    qsizetype cursor = 0;  // kSeparator, kSetSelection: the caret to go back to; kDeleteSelection: too
    qsizetype selStart = 0;
    qsizetype selEnd = 0;
  };

  // Adds a record after the last one done, the redo steps gone; joins it to the last record where both
  // are one run. A pending separation first records where the caret was (`caretAtSeparator`).
  void add(Record record, qsizetype caretAtSeparator);
  void putIn(qsizetype pos, const QString& text);
  QString takeOut(qsizetype pos, qsizetype length);
  void internalDeselect();

  QString text_;
  qsizetype cursor_ = 0;
  qsizetype selStart_ = 0;
  qsizetype selEnd_ = 0;
  std::vector<Record> history_;
  std::size_t undoState_ = 0;
  bool separator_ = false;
  bool textDirty_ = false;
  bool selDirty_ = false;
  bool replaced_ = false;
  std::vector<Change> changes_;
};

}  // namespace marlowen
