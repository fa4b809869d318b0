/*
 * EditText keeps the box's text, caret, selection and an undo history of records. Every change to
 * the text goes through putIn or takeOut, which log it in changes_ as (position, removed text,
 * units added) and set textDirty_; setText instead clears that log and sets replaced_. The editing
 * methods change the text, then hand a Record to add, which drops any redo tail, merges runs of
 * like records and puts a separator record first when separator_ is set. undo and redo walk
 * history_ from undoState_ one step at a time, restoring the text, caret and selection; selDirty_
 * tells that the selection changed.
 */
#include "widgets/editbox_text.h"

#include <algorithm>

namespace marlowen {

namespace {

// Room kept after a large text that arrives in an empty box, so that the keys typed next do not move it.
qsizetype roomAfter(qsizetype size) {
  // For example, 100,000 units keep 12,500 spare; anything under 32,768 units keeps 4,096.
  return std::max<qsizetype>(size / 8, 4096);
}

}  // namespace

qsizetype EditText::anchor() const {
  if (!hasSelection()) return cursor_;
  // The anchor is whichever end of the selection the caret is not at.
  return cursor_ == selStart_ ? selEnd_ : selStart_;
}

QString EditText::selectedText() const {
  return hasSelection() ? text_.mid(selStart_, selEnd_ - selStart_) : QString();
}

void EditText::putIn(qsizetype pos, const QString& text) {
  if (text.isEmpty()) return;
  // With the text empty, appending is the same as inserting at pos, so the reserve is done only in
  // that case.
  if (text_.isEmpty() && text.size() > 4096) {
    text_.reserve(text.size() + roomAfter(text.size()));
    text_.append(text);
  } else {
    text_.insert(pos, text);
  }
  changes_.push_back({pos, QString(), text.size()});
  textDirty_ = true;
}

QString EditText::takeOut(qsizetype pos, qsizetype length) {
  QString removed = text_.mid(pos, length);
  if (length == text_.size())
    text_.clear();  // the whole text: its memory goes too
  else
    text_.remove(pos, length);
  changes_.push_back({pos, removed, 0});
  textDirty_ = true;
  return removed;
}

void EditText::internalDeselect() {
  // The flag is raised only if a non-empty selection existed; |= keeps a flag already raised.
  selDirty_ |= selEnd_ > selStart_;
  selStart_ = selEnd_ = 0;
}

void EditText::placeSelection(qsizetype start, qsizetype end) {
  if (start != selStart_ || end != selEnd_) selDirty_ = true;
  selStart_ = start;
  selEnd_ = end;
}

void EditText::setText(const QString& text) {
  internalDeselect();
  // History, caret and change log are reset even when the text is the same; the caret goes to the
  // end.
  if (text_ != text) textDirty_ = true;
  text_ = text;
  history_.clear();
  history_.shrink_to_fit();
  undoState_ = 0;
  separator_ = false;
  cursor_ = text_.size();
  changes_.clear();
  replaced_ = true;
}

void EditText::add(Record record, qsizetype caretAtSeparator) {
  // A new record after undos discards everything that could have been redone.
  history_.erase(history_.begin() + static_cast<std::ptrdiff_t>(undoState_), history_.end());
  // The separator stores the caret given by the caller and the current selection, which redo
  // restores; the record itself is then pushed without trying a merge.
  if (separator_ && undoState_ > 0 && history_[undoState_ - 1].kind != kSeparator) {
    Record separator(kSeparator);
    separator.cursor = caretAtSeparator;
    separator.selStart = selStart_;
    separator.selEnd = selEnd_;
    history_.push_back(std::move(separator));
  } else if (!history_.empty()) {
    // The line edit keeps a record per character; a run of them is one record here.
    Record& last = history_.back();
    // Typing on: an insert at 5 of 3 units (5 to 8) and a new one at 8 of 1 become one insert at 5
    // of 4 units.
    if (record.kind == kInsert && last.kind == kInsert && last.pos + last.length == record.pos) {
      last.length += record.length;
      separator_ = false;
      undoState_ = history_.size();
      return;
    }
    // Backspacing on: a removal at 7 of 1 unit and a new one at 6 become one at 6 of 2 units, the
    // text prepended so it reads in order.
    if (record.kind == kRemove && last.kind == kRemove && record.pos + record.length == last.pos) {
      last.text.prepend(record.text);
      last.pos = record.pos;
      last.length += record.length;
      separator_ = false;
      undoState_ = history_.size();
      return;
    }
    // Forward deletes keep the same position, so their texts append.
    if (record.kind == kDelete && last.kind == kDelete && last.pos == record.pos) {
      last.text.append(record.text);
      last.length += record.length;
      separator_ = false;
      undoState_ = history_.size();
      return;
    }
  }
  separator_ = false;
  history_.push_back(std::move(record));
  undoState_ = history_.size();
}

void EditText::moveCursor(qsizetype pos, bool mark) {
  if (pos != cursor_) separate();
  if (mark) {
    qsizetype anchor = cursor_;
    // With the caret at one end of a selection the other end anchors; otherwise the caret itself
    // does.
    if (selEnd_ > selStart_ && cursor_ == selStart_)
      anchor = selEnd_;
    else if (selEnd_ > selStart_ && cursor_ == selEnd_)
      anchor = selStart_;
    selStart_ = std::min(anchor, pos);
    selEnd_ = std::max(anchor, pos);
    selDirty_ = true;
  } else {
    internalDeselect();
  }
  cursor_ = pos;
}

void EditText::setSelection(qsizetype start, qsizetype length) {
  // A start outside the text is ignored entirely.
  if (start < 0 || start > text_.size()) return;
  if (length > 0) {
    if (start == selStart_ && start + length == selEnd_ && cursor_ == selEnd_) return;
    selStart_ = start;
    // The end is clamped to the text, so the selection may be shorter than asked.
    selEnd_ = std::min(start + length, text_.size());
    cursor_ = selEnd_;
  } else if (length < 0) {
    if (start == selEnd_ && start + length == selStart_ && cursor_ == selStart_) return;
    selStart_ = std::max<qsizetype>(start + length, 0);
    selEnd_ = start;
    cursor_ = selStart_;
  } else if (selStart_ != selEnd_) {
    selStart_ = selEnd_ = 0;
    cursor_ = start;
  } else {
    cursor_ = start;
    return;
  }
  selDirty_ = true;
}

void EditText::selectAll() {
  // Collapsing everything to 0 makes moveCursor anchor at 0, selecting 0 to the end.
  selStart_ = selEnd_ = cursor_ = 0;
  moveCursor(text_.size(), true);
}

void EditText::deselect() {
  internalDeselect();
}

void EditText::removeSelectedText() {
  if (!(selStart_ < selEnd_ && selEnd_ <= text_.size())) return;
  separate();
  Record mark(kSetSelection);
  mark.cursor = cursor_;
  mark.selStart = selStart_;
  mark.selEnd = selEnd_;
  add(std::move(mark), cursor_);
  // With the caret inside the selection (selStart up to but not selEnd) undo puts it back from the
  // record; otherwise undo puts it after the restored text.
  Record removal((selStart_ <= cursor_ && cursor_ < selEnd_) ? kDeleteSelection : kRemoveSelection);
  removal.pos = selStart_;
  removal.length = selEnd_ - selStart_;
  removal.cursor = cursor_;
  removal.text = takeOut(selStart_, removal.length);
  add(std::move(removal), cursor_);
  // Selection 2 to 6: a caret at 6 goes to 2, one at 9 goes to 5.
  if (cursor_ > selStart_) cursor_ -= std::min(cursor_, selEnd_) - selStart_;
  internalDeselect();
}

void EditText::insert(const QString& text) {
  removeSelectedText();
  if (text.isEmpty()) return;
  if (hasSelection()) {
    // A selection that could not be removed (an input method's that reaches past the end) is recorded, as
    // the line edit records it.
    Record mark(kSetSelection);
    mark.cursor = cursor_;
    mark.selStart = selStart_;
    mark.selEnd = selEnd_;
    add(std::move(mark), cursor_);
  }
  const qsizetype pos = cursor_;
  putIn(pos, text);
  Record insertion(kInsert);
  insertion.pos = pos;
  insertion.length = text.size();
  // The line edit records where a step ended after its first character had gone in.
  add(std::move(insertion), pos + 1);
  cursor_ = pos + text.size();
}

void EditText::backspace() {
  if (hasSelection()) {
    removeSelectedText();
    return;
  }
  if (cursor_ == 0) return;
  qsizetype units = 1;
  // A surrogate pair goes out whole, so no half character is left.
  if (cursor_ >= 2 && text_.at(cursor_ - 1).isLowSurrogate() && text_.at(cursor_ - 2).isHighSurrogate())
    units = 2;
  Record removal(kRemove);
  removal.pos = cursor_ - units;
  removal.length = units;
  // The line edit records its step from the last character: the caret is one before where it was.
  const qsizetype caretAtSeparator = cursor_ - 1;
  removal.text = takeOut(removal.pos, units);
  add(std::move(removal), caretAtSeparator);
  cursor_ -= units;
}

void EditText::del(qsizetype units) {
  if (hasSelection()) {
    removeSelectedText();
    return;
  }
  // At the end of the text nothing is deleted; the caret stays, as deletion is after it.
  units = std::min(units, text_.size() - cursor_);
  if (units <= 0) return;
  Record removal(kDelete);
  removal.pos = cursor_;
  removal.length = units;
  removal.text = takeOut(cursor_, units);
  add(std::move(removal), cursor_);
}

// Undoes records, latest first, until the step ends: where the next record is of another kind, unless that
// record only belongs to a selection removed with this one. The line edit's rule, record for record.
void EditText::undo() {
  if (!isUndoAvailable()) return;
  internalDeselect();
  while (undoState_ > 0) {
    // undoState_ counts the records applied; each step back undoes the record just below it.
    Record& r = history_[--undoState_];
    switch (r.kind) {
      case kInsert:
        // The removed text is kept in the record so redo can put it back; the removal kinds below
        // clear it again once restored.
        r.text = takeOut(r.pos, r.length);
        cursor_ = r.pos;
        break;
      case kSetSelection:
        selStart_ = r.selStart;
        selEnd_ = r.selEnd;
        selDirty_ = true;
        cursor_ = r.cursor;
        break;
      case kRemove:
      case kRemoveSelection:
        putIn(r.pos, r.text);
        r.text = QString();
        cursor_ = r.pos + r.length;
        break;
      case kDelete:
        putIn(r.pos, r.text);
        r.text = QString();
        cursor_ = r.pos;
        break;
      case kDeleteSelection:
        putIn(r.pos, r.text);
        r.text = QString();
        cursor_ = r.cursor;
        break;
      case kSeparator:
        // A separator never ends the step by itself: the loop goes on to the record below.
        continue;
    }
    if (undoState_ > 0) {
      const Kind next = history_[undoState_ - 1].kind;
      // This test rests on the declared order of Kind, comparing both kinds with kRemoveSelection.
      if (next != r.kind && next < kRemoveSelection && (r.kind < kRemoveSelection || next == kSeparator))
        break;
    }
  }
  textDirty_ = true;
}

void EditText::redo() {
  if (!isRedoAvailable()) return;
  internalDeselect();
  while (undoState_ < history_.size()) {
    Record& r = history_[undoState_++];
    switch (r.kind) {
      case kInsert:
        putIn(r.pos, r.text);
        r.text = QString();
        cursor_ = r.pos + r.length;
        break;
      case kSetSelection:
      case kSeparator:
        // Redoing a separator or selection mark restores the caret and selection it stored.
        selStart_ = r.selStart;
        selEnd_ = r.selEnd;
        selDirty_ = true;
        cursor_ = r.cursor;
        break;
      case kRemove:
      case kDelete:
      case kRemoveSelection:
      case kDeleteSelection:
        r.text = takeOut(r.pos, r.length);
        // The text taken out goes into the record for the next undo, and any selection set earlier
        // in the step is dropped.
        internalDeselect();
        cursor_ = r.pos;
        break;
    }
    if (undoState_ < history_.size()) {
      const Kind next = history_[undoState_].kind;
      if (next != r.kind && r.kind < kRemoveSelection && next != kSeparator &&
          (next < kRemoveSelection || r.kind == kSeparator))
        break;
    }
  }
  textDirty_ = true;
}

}  // namespace marlowen
