// What assistive tools see of a long-text editor: an editable, multi-line text whose offsets count the shown
// text, without the joins of long paragraphs.
#include <QAccessible>
#include <QAccessibleWidget>
#include <algorithm>
#include <limits>

#include "editor/longtextedit.h"

namespace marlowen {

namespace {

// Exposes a LongTextEdit through the text and editable-text interfaces. Every offset is taken from
// the editor's shown-text methods, shownText, shownLength, caretOffset, select and replaceShown,
// and never from its document.
class LongTextEditAccessible : public QAccessibleWidget,
                               public QAccessibleTextInterface,
                               public QAccessibleEditableTextInterface {
 public:
  explicit LongTextEditAccessible(LongTextEdit* box) : QAccessibleWidget(box, QAccessible::EditableText) {}

  // Returns this object cast to the interface asked for, so that each base pointer is the correct
  // one; any other type goes to QAccessibleWidget.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface)
      return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text type) const override {
    // Value is the whole shown text; the name, description and other texts come from the widget
    // base.
    if (type == QAccessible::Value) return box()->shownText();
    return QAccessibleWidget::text(type);
  }

  void setText(QAccessible::Text type, const QString& text) override {
    // Setting Value replaces everything from offset 0 to the shown length in a single replaceShown
    // call.
    if (type == QAccessible::Value)
      box()->replaceShown(0, box()->shownLength(), text);
    else
      QAccessibleWidget::setText(type, text);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    // editable and readOnly come from the same call, so they always agree; multiLine and
    // selectableText are always set.
    state.editable = !box()->isReadOnly();
    state.readOnly = box()->isReadOnly();
    state.multiLine = true;
    state.selectableText = true;
    return state;
  }

  // Text.

  void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
    // There is at most one selection, index 0, and it exists only when anchor and caret differ;
    // otherwise both offsets stay 0. An anchor of 7 and a caret of 3 give start 3 and end 7.
    if (selectionIndex != 0 || selectionCount() == 0) return;
    const qsizetype anchor = box()->anchorOffset();
    const qsizetype caret = box()->caretOffset();
    *startOffset = toInt(std::min(anchor, caret));
    *endOffset = toInt(std::max(anchor, caret));
  }
  int selectionCount() const override { return box()->anchorOffset() != box()->caretOffset() ? 1 : 0; }
  void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
  void removeSelection(int selectionIndex) override {
    // Removing the selection collapses it onto the caret.
    if (selectionIndex == 0) box()->select(box()->caretOffset(), box()->caretOffset());
  }
  void setSelection(int selectionIndex, int startOffset, int endOffset) override {
    if (selectionIndex == 0) box()->select(startOffset, endOffset);
  }
  int cursorPosition() const override { return toInt(box()->caretOffset()); }
  void setCursorPosition(int position) override { box()->select(position, position); }
  QString text(int startOffset, int endOffset) const override {
    // A reversed range gives empty text, and negative offsets are raised to 0.
    if (endOffset < startOffset) return QString();
    return box()->shownText(std::max(0, startOffset), std::max(0, endOffset));
  }
  int characterCount() const override { return toInt(box()->shownLength()); }
  QRect characterRect(int offset) const override {
    const QRect rect = box()->characterRect(offset);
    // The editor gives the rectangle in viewport coordinates; only its top-left corner is mapped
    // to the screen, and its size is kept.
    return QRect(box()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
  }
  int offsetAtPoint(const QPoint& point) const override {
    return toInt(box()->offsetAt(box()->viewport()->mapFromGlobal(point)));
  }
  void scrollToSubstring(int startIndex, int /*endIndex*/) override { box()->scrollToOffset(startIndex); }
  QString attributes(int /*offset*/, int* startOffset, int* endOffset) const override {
    // Plain text: one run without attributes.
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
  }

  // Editing.

  void deleteText(int startOffset, int endOffset) override {
    // Deleting is a replacement with empty text, just as inserting is a replacement of an empty
    // range.
    box()->replaceShown(startOffset, endOffset, {});
  }
  void insertText(int offset, const QString& text) override { box()->replaceShown(offset, offset, text); }
  void replaceText(int startOffset, int endOffset, const QString& text) override {
    box()->replaceShown(startOffset, endOffset, text);
  }

 private:
  LongTextEdit* box() const { return static_cast<LongTextEdit*>(widget()); }
  static int toInt(qsizetype value) {
    // Narrows qsizetype offsets to int by clamping: a length beyond the int maximum is reported as
    // that maximum, and -1 stays -1.
    return static_cast<int>(std::clamp<qsizetype>(value, -1, std::numeric_limits<int>::max()));
  }
};

// Asked for each class of an object from its own up: an editor is described as one from its own class on,
// whatever class is made from it.
QAccessibleInterface* longTextEditInterface(const QString& className, QObject* object) {
  if (className == QLatin1String(LongTextEdit::staticMetaObject.className()))
    if (auto* box = qobject_cast<LongTextEdit*>(object)) return new LongTextEditAccessible(box);
  // Any other class name or object gives nullptr, so the factory offers no interface for it.
  return nullptr;
}

}  // namespace

void installLongTextEditAccessibility() {
  // The function-local static runs the lambda only once, so repeated calls install the factory a
  // single time.
  static const bool installed = [] {
    QAccessible::installFactory(longTextEditInterface);
    return true;
  }();
  Q_UNUSED(installed);
}

}  // namespace marlowen
