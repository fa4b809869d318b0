/*
 * A one-line text box that behaves like the toolkit's line edit in its keys, menu, mouse, drops,
 * input methods, caret blinking, scrolling and painting. It keeps its text in an EditText model
 * and lays the text out with its own layout object, which can measure a long line piece by piece.
 * Every edit goes through text_ and then finishChange, which replays the recorded changes onto
 * layout_, shifts the scroll anchor, posts accessibility events and emits the signals. Text set
 * from the program's bytes is kept as those bytes until the first change. Composed input-method
 * text lives in preedit_ and the layout, not in text_.
 */
#include "widgets/editbox.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOptionFrame>
#include <QTextCharFormat>
#include <QTimer>
#include <algorithm>
#include <limits>

#include "widgets/gbk.h"

using marlowen::Fixed;
using marlowen::fixedToReal;
using marlowen::realToFixed;

namespace marlowen {

namespace {

// Unicode line and paragraph separators count as well as CR and LF, so none of them can enter the
// single line.
bool isLineBreak(QChar c) {
  return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// Returns -1 when there is no break at or after from.
qsizetype firstLineBreak(QStringView text, qsizetype from = 0) {
  for (qsizetype i = from; i < text.size(); ++i)
    if (isLineBreak(text.at(i))) return i;
  return -1;
}

}  // namespace

// Leading breaks are skipped, so a paste that starts with a newline still brings its first line:
// "\r\nab\ncd" gives "ab". A text without a break comes back unchanged, and one made only of
// breaks gives the empty string.
QString firstLineOf(const QString& inserted) {
  if (firstLineBreak(inserted) < 0) return inserted;
  qsizetype from = 0;
  while (from < inserted.size() && isLineBreak(inserted.at(from))) ++from;
  const qsizetype end = firstLineBreak(inserted, from);
  return inserted.mid(from, end < 0 ? -1 : end - from);
}

// Finds what a change inserted by trimming the common prefix and then the common suffix, keeps
// only the first line of that part, and places the caret after it. Example: before "ab", after
// "aX\nYb": head 1, tail 1, the inserted "X\nY" becomes "X", and the result is "aXb" with the
// caret at 2.
std::pair<QString, qsizetype> oneLineReplacing(const QString& before, const QString& after) {
  if (firstLineBreak(after) < 0) return {after, after.size()};
  // What the change inserted lies between the part it kept at the front and the part it kept at the end.
  qsizetype head = 0;
  const qsizetype common = std::min(before.size(), after.size());
  while (head < common && before.at(head) == after.at(head)) ++head;
  qsizetype tail = 0;
  // The tail stays within common - head, so the prefix and the suffix never overlap in the shorter
  // string.
  while (tail < common - head && before.at(before.size() - 1 - tail) == after.at(after.size() - 1 - tail))
    ++tail;
  const QString inserted = firstLineOf(after.mid(head, after.size() - head - tail));
  return {after.left(head) + inserted + after.right(tail), head + inserted.size()};
}

}  // namespace marlowen

namespace {

// Where the line edit puts its line inside its contents rectangle (its own constants).
constexpr int kHorizontalMargin = 2;
// Both margins are in pixels and also enter xToPos, adjustedControlRect, the size hints and the
// vertical placement in paintEvent.
constexpr int kVerticalMargin = 1;

// Whether the desktop's keys are X11's (a selection is left by the arrow keys at its end, Ctrl+Shift+Insert
// pastes the selection) rather than Windows': only X11's bind a key to deleting the whole line.
bool x11Keys() {
  // Cached in a function-local static on the first call, so a later change of key bindings is not
  // seen.
  static const bool x11 = !QKeySequence::keyBindings(QKeySequence::DeleteCompleteLine).isEmpty();
  return x11;
}

// The shortcut shown beside an item of the edit menu.
QString shortcutText(QKeySequence::StandardKey key) {
  // Gives the empty string when the application hides shortcuts in context menus. Otherwise a tab
  // puts the shortcut in the menu's shortcut column.
  if (QCoreApplication::testAttribute(Qt::AA_DontShowShortcutsInContextMenus)) return QString();
  return u'\t' + QKeySequence(key).toString(QKeySequence::NativeText);
}

void setActionIcon(QAction* action, const QString& name) {
  const QIcon icon = QIcon::fromTheme(name);
  // A theme without the icon leaves the action without one rather than setting a null icon.
  if (!icon.isNull()) action->setIcon(icon);
}

// Whether a key's text is something to type, as the toolkit's editors decide it.
bool isAcceptableInput(const QKeyEvent* event) {
  const QString text = event->text();
  if (text.isEmpty()) return false;
  const QChar c = text.at(0);
  // Format characters such as zero-width joiners are typed even with Ctrl held.
  if (c.category() == QChar::Other_Format) return true;
  // Ctrl and Ctrl+Shift combinations are shortcuts, not typing.
  if (event->modifiers() == Qt::ControlModifier ||
      event->modifiers() == (Qt::ShiftModifier | Qt::ControlModifier))
    return false;
  if (c.isPrint()) return true;
  if (c.category() == QChar::Other_PrivateUse) return true;
  // A surrogate pair counts only when both halves arrive in the same event.
  return c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate();
}

}  // namespace

EditBox::EditBox(QWidget* parent) : QWidget(parent) {
  // The layout holds a pointer to the model's string. Later edits reach the layout only through
  // the replaced() and reset() calls in finishChange.
  layout_.setText(&text_.text());
  updateLayoutFont();
  setCursor(Qt::IBeamCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed, QSizePolicy::LineEdit));
  setBackgroundRole(QPalette::Base);
  // Key compression lets the toolkit merge a burst of typed characters into one key event, so one
  // insert covers them all.
  setAttribute(Qt::WA_KeyCompression);
  setMouseTracking(true);
  setAcceptDrops(true);
  setAttribute(Qt::WA_MacShowFocusRect);
  // Refreshed on StyleChange in event(). mouseMoveEvent uses it to jump to an end when a drag
  // leaves the line vertically.
  mouseYThreshold_ = QGuiApplication::styleHints()->mouseQuickSelectionThreshold();
  applyClassPalette();
}

EditBox::~EditBox() = default;

// A desktop theme can give line edits a palette of their own; the box is one.
void EditBox::applyClassPalette() {
  // The palette registered for the QLineEdit class is set only when it differs from the
  // application's, so an ordinary palette stays inherited.
  const QPalette lineEdit = QApplication::palette("QLineEdit");
  if (lineEdit != QApplication::palette()) setPalette(lineEdit);
}

void EditBox::updateLayoutFont() {
  layout_.setFont(font());
  // Bumping version_ makes paintEvent recompute its cached ink height.
  ++version_;
}

// ---------------------------------------------------------------------------------------------------------
// The program's bytes.

void EditBox::setBytes(marlowen::TextView text) {
  // Composed text is committed first, so it is not placed at a caret in a text about to be
  // replaced.
  commitPreedit();
  text_.setText(marlowen::toQString(text));
  finishChange(false);
  // The bytes are recorded after finishChange, because finishChange clears written_ and ownsBytes_
  // on any change of text. Assigning them earlier would have them wiped at once.
  written_.assign(text);
  ownsBytes_ = true;
  // The caret goes to the start, so a long value shows its beginning.
  moveCursor(0, false);
}

marlowen::Text EditBox::bytes() const {
  // Until the first change, the exact bytes given to setBytes come back with no round trip through
  // the toolkit string. After a change, the shown text is converted.
  return ownsBytes_ ? written_ : marlowen::fromQString(text());
}

// ---------------------------------------------------------------------------------------------------------
// Changes.

void EditBox::finishChange(bool edited) {
  // Each take resets its flag in the model. A mutation of text_ must therefore be followed by
  // finishChange, or the layout, the signals and accessibility fall out of step with the text.
  const bool replaced = text_.takeReplaced();
  std::vector<marlowen::EditText::Change> changes = text_.takeChanges();
  const bool changed = text_.takeTextDirty();
  if (replaced || !changes.empty()) {
    // The text composed so far goes back in after the change, at the caret.
    const QString composed = preedit_;
    // The composed text is taken out of the layout before the changes are replayed, since change
    // positions count in the text without it. It is put back at the new caret below.
    if (composing()) layout_.setPreedit(-1, QString(), {});
    if (replaced) {
      // The view stays where it was painted last, as the line edit's does.
      layout_.reset();
      scrollAnchor_ = -1;
      scroll_ = paintedScroll_;
    } else {
      // Changes are replayed in order. An anchor after the removed span shifts by the size
      // difference; an anchor inside it snaps to the change's start. Example: anchor 50 and a
      // change at 10 removing 5 and adding 2 give 47.
      for (const auto& c : changes) {
        layout_.replaced(c.from, c.removed, c.added);
        if (scrollAnchor_ > c.from) {
          if (scrollAnchor_ >= c.from + c.removed.size())
            scrollAnchor_ += c.added - c.removed.size();
          else
            scrollAnchor_ = c.from;
        }
      }
    }
    if (!composed.isEmpty()) layout_.setPreedit(text_.cursor(), composed, {});
    ++version_;
  }
  if (QAccessible::isActive()) {
    for (const auto& c : changes) {
      // For each change the removal is announced before the insertion at the same offset.
      if (!c.removed.isEmpty()) {
        QAccessibleTextRemoveEvent event(this, static_cast<int>(c.from), c.removed);
        QAccessible::updateAccessibility(&event);
      }
      if (c.added > 0) {
        QAccessibleTextInsertEvent event(this, static_cast<int>(c.from), text_.text().mid(c.from, c.added));
        QAccessible::updateAccessibility(&event);
      }
    }
    // A whole replacement also gets a full update event carrying the caret, on top of any
    // per-change events.
    if (replaced && changed) {
      QAccessibleTextUpdateEvent event(this, 0, QString(), text_.text());
      event.setCursorPosition(cursorPosition());
      QAccessible::updateAccessibility(&event);
    }
  }
  if (changed) {
    // Any change of text ends byte ownership, so bytes() converts from then on.
    ownsBytes_ = false;
    written_ = marlowen::Text();
    // textEdited fires only when the caller passes edited. setText, setBytes and clear pass false,
    // and input-method events pass whether they brought input.
    if (edited) {
      edited_ = true;
      emit textEdited(text_.text());
    }
    emit textChanged(text_.text());
  }
  if (text_.takeSelectionDirty()) selectionChangedByUser();
  // lastCursorPos_ is the caret as last announced, so cursorPositionChanged carries both the old
  // and the new value. A caret event goes to accessibility only when nothing is selected.
  if (cursorPosition() != lastCursorPos_) {
    const int old = lastCursorPos_;
    lastCursorPos_ = cursorPosition();
    emit cursorPositionChanged(old, lastCursorPos_);
    if (QAccessible::isActive() && !hasSelectedText()) {
      QAccessibleTextCursorEvent event(this, lastCursorPos_);
      QAccessible::updateAccessibility(&event);
    }
  }
  // Input methods are told that the caret rectangle may have moved.
  updateMicroFocus();
  update();
}

void EditBox::selectionChangedByUser() {
  // While composing, the caret's visibility is left to input-method handling. Otherwise a
  // selection hides the caret unless the style blinks it over selections.
  if (!composing()) setCursorVisible(hasSelectedText() ? blinksWhenSelected() : hasFocus());
  emit selectionChanged();
  if (QAccessible::isActive()) {
    QAccessibleTextSelectionEvent event(this, selectionStart(), selectionEnd());
    event.setCursorPosition(cursorPosition());
    QAccessible::updateAccessibility(&event);
  }
}

void EditBox::moveCursor(qsizetype pos, bool mark) {
  commitPreedit();
  // Out-of-range positions are clamped to the text. With mark set, the selection extends from the
  // anchor instead of collapsing.
  text_.moveCursor(std::clamp<qsizetype>(pos, 0, text_.size()), mark);
  finishChange();
}

void EditBox::setText(const QString& text) {
  // A running input method is reset before the commit, so its state matches the new text.
  if (composing()) QGuiApplication::inputMethod()->reset();
  commitPreedit();
  // Marks the box edited, so the next focus-out emits editingFinished.
  edited_ = true;
  // A text with line breaks keeps the first line of what it brings.
  const auto [oneLine, caret] = marlowen::oneLineReplacing(text_.text(), text);
  text_.setText(oneLine);
  if (caret != oneLine.size()) text_.placeCursor(caret);
  finishChange(false);
}

void EditBox::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

void EditBox::setCursorPosition(int position) {
  // Positions past the end are ignored; negative ones go to 0.
  if (position <= text_.size()) moveCursor(std::max(0, position), false);
}

int EditBox::cursorPositionAt(const QPoint& pos) {
  return xToPos(pos.x());
}

void EditBox::setSelection(int start, int length) {
  // A start outside the text does nothing.
  if (start < 0 || start > text_.size()) return;
  commitPreedit();
  text_.setSelection(start, length);
  finishChange();
  // The caret is hidden at once rather than at the next blink, unless the style blinks it over
  // selections.
  if (hasSelectedText() && !blinksWhenSelected()) setCursorVisible(false);
}

void EditBox::cursorForward(bool mark, int steps) {
  qsizetype c = text_.cursor();
  // Steps go by the layout's cursor positions, not UTF-16 units, so a surrogate pair or combining
  // sequence is crossed in one step. A negative count walks back.
  for (; steps > 0; --steps) c = layout_.nextCursorPosition(c, QTextLayout::SkipCharacters);
  for (; steps < 0; ++steps) c = layout_.previousCursorPosition(c, QTextLayout::SkipCharacters);
  moveCursor(c, mark);
}

void EditBox::cursorBackward(bool mark, int steps) {
  cursorForward(mark, -steps);
}

void EditBox::cursorWordForward(bool mark) {
  moveCursor(layout_.nextCursorPosition(text_.cursor(), QTextLayout::SkipWords), mark);
}

void EditBox::cursorWordBackward(bool mark) {
  moveCursor(layout_.previousCursorPosition(text_.cursor(), QTextLayout::SkipWords), mark);
}

void EditBox::home(bool mark) {
  moveCursor(0, mark);
}

void EditBox::end(bool mark) {
  moveCursor(text_.size(), mark);
}

void EditBox::backspace() {
  text_.backspace();
  finishChange();
}

void EditBox::del() {
  const qsizetype c = text_.cursor();
  // The count is the distance to the layout's next cursor position, so a whole cluster after the
  // caret goes.
  text_.del(layout_.nextCursorPosition(c, QTextLayout::SkipCharacters) - c);
  finishChange();
}

void EditBox::setReadOnly(bool readOnly) {
  // Returns early when nothing changes, so the ReadOnlyChange event and the accessibility notice
  // go out only on a real switch.
  if (readOnly_ == readOnly) return;
  readOnly_ = readOnly;
  updateCursorBlinking();
  // With the caret hidden, blinking is turned off as well.
  if (!cursorVisible_) setBlinkingCursorEnabled(false);
  setAttribute(Qt::WA_MacShowFocusRect, !readOnly);
  setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
  setCursor(readOnly ? Qt::ArrowCursor : Qt::IBeamCursor);
  // Sent to the box itself so that anything watching for the state change sees it.
  QEvent event(QEvent::ReadOnlyChange);
  QCoreApplication::sendEvent(this, &event);
  update();
  if (QAccessible::isActive()) {
    QAccessible::State changed;
    changed.readOnly = true;
    QAccessibleStateChangeEvent ev(this, changed);
    QAccessible::updateAccessibility(&ev);
  }
}

void EditBox::clear() {
  if (hasFocus()) QGuiApplication::inputMethod()->reset();
  commitPreedit();
  // Clearing goes through the model's selection and removal rather than through setText.
  text_.placeSelection(0, text_.size());
  text_.removeSelectedText();
  text_.separate();
  finishChange(false);
}

void EditBox::selectAll() {
  commitPreedit();
  text_.selectAll();
  finishChange();
}

void EditBox::deselect() {
  text_.deselect();
  finishChange();
}

void EditBox::insert(const QString& text) {
  // Typed or dropped text keeps only its first line.
  text_.insert(marlowen::firstLineOf(text));
  finishChange();
}

void EditBox::undo() {
  if (hasFocus()) QGuiApplication::inputMethod()->reset();
  // Composition is committed before the read-only check, so a read-only box also ends its
  // composition here.
  commitPreedit();
  if (readOnly_) return;
  text_.undo();
  finishChange();
}

void EditBox::redo() {
  if (hasFocus()) QGuiApplication::inputMethod()->reset();
  commitPreedit();
  if (readOnly_) return;
  text_.redo();
  finishChange();
}

void EditBox::cut() {
  if (hasSelectedText()) {
    copy();
    del();
  }
}

void EditBox::copy() const {
  copyTo(QClipboard::Clipboard);
}

void EditBox::paste() {
  pasteFrom(QClipboard::Clipboard);
}

void EditBox::copyTo(int mode) const {
  const QString t = selectedText();
  // An empty selection leaves the clipboard untouched.
  if (!t.isEmpty()) QGuiApplication::clipboard()->setText(t, static_cast<QClipboard::Mode>(mode));
}

void EditBox::pasteFrom(int mode) {
  const QString clip =
      marlowen::firstLineOf(QGuiApplication::clipboard()->text(static_cast<QClipboard::Mode>(mode)));
  // Only the first line of the clipboard is pasted. An empty paste still runs when text is
  // selected, so the selection is removed.
  if (!clip.isEmpty() || hasSelectedText()) {
    text_.separate();
    text_.insert(clip);
    text_.separate();
    finishChange();
  }
}

void EditBox::deleteSelected() {
  if (!hasSelectedText()) return;
  if (hasFocus()) QGuiApplication::inputMethod()->reset();
  text_.removeSelectedText();
  text_.separate();
  finishChange();
}

// Finds the word start by stepping back from the position after the click, so a click on a word's
// first character still selects that word. The next word boundary is the end, trimmed of trailing
// spaces but never below the clicked position. Example: in "ab cd", clicking at 1 steps back from
// 2 to 0; if the next boundary is 3, the space trims it to 2, and 0..2 is selected.
void EditBox::selectWordAt(qsizetype cursor) {
  qsizetype next = cursor + 1;
  // At the end of the text the position after would be out of range, so it stays at the end.
  if (next > text_.size()) --next;
  const qsizetype c = layout_.previousCursorPosition(next, QTextLayout::SkipWords);
  moveCursor(c, false);
  qsizetype end = layout_.nextCursorPosition(c, QTextLayout::SkipWords);
  while (end > cursor && text_.text().at(end - 1).isSpace()) --end;
  moveCursor(end, true);
}

// ---------------------------------------------------------------------------------------------------------
// Input methods.

void EditBox::commitPreedit() {
  // The input method is asked to commit first, and the resulting inputMethodEvent ends
  // composition. Only if composition is still running afterwards is the composed text dropped from
  // the display here, without entering the text.
  if (!composing()) return;
  QGuiApplication::inputMethod()->commit();
  if (!composing()) return;
  preedit_.clear();
  preeditCursor_ = 0;
  layout_.setPreedit(-1, QString(), {});
  ++version_;
  update();
}

void EditBox::inputMethodEvent(QInputMethodEvent* e) {
  if (readOnly_) {
    // Ignored rather than accepted, so the event is not consumed.
    e->ignore();
    return;
  }
  // Committed text is cut to its first line like any other insertion.
  const QString commit = marlowen::firstLineOf(e->commitString());
  // True when the event commits, replaces or changes the composed text. In that case the selection
  // is removed first, as typing over it would remove it.
  const bool gettingInput = !commit.isEmpty() || e->preeditString() != preedit_ || e->replacementLength() > 0;
  bool selectionChange = false;
  if (gettingInput) text_.removeSelectedText();

  // Computed before the replacement moves the caret: the caret after the commit, less the part of
  // the replacement that lay before it. Example: caret 10, replacementStart -2, length 2, commit
  // "ab" gives c = 10 + 2 - 2 = 10.
  qsizetype c = text_.cursor();  // the caret after the committed text
  if (e->replacementStart() <= 0)
    c += commit.size() - std::min(-e->replacementStart(), e->replacementLength());
  // replacementStart is relative to the caret and is clamped so it cannot go before the start.
  text_.placeCursor(std::max<qsizetype>(text_.cursor() + e->replacementStart(), 0));
  if (e->replacementLength()) {
    text_.placeSelection(text_.cursor(), text_.cursor() + e->replacementLength());
    text_.removeSelectedText();
  }
  // A commit leaves the caret after it. Without one, the precomputed c is used, clamped to the
  // text.
  if (!commit.isEmpty())
    text_.insert(commit);
  else
    text_.placeCursor(std::clamp<qsizetype>(c, 0, text_.size()));

  for (const QInputMethodEvent::Attribute& a : e->attributes()) {
    if (a.type == QInputMethodEvent::Selection) {
      // start + length is the caret, so a negative length gives a backwards selection, which the
      // swap normalises. A zero length clears any selection.
      const qsizetype cursor = std::clamp<qsizetype>(a.start + a.length, 0, text_.size());
      if (a.length) {
        qsizetype start = std::clamp<qsizetype>(a.start, 0, text_.size());
        qsizetype end = cursor;
        if (end < start) std::swap(start, end);
        text_.placeSelection(start, end);
        selectionChange = true;
      } else {
        if (text_.hasSelection()) selectionChange = true;
        text_.placeSelection(0, 0);
      }
      text_.placeCursor(cursor);
    }
  }
  // The text being composed goes in at the caret, with the input method's formats and caret.
  const QString preedit = e->preeditString();
  // The composed caret defaults to the end of the composed text. A Cursor attribute sets it, and a
  // zero length there hides the caret.
  int preeditCursor = static_cast<int>(preedit.size());
  bool hide = false;
  QList<QTextLayout::FormatRange> formats;
  for (const QInputMethodEvent::Attribute& a : e->attributes()) {
    if (a.type == QInputMethodEvent::Cursor) {
      preeditCursor = a.start;
      hide = !a.length;
    } else if (a.type == QInputMethodEvent::TextFormat) {
      const QTextCharFormat f = qvariant_cast<QTextFormat>(a.value).toCharFormat();
      if (f.isValid()) {
        QTextLayout::FormatRange o;
        // Format ranges are relative to the composed text, so they are shifted by the caret into
        // layout positions.
        o.start = a.start + static_cast<int>(text_.cursor());
        o.length = a.length;
        o.format = f;
        formats.append(o);
      }
    }
  }
  // The text layout follows the text first, then takes the composed text at the caret.
  const QString previous = preedit_;
  // Clearing preedit_ before finishChange keeps it from putting the old composed text back into
  // the layout.
  preedit_.clear();
  layout_.setPreedit(-1, QString(), {});
  finishChange(gettingInput);
  // The layout and version_ change only when there is or was composed text.
  if (!preedit.isEmpty() || !previous.isEmpty()) {
    preedit_ = preedit;
    preeditCursor_ = preeditCursor;
    hideCursor_ = hide;
    layout_.setPreedit(text_.cursor(), preedit, formats);
    ++version_;
  } else {
    preeditCursor_ = preeditCursor;
    hideCursor_ = hide;
  }
  // Selection changes made through the attributes are announced here.
  if (selectionChange) emit selectionChanged();
  updateMicroFocus();
  update();
}

QVariant EditBox::inputMethodQuery(Qt::InputMethodQuery property) const {
  return inputMethodQuery(property, QVariant());
}

// Of a long text, input methods are shown the stretch around the caret (the positions they get count in
// it); of a short one, all of it, as the line edit does.
QVariant EditBox::inputMethodQuery(Qt::InputMethodQuery property, QVariant argument) const {
  const QString& text = text_.text();
  // A text longer than kLongText (K) exposes K/2 characters on each side of the caret, and
  // positions are made relative to from. Example: a caret at c far from both ends gives
  // surrounding text c-K/2..c+K/2 and reports the cursor at K/2.
  const bool window = text.size() > kLongText;
  const qsizetype from = window ? std::max<qsizetype>(0, text_.cursor() - kLongText / 2) : 0;
  const qsizetype to = window ? std::min(text.size(), text_.cursor() + kLongText / 2) : text.size();
  // xToPos is a non-const member, so the query casts away const to call it.
  auto* self = const_cast<EditBox*>(this);
  switch (property) {
    case Qt::ImEnabled:
      return isEnabled();
    case Qt::ImCursorRectangle:
      return cursorRect();
    case Qt::ImAnchorRectangle:
      return adjustedControlRect(rectForPos(hasSelectedText() ? text_.anchor() : caretShown()));
    case Qt::ImFont:
      return font();
    case Qt::ImAbsolutePosition:
    case Qt::ImCursorPosition: {
      const QPointF pt = argument.toPointF();
      // A point argument asks for the position under that x, offset into the window.
      if (!pt.isNull()) return QVariant(self->xToPos(qRound(pt.x())) - static_cast<int>(from));
      // ImAbsolutePosition reports the caret in the whole text; ImCursorPosition reports it in the
      // window.
      return QVariant(static_cast<int>((property == Qt::ImAbsolutePosition ? 0 : -from) + text_.cursor()));
    }
    case Qt::ImSurroundingText:
      return QVariant(window ? text.mid(from, to - from) : text);
    case Qt::ImCurrentSelection:
      return QVariant(selectedText());
    case Qt::ImMaximumTextLength:
      return QVariant(std::numeric_limits<int>::max());
    case Qt::ImAnchorPosition:
      // The anchor is clamped into the window before it is made relative.
      return QVariant(static_cast<int>(std::clamp(text_.anchor(), from, to) - from));
    case Qt::ImReadOnly:
      return isReadOnly();
    case Qt::ImTextBeforeCursor: {
      const QPointF pt = argument.toPointF();
      const qsizetype at = pt.isNull() ? text_.cursor() : self->xToPos(qRound(pt.x()));
      // Gives all of the text before the caret in a short text, and at most K/2 characters in a
      // long one.
      return text.mid(std::max<qsizetype>(window ? at - kLongText / 2 : 0, 0),
                      at - (window ? std::max<qsizetype>(at - kLongText / 2, 0) : 0));
    }
    case Qt::ImTextAfterCursor: {
      const QPointF pt = argument.toPointF();
      const qsizetype at = pt.isNull() ? text_.cursor() : self->xToPos(qRound(pt.x()));
      return text.mid(at, window ? kLongText / 2 : -1);
    }
    default:
      return QWidget::inputMethodQuery(property);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Keys.

void EditBox::processShortcutOverride(QKeyEvent* ke) {
  // Accepting a ShortcutOverride keeps a window shortcut on the same key from firing, so the box
  // gets the key press. Editing keys are claimed only when the box is writable. Plain or Shift
  // keys below Key_Escape are character keys and are claimed likewise; Home, End and the arrows
  // are always claimed.
  if (ke == QKeySequence::Copy || ke == QKeySequence::MoveToNextWord ||
      ke == QKeySequence::MoveToPreviousWord || ke == QKeySequence::MoveToStartOfLine ||
      ke == QKeySequence::MoveToEndOfLine || ke == QKeySequence::MoveToStartOfDocument ||
      ke == QKeySequence::MoveToEndOfDocument || ke == QKeySequence::SelectNextWord ||
      ke == QKeySequence::SelectPreviousWord || ke == QKeySequence::SelectStartOfLine ||
      ke == QKeySequence::SelectEndOfLine || ke == QKeySequence::SelectStartOfBlock ||
      ke == QKeySequence::SelectEndOfBlock || ke == QKeySequence::SelectStartOfDocument ||
      ke == QKeySequence::SelectAll || ke == QKeySequence::SelectEndOfDocument) {
    ke->accept();
  } else if (ke == QKeySequence::Paste || ke == QKeySequence::Cut || ke == QKeySequence::Redo ||
             ke == QKeySequence::Undo || ke == QKeySequence::DeleteCompleteLine) {
    if (!readOnly_) ke->accept();
  } else if (ke->modifiers() == Qt::NoModifier || ke->modifiers() == Qt::ShiftModifier ||
             ke->modifiers() == Qt::KeypadModifier) {
    if (ke->key() < Qt::Key_Escape) {
      if (!readOnly_) ke->accept();
    } else {
      switch (ke->key()) {
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
          if (!readOnly_) ke->accept();
          break;
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Left:
        case Qt::Key_Right:
          ke->accept();
          break;
        default:
          break;
      }
    }
  }
}

// The line edit's keys, one for one.
void EditBox::processKey(QKeyEvent* event) {
  // The event is ignored after the signals, so it still reaches the parent, such as a dialog with
  // a default button.
  if (event->key() == Qt::Key_Enter || event->key() == Qt::Key_Return) {
    QInputMethod* inputMethod = QGuiApplication::inputMethod();
    inputMethod->commit();
    if (!(inputMethodHints() & Qt::ImhMultiLine)) inputMethod->hide();
    emit returnPressed();
    edited_ = false;
    emit editingFinished();
    event->ignore();
    return;
  }
  const bool ltr = textDirection() == Qt::LeftToRight;
  bool unknown = false;
  if (event == QKeySequence::Undo) {
    if (!readOnly_) undo();
  } else if (event == QKeySequence::Redo) {
    if (!readOnly_) redo();
  } else if (event == QKeySequence::SelectAll) {
    selectAll();
  } else if (event == QKeySequence::Copy) {
    copy();
  } else if (event == QKeySequence::Paste) {
    if (!readOnly_) {
      int mode = QClipboard::Clipboard;
      // With X11 bindings, Ctrl+Shift+Insert pastes the primary selection instead of the
      // clipboard.
      if (x11Keys() && event->modifiers() == (Qt::CTRL | Qt::SHIFT) && event->key() == Qt::Key_Insert)
        mode = QClipboard::Selection;
      pasteFrom(mode);
    }
  } else if (event == QKeySequence::Cut) {
    if (!readOnly_ && hasSelectedText()) {
      copy();
      del();
    }
  } else if (event == QKeySequence::DeleteEndOfLine) {
    if (!readOnly_) {
      // Selects from the caret onward, copies it, then deletes it, so the removed text can be
      // pasted back.
      setSelection(cursorPosition(), static_cast<int>(text_.size()));
      copy();
      del();
    }
  } else if (event == QKeySequence::MoveToStartOfLine || event == QKeySequence::MoveToStartOfBlock) {
    home(false);
  } else if (event == QKeySequence::MoveToEndOfLine || event == QKeySequence::MoveToEndOfBlock) {
    end(false);
  } else if (event == QKeySequence::SelectStartOfLine || event == QKeySequence::SelectStartOfBlock) {
    home(true);
  } else if (event == QKeySequence::SelectEndOfLine || event == QKeySequence::SelectEndOfBlock) {
    end(true);
  } else if (event == QKeySequence::MoveToNextChar) {
    // With X11 keys, an arrow leaves a selection at its end instead of stepping from the caret.
    if (hasSelectedText() && x11Keys())
      moveCursor(text_.selectionEnd(), false);
    else
      cursorForward(false, ltr ? 1 : -1);
  } else if (event == QKeySequence::SelectNextChar) {
    cursorForward(true, ltr ? 1 : -1);
  } else if (event == QKeySequence::MoveToPreviousChar) {
    if (hasSelectedText() && x11Keys())
      moveCursor(text_.selectionStart(), false);
    else
      cursorForward(false, ltr ? -1 : 1);
  } else if (event == QKeySequence::SelectPreviousChar) {
    cursorForward(true, ltr ? -1 : 1);
  } else if (event == QKeySequence::MoveToNextWord) {
    ltr ? cursorWordForward(false) : cursorWordBackward(false);
  } else if (event == QKeySequence::MoveToPreviousWord) {
    ltr ? cursorWordBackward(false) : cursorWordForward(false);
  } else if (event == QKeySequence::SelectNextWord) {
    ltr ? cursorWordForward(true) : cursorWordBackward(true);
  } else if (event == QKeySequence::SelectPreviousWord) {
    ltr ? cursorWordBackward(true) : cursorWordForward(true);
  } else if (event == QKeySequence::Delete) {
    if (!readOnly_) del();
  } else if (event == QKeySequence::DeleteEndOfWord) {
    if (!readOnly_) {
      cursorWordForward(true);
      del();
    }
  } else if (event == QKeySequence::DeleteStartOfWord) {
    if (!readOnly_) {
      cursorWordBackward(true);
      // Deletes only when the word step selected something.
      if (hasSelectedText()) del();
    }
  } else if (event == QKeySequence::DeleteCompleteLine) {
    if (!readOnly_) {
      setSelection(0, static_cast<int>(text_.size()));
      copy();
      del();
    }
  } else if (event->modifiers() & Qt::ControlModifier) {
    if (event->key() == Qt::Key_Backspace) {
      if (!readOnly_) {
        cursorWordBackward(true);
        del();
      }
    } else {
      unknown = true;
    }
  } else if (event->key() == Qt::Key_Backspace) {
    if (!readOnly_) backspace();
  } else {
    unknown = true;
  }

  // A key that matches no binding becomes typing when the box is writable and the key is
  // acceptable. Other such keys are ignored so they propagate.
  if (unknown && !readOnly_ && isAcceptableInput(event)) {
    insert(event->text());
    event->accept();
    return;
  }
  if (unknown) {
    event->ignore();
  } else {
    // After a handled key, the selection goes to the primary selection where the platform has one.
    if (QGuiApplication::clipboard()->supportsSelection()) copyTo(QClipboard::Selection);
    event->accept();
  }
}

void EditBox::keyPressEvent(QKeyEvent* event) {
  processKey(event);
  if (event->isAccepted()) {
    // The widget's layout direction follows the text direction.
    if (layoutDirection() != textDirection()) setLayoutDirection(textDirection());
    // An accepted key restarts blinking with the caret shown.
    updateCursorBlinking();
  }
}

void EditBox::keyReleaseEvent(QKeyEvent* /*event*/) {
  updateCursorBlinking();
}

// ---------------------------------------------------------------------------------------------------------
// Mouse.

bool EditBox::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::ContextMenu:
      // No context menu opens while composing.
      if (composing()) return true;
      break;
    case QEvent::WindowActivate:
      // Deferred one event-loop turn, until focus has settled. A box that is left without focus
      // when its window is activated drops its selection.
      QTimer::singleShot(0, this, [this] {
        if (!hasFocus() && hasSelectedText()) deselect();
      });
      break;
    case QEvent::ShortcutOverride:
      processShortcutOverride(static_cast<QKeyEvent*>(e));
      break;
    case QEvent::Show:
      if (hasFocus()) {
        setBlinkingCursorEnabled(true);
        if ((!hasSelectedText() && !composing()) || blinksWhenSelected()) setCursorVisible(true);
      }
      break;
    case QEvent::StyleChange:
      mouseYThreshold_ = QGuiApplication::styleHints()->mouseQuickSelectionThreshold();
      break;
    default:
      break;
  }
  return QWidget::event(e);
}

// A click inside text being composed belongs to the input method.
bool EditBox::mouseToInputMethod(QMouseEvent* e) {
  // A press, move or release on the composed text, or just at its end, is consumed. Only the
  // release goes on to the input method, as a click at the offset within the composed text.
  if (!composing()) return false;
  const int offset = xToPos(e->position().toPoint().x()) - cursorPosition();
  if (offset < 0 || offset > preedit_.size()) return false;
  if (e->type() == QEvent::MouseButtonRelease)
    QGuiApplication::inputMethod()->invokeAction(QInputMethod::Click, offset);
  return true;
}

void EditBox::mousePressEvent(QMouseEvent* e) {
  mousePressPos_ = e->position().toPoint();
  if (mouseToInputMethod(e)) return;
  if (e->button() == Qt::RightButton) return;
  // A press within the drag distance of the last double-click, before the double-click interval
  // has passed, is a third click and selects all.
  if (tripleClickTimer_.isActive() &&
      (e->position().toPoint() - tripleClick_).manhattanLength() < QApplication::startDragDistance()) {
    selectAll();
    return;
  }
  const bool mark = e->modifiers() & Qt::ShiftModifier;
  moveCursor(xToPos(e->position().toPoint().x()), mark);
}

void EditBox::mouseMoveEvent(QMouseEvent* e) {
  if (e->buttons() & Qt::LeftButton) {
    const QPoint at = e->position().toPoint();
    // Dragging more than the threshold below the press selects to the end (to the start in a
    // right-to-left layout), and dragging above it selects to the other end. A zero threshold
    // turns this off.
    if (mouseYThreshold_ > 0 && at.y() > mousePressPos_.y() + mouseYThreshold_) {
      layoutDirection() == Qt::RightToLeft ? home(true) : end(true);
    } else if (mouseYThreshold_ > 0 && at.y() + mouseYThreshold_ < mousePressPos_.y()) {
      layoutDirection() == Qt::RightToLeft ? end(true) : home(true);
    } else if (composing()) {
      const int start = xToPos(mousePressPos_.x());
      const int current = xToPos(at.x());
      if (start != current) setSelection(start, current - start);
    } else {
      moveCursor(xToPos(at.x()), true);
    }
  }
  mouseToInputMethod(e);
}

void EditBox::mouseReleaseEvent(QMouseEvent* e) {
  if (mouseToInputMethod(e)) return;
  if (QGuiApplication::clipboard()->supportsSelection()) {
    if (e->button() == Qt::LeftButton) {
      copyTo(QClipboard::Selection);
    } else if (!readOnly_ && e->button() == Qt::MiddleButton) {
      deselect();
      pasteFrom(QClipboard::Selection);
    }
  }
  // The software input panel, where there is one, comes up as the line edit asks for it.
  if (!readOnly_ && rect().contains(e->position().toPoint()) && e->button() == Qt::LeftButton &&
      qApp->autoSipEnabled()) {
    const auto behaviour =
        QStyle::RequestSoftwareInputPanel(style()->styleHint(QStyle::SH_RequestSoftwareInputPanel));
    // When the click only gave focus, the panel is shown only if the style asks for it on every
    // click.
    if (!clickCausedFocus_ || behaviour == QStyle::RSIP_OnMouseClick) QGuiApplication::inputMethod()->show();
  }
  clickCausedFocus_ = false;
}

void EditBox::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  int position = xToPos(e->position().toPoint().x());
  // The composed text is committed first and the click mapped into the text after the commit. A
  // click on the composed text is clamped into what was inserted, or dropped as -1 if nothing was
  // inserted; a click beyond it shifts by the length difference. Example: 3 composed characters at
  // 5, committed as 2, map a click at 10 to 9.
  if (composing()) {
    const int preeditPos = cursorPosition();
    const int posInPreedit = position - preeditPos;
    const int preeditLength = static_cast<int>(preedit_.size());
    const bool onPreedit = posInPreedit >= 0 && posInPreedit <= preeditLength;
    const qsizetype before = text_.size();
    commitPreedit();
    const int sizeChange = static_cast<int>(text_.size() - before);
    if (onPreedit)
      position = sizeChange == 0 ? -1 : std::clamp(position, preeditPos, preeditPos + sizeChange);
    else if (position > preeditPos)
      position += sizeChange - preeditLength;
  }
  if (position >= 0) selectWordAt(position);
  // Arms the triple-click check in mousePressEvent.
  tripleClickTimer_.start(QApplication::doubleClickInterval(), this);
  tripleClick_ = e->position().toPoint();
}

void EditBox::contextMenuEvent(QContextMenuEvent* event) {
  if (QMenu* menu = createStandardContextMenu()) {
    // Deleted when closed, so each right-click builds a fresh menu with the current states.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
  }
}

// The line edit's menu, with its texts (translated with the toolkit's own translations).
QMenu* EditBox::createStandardContextMenu() {
  // Looked up in the QLineEdit translation context, so the toolkit's own translations of the line
  // edit's menu apply.
  const auto tr = [](const char* text) { return QCoreApplication::translate("QLineEdit", text); };
  auto* popup = new QMenu(this);
  // The object name the line edit's menu carries.
  popup->setObjectName(QStringLiteral("qt_edit_menu"));
  QAction* action = nullptr;
  if (!readOnly_) {
    action = popup->addAction(tr("&Undo") + shortcutText(QKeySequence::Undo));
    action->setEnabled(isUndoAvailable());
    setActionIcon(action, QStringLiteral("edit-undo"));
    connect(action, &QAction::triggered, this, &EditBox::undo);
    action = popup->addAction(tr("&Redo") + shortcutText(QKeySequence::Redo));
    action->setEnabled(isRedoAvailable());
    setActionIcon(action, QStringLiteral("edit-redo"));
    connect(action, &QAction::triggered, this, &EditBox::redo);
    popup->addSeparator();
    action = popup->addAction(tr("Cu&t") + shortcutText(QKeySequence::Cut));
    action->setEnabled(hasSelectedText());
    setActionIcon(action, QStringLiteral("edit-cut"));
    connect(action, &QAction::triggered, this, &EditBox::cut);
  }
  action = popup->addAction(tr("&Copy") + shortcutText(QKeySequence::Copy));
  action->setEnabled(hasSelectedText());
  setActionIcon(action, QStringLiteral("edit-copy"));
  connect(action, &QAction::triggered, this, &EditBox::copy);
  if (!readOnly_) {
    action = popup->addAction(tr("&Paste") + shortcutText(QKeySequence::Paste));
    // Enabled by the clipboard's whole text, not by its first line.
    action->setEnabled(!QGuiApplication::clipboard()->text().isEmpty());
    setActionIcon(action, QStringLiteral("edit-paste"));
    connect(action, &QAction::triggered, this, &EditBox::paste);
    action = popup->addAction(tr("Delete"));
    action->setEnabled(!text_.text().isEmpty() && hasSelectedText());
    setActionIcon(action, QStringLiteral("edit-delete"));
    connect(action, &QAction::triggered, this, &EditBox::deleteSelected);
  }
  // The separator comes only after earlier items.
  if (!popup->isEmpty()) popup->addSeparator();
  action = popup->addAction(tr("Select All") + shortcutText(QKeySequence::SelectAll));
  action->setEnabled(!text_.text().isEmpty() && !text_.allSelected());
  setActionIcon(action, QStringLiteral("edit-select-all"));
  connect(action, &QAction::triggered, this, &EditBox::selectAll);
  return popup;
}

// ---------------------------------------------------------------------------------------------------------
// Drops.

void EditBox::dragMoveEvent(QDragMoveEvent* e) {
  // Only plain text is accepted, and only when the box is writable. The caret follows the pointer
  // and is shown as the drop point.
  if (!readOnly_ && e->mimeData()->hasFormat(QStringLiteral("text/plain"))) {
    e->acceptProposedAction();
    moveCursor(xToPos(e->position().toPoint().x()), false);
    cursorVisible_ = true;
    update();
  }
}

void EditBox::dragEnterEvent(QDragEnterEvent* e) {
  dragMoveEvent(e);
}

void EditBox::dragLeaveEvent(QDragLeaveEvent* /*event*/) {
  if (cursorVisible_) {
    cursorVisible_ = false;
    update();
  }
}

void EditBox::dropEvent(QDropEvent* e) {
  const QString str = e->mimeData()->text();
  if (!str.isNull() && !readOnly_) {
    if (e->source() == this && e->dropAction() == Qt::CopyAction) deselect();
    const int cursorPos = xToPos(e->position().toPoint().x());
    const int selStart = cursorPos;
    const int oldSelStart = selectionStart();
    const int oldSelEnd = selectionEnd();
    moveCursor(cursorPos, false);
    cursorVisible_ = false;
    e->acceptProposedAction();
    const QString line = marlowen::firstLineOf(str);
    insert(line);
    const int length = static_cast<int>(line.size());
    if (e->source() == this) {
      if (e->dropAction() == Qt::MoveAction) {
        // For a move within the box, a drop inside the old selection is selected from the old
        // start, and a drop after it is shifted left by the inserted length. A drop before it
        // stays where it landed.
        if (selStart > oldSelStart && selStart <= oldSelEnd)
          setSelection(oldSelStart, length);
        else if (selStart > oldSelEnd)
          setSelection(selStart - length, length);
        else
          setSelection(selStart, length);
      } else {
        setSelection(selStart, length);
      }
    }
  } else {
    e->ignore();
    update();
  }
}

// ---------------------------------------------------------------------------------------------------------
// Focus and the caret.

void EditBox::focusInEvent(QFocusEvent* e) {
  // Tab, backtab and shortcut focus select all of the text unless a selection exists. Mouse focus
  // is remembered, so the release of that click can hold back the input panel.
  if (e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason ||
      e->reason() == Qt::ShortcutFocusReason) {
    if (!hasSelectedText())
      selectAll();
    else
      updateMicroFocus();
  } else if (e->reason() == Qt::MouseFocusReason) {
    clickCausedFocus_ = true;
    updateMicroFocus();
  }
  setBlinkingCursorEnabled(true);
  if ((!hasSelectedText() && !composing()) || blinksWhenSelected()) setCursorVisible(true);
  update();
}

void EditBox::focusOutEvent(QFocusEvent* e) {
  const Qt::FocusReason reason = e->reason();
  // Losing focus to another window or to a popup keeps the selection; any other reason drops it.
  if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) deselect();
  setCursorVisible(false);
  setBlinkingCursorEnabled(false);
  // editingFinished is held back while focus is in a popup whose parent is the box, such as its
  // context menu.
  if (reason != Qt::PopupFocusReason ||
      !(QApplication::activePopupWidget() && QApplication::activePopupWidget()->parentWidget() == this)) {
    if (edited_) {
      emit editingFinished();
      edited_ = false;
    }
  }
  QWidget::focusOutEvent(e);
}

bool EditBox::blinksWhenSelected() const {
  QStyleOptionFrame opt;
  initStyleOption(&opt);
  return style()->styleHint(QStyle::SH_BlinkCursorWhenTextSelected, &opt, this);
}

void EditBox::setCursorVisible(bool visible) {
  if (cursorVisible_ == visible) return;
  cursorVisible_ = visible;
  update(cursorRect());
}

void EditBox::setBlinkingCursorEnabled(bool enabled) {
  if (blinkEnabled_ == enabled) return;
  blinkEnabled_ = enabled;
  // While blinking, a change of the desktop's flash time restarts the timer at the new rate.
  if (enabled)
    connect(QGuiApplication::styleHints(), &QStyleHints::cursorFlashTimeChanged, this,
            &EditBox::updateCursorBlinking);
  else
    disconnect(QGuiApplication::styleHints(), &QStyleHints::cursorFlashTimeChanged, this,
               &EditBox::updateCursorBlinking);
  updateCursorBlinking();
}

void EditBox::updateCursorBlinking() {
  blinkTimer_.stop();
  if (blinkEnabled_ && !readOnly_) {
    const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
    // Each phase lasts half the flash time. A flash time below 2 means no blinking, and the caret
    // stays on.
    if (flashTime >= 2) blinkTimer_.start(flashTime / 2, this);
  }
  blinkOn_ = true;
  update(cursorRect());
}

void EditBox::timerEvent(QTimerEvent* e) {
  if (e->timerId() == blinkTimer_.timerId()) {
    blinkOn_ = !blinkOn_;
    update(cursorRect());
  } else if (e->timerId() == tripleClickTimer_.timerId()) {
    tripleClickTimer_.stop();
  } else {
    QWidget::timerEvent(e);
  }
}

void EditBox::changeEvent(QEvent* ev) {
  switch (ev->type()) {
    case QEvent::ActivationChange:
      // Repaints on activation only when the palette differs between active and inactive.
      if (!palette().isEqual(QPalette::Active, QPalette::Inactive)) update();
      break;
    case QEvent::FontChange:
      updateLayoutFont();
      break;
    case QEvent::StyleChange:
      update();
      break;
    default:
      break;
  }
  QWidget::changeEvent(ev);
}

// ---------------------------------------------------------------------------------------------------------
// Places.

void EditBox::initStyleOption(QStyleOptionFrame* option) const {
  option->initFrom(this);
  option->rect = contentsRect();
  // The frame width is zero when frame_ is off.
  option->lineWidth = frame_ ? style()->pixelMetric(QStyle::PM_DefaultFrameWidth, option, this) : 0;
  option->midLineWidth = 0;
  option->state |= QStyle::State_Sunken;
  if (readOnly_) option->state |= QStyle::State_ReadOnly;
  option->features = QStyleOptionFrame::None;
}

QRect EditBox::contentsArea() const {
  QStyleOptionFrame opt;
  initStyleOption(&opt);
  return style()->subElementRect(QStyle::SE_LineEditContents, &opt, this).marginsRemoved(textMargins_);
}

Qt::LayoutDirection EditBox::textDirection() const {
  return layout_.direction();
}

qsizetype EditBox::caretShown() const {
  // Within composed text, the caret sits preeditCursor_ after the text caret.
  return text_.cursor() + (composing() ? preeditCursor_ : 0);
}

qsizetype EditBox::shownPosition(qsizetype textPos) const {
  // Positions after the caret shift by the composed text's length. Example: caret 4 and composed
  // "xy" show position 6 at 8, while 4 stays at 4.
  return textPos + (composing() && textPos > text_.cursor() ? preedit_.size() : 0);
}

Fixed EditBox::hscroll() const {
  // Without an anchor, scroll_ is absolute. With one, it is an offset from the anchor's current x,
  // so measuring blocks before the anchor, which moves its x, does not move the view.
  if (scrollAnchor_ < 0) return scroll_;
  return layout_.x(shownPosition(std::min(scrollAnchor_, text_.size()))) + scroll_;
}

void EditBox::setHscroll(Fixed scroll) {
  // When the whole line is measured, x values are final and the scroll is kept absolute.
  if (layout_.measuresAll() || layout_.isWhole()) {
    scrollAnchor_ = -1;
    scroll_ = scroll;
    return;
  }
  // A place of the text that stays where it is when blocks before it are measured.
  const qsizetype shownAnchor = layout_.anchorAt(std::max<Fixed>(scroll, 0));
  qsizetype anchor = shownAnchor;
  // An anchor after the caret is mapped back through the composed text to a text position, so it
  // survives the composed text going away.
  if (composing() && anchor > text_.cursor()) anchor = std::max(text_.cursor(), anchor - preedit_.size());
  scrollAnchor_ = anchor;
  scroll_ = scroll - layout_.x(shownPosition(anchor));
}

int EditBox::xToPos(int x, QTextLine::CursorPosition mode) {
  const QRect cr = contentsArea();
  // Pixels become Fixed at 64 per pixel, relative to the line's left edge and shifted by the
  // scroll.
  const Fixed lineX = Fixed{x - cr.x() - kHorizontalMargin} * 64 + hscroll();
  return static_cast<int>(layout_.positionAt(lineX, mode));
}

bool EditBox::inSelection(int x) {
  if (!hasSelectedText()) return false;
  const int pos = xToPos(x, QTextLine::CursorOnCharacter);
  // The range is half-open: the selection end itself is outside it.
  return pos >= text_.selectionStart() && pos < text_.selectionEnd();
}

QRect EditBox::rectForPos(qsizetype shownPos) const {
  const int cix = qRound(fixedToReal(layout_.x(shownPos)));
  QStyleOptionFrame opt;
  initStyleOption(&opt);
  const int w = style()->pixelMetric(QStyle::PM_TextCursorWidth, &opt, this);
  // The rectangle runs from 5 pixels left of the caret's x to w + 4 right of it, over the line's
  // height plus one.
  return QRect(cix - 5, 0, w + 9, layout_.height() + 1);
}

QRect EditBox::adjustedControlRect(const QRect& rect) const {
  const QRect widgetRect = !rect.isEmpty() ? rect : this->rect();
  const QRect cr = contentsArea();
  // Line coordinates go to widget coordinates through the scroll and the vertical offset set at
  // the last paint.
  const int cix = cr.x() - qRound(fixedToReal(hscroll())) + kHorizontalMargin;
  return widgetRect.translated(QPoint(cix, vscroll_));
}

int EditBox::placeOf(int position) const {
  return static_cast<int>(
      fixedToReal(layout_.x(shownPosition(std::clamp<qsizetype>(position, 0, text_.size())))));
}

QRect EditBox::cursorRect() const {
  return adjustedControlRect(rectForPos(caretShown()));
}

QSize EditBox::sizeHint() const {
  ensurePolished();
  const QFontMetrics fm(font());
  const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
  // The height is the font height or the small-icon size minus 2 (at least 14), whichever is
  // larger, plus margins. The width is 17 advances of 'x'; the style then adds its frame.
  const int h = std::max(fm.height(), std::max(14, iconSize - 2)) + 2 * kVerticalMargin + textMargins_.top() +
                textMargins_.bottom();
  const int w =
      fm.horizontalAdvance(u'x') * 17 + 2 * kHorizontalMargin + textMargins_.left() + textMargins_.right();
  QStyleOptionFrame opt;
  initStyleOption(&opt);
  return style()->sizeFromContents(QStyle::CT_LineEdit, &opt, QSize(w, h), this);
}

QSize EditBox::minimumSizeHint() const {
  ensurePolished();
  const QFontMetrics fm = fontMetrics();
  const int h =
      fm.height() + std::max(2 * kVerticalMargin, fm.leading()) + textMargins_.top() + textMargins_.bottom();
  const int w = fm.maxWidth() + 2 * kHorizontalMargin + textMargins_.left() + textMargins_.right();
  QStyleOptionFrame opt;
  initStyleOption(&opt);
  return style()->sizeFromContents(QStyle::CT_LineEdit, &opt, QSize(w, h), this);
}

// The line edit's scrolling: a text that fits is aligned; otherwise the view moves only as far as it must
// to keep the caret in it, and never shows room after the end of the text.
void EditBox::scrollToCaret(int lineWidth, Qt::Alignment alignment) {
  const qsizetype caret = caretShown();
  const Fixed w = Fixed{lineWidth} * 64;
  // Far from the start, the blocks that the rules look at are measured first: around the caret, the view,
  // and the two ends of the line.
  layout_.measureAround(caret, w + 64 * 64, w + 64 * 64);
  if (scrollAnchor_ >= 0)
    layout_.measureAround(shownPosition(std::min(scrollAnchor_, text_.size())), 0, 2 * w);
  layout_.measureAround(0, 0, w);
  layout_.measureAround(layout_.length(), w, 0);

  // The caret's x is rounded to whole pixels, as the used width is, so the comparisons below run
  // in pixel steps.
  const Fixed cix = Fixed{qRound(fixedToReal(layout_.x(caret)))} * 64;
  // The + 1 leaves room for a caret after the last character.
  const int widthUsedPixels = qRound(fixedToReal(layout_.width())) + 1;
  const Fixed widthUsed = Fixed{widthUsedPixels} * 64;
  Fixed h = hscroll();
  // For a line that fits, left alignment gives 0. Right alignment makes the scroll negative so the
  // end meets the right edge: 41 pixels used on a 100-pixel line gives -58 pixels. Centring splits
  // the spare pixels.
  if (widthUsed <= w) {
    switch (alignment & ~(Qt::AlignAbsolute | Qt::AlignVertical_Mask)) {
      case Qt::AlignRight:
        h = widthUsed - w + 64;
        break;
      case Qt::AlignHCenter:
        h = Fixed{(widthUsedPixels - lineWidth) / 2} * 64;
        break;
      default:
        h = 0;
        break;
    }
  } else if (cix - h >= w) {
    h = cix - w + 64;
  } else if (cix - h < 0 && h < widthUsed) {
    h = cix;
  } else if (widthUsed - h < w) {
    h = widthUsed - w + 64;
  } else {
    h = std::max<Fixed>(0, h);
  }
  setHscroll(h);
  // finishChange restores this value after a whole replacement.
  paintedScroll_ = h;
  // The blocks in view, measured: the place of the view does not move with them.
  if (scrollAnchor_ >= 0)
    layout_.measureAround(layout_.positionAt(hscroll(), QTextLine::CursorOnCharacter), 0, w);
}

void EditBox::paintEvent(QPaintEvent* /*event*/) {
  QPainter p(this);
  const QPalette pal = palette();
  QStyleOptionFrame panel;
  initStyleOption(&panel);
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &p, this);
  const QRect r =
      style()->subElementRect(QStyle::SE_LineEditContents, &panel, this).marginsRemoved(textMargins_);
  p.setClipRect(r);

  const QFontMetrics fm = fontMetrics();
  const Qt::Alignment va = QStyle::visualAlignment(textDirection(), QFlag(alignment_));
  const int lineWidth = r.width() - 2 * kHorizontalMargin;
  scrollToCaret(lineWidth, va);
  const Fixed scroll = hscroll();

  // The line is centred on the height of the ink of its characters: of all of them in a short text, as the
  // line edit does, of those in and beside the view in a long one.
  const Fixed reach = Fixed{fm.height()} * 64;
  // Drawing and the ink measurement cover the view plus one line height on each side.
  const std::pair range(scroll - reach, scroll + Fixed{lineWidth} * 64 + reach);
  // Recomputed when the text or font changed, and for a long text also when the view moved.
  if (inkVersion_ != version_ || (text_.size() + preedit_.size() >= kLongText && inkRange_ != range)) {
    inkVersion_ = version_;
    inkRange_ = range;
    if (text_.size() + preedit_.size() < kLongText) {
      inkHeight_ = fm.boundingRect(text_.text() + preedit_).height();
    } else {
      // The characters in range, widened by one position before and two after.
      const qsizetype from = layout_.previousCursorPosition(
          layout_.positionAt(range.first, QTextLine::CursorOnCharacter), QTextLayout::SkipCharacters);
      qsizetype to = layout_.positionAt(range.second, QTextLine::CursorOnCharacter);
      to = layout_.nextCursorPosition(layout_.nextCursorPosition(to, QTextLayout::SkipCharacters),
                                      QTextLayout::SkipCharacters);
      inkHeight_ = fm.boundingRect(layout_.shownText(from, to)).height();
    }
  }
  // A line whose glyphs reach beyond the font height is centred on its ink.
  const int fmHeight = std::max(inkHeight_, fm.height());
  switch (va & Qt::AlignVertical_Mask) {
    case Qt::AlignBottom:
      vscroll_ = r.y() + r.height() - fmHeight - kVerticalMargin;
      break;
    case Qt::AlignTop:
      vscroll_ = r.y() + kVerticalMargin;
      break;
    default:
      vscroll_ = r.y() + (r.height() - fmHeight + 1) / 2;
      break;
  }
  // The baseline stays where the font's ascent puts it, whatever fallback fonts the line uses.
  const int ascent = qRound(fixedToReal(layout_.ascent()));
  const QPointF topLeft(r.x() + kHorizontalMargin - fixedToReal(scroll), vscroll_ - (ascent - fm.ascent()));

  p.setPen(pal.text().color());
  const bool selection = hasSelectedText();
  // Only the range around the view is drawn; the range 0..0 draws no selection.
  layout_.draw(&p, topLeft, range.first, range.second, selection ? text_.selectionStart() : 0,
               selection ? text_.selectionEnd() : 0, pal, r);
  // The caret is drawn only when it is shown, the box is writable, the input method has not hidden
  // it, and the blink is in its on phase.
  if (cursorVisible_ && !readOnly_ && !hideCursor_ && blinkOn_)
    layout_.drawCursor(&p, topLeft, caretShown(),
                       style()->pixelMetric(QStyle::PM_TextCursorWidth, &panel, this));
}
