/*
 * Shows an EditBox to assistive tools as an editable text by answering the toolkit's text and
 * editable-text interfaces through the box's public calls. Every answer is read from the box when
 * it is asked for, and the interface keeps no state of its own. Offsets are units of the box's
 * QString text. Edits from a tool build the whole new text and hand it to setText, so they take
 * the same path as any other replacement of the text.
 */
#include "widgets/editbox_accessible.h"

#include <QAccessibleWidget>
#include <QFontMetrics>

#include "widgets/editbox.h"

namespace marlowen {

namespace {

class EditBoxAccessible : public QAccessibleWidget,
                          public QAccessibleTextInterface,
                          public QAccessibleEditableTextInterface {
 public:
  // Registers textChanged and returnPressed as the signals that control this box, named by their
  // signatures as strings.
  explicit EditBoxAccessible(EditBox* box) : QAccessibleWidget(box, QAccessible::EditableText) {
    addControllingSignal(QStringLiteral("textChanged(const QString&)"));
    addControllingSignal(QStringLiteral("returnPressed()"));
  }

  // Text and editable-text queries get this object cast to the matching base; any other type goes
  // to the widget's default answer.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface)
      return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  // The Value is the box's text; when that is empty, the widget's own answer for the type is used.
  QString text(QAccessible::Text type) const override {
    QString str;
    if (type == QAccessible::Value) str = box()->text();
    if (str.isEmpty()) str = QAccessibleWidget::text(type);
    return str;
  }

  void setText(QAccessible::Text type, const QString& text) override {
    if (type == QAccessible::Value)
      box()->setText(text);
    else
      QAccessibleWidget::setText(type, text);
  }

  // Editable and selectable text are always set; read-only is added only when the box is
  // read-only.
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = true;
    if (box()->isReadOnly()) state.readOnly = true;
    state.selectableText = true;
    return state;
  }

  // Text.

  void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
  QString attributes(int offset, int* startOffset, int* endOffset) const override {
    // A one-line box has no text attributes.
    *startOffset = *endOffset = offset;
    return QString();
  }
  int cursorPosition() const override { return box()->cursorPosition(); }
  QRect characterRect(int offset) const override {
    const QString ch = text(offset, offset + 1);
    // An offset at or past the end gives an empty character and so an empty rectangle. For "abc"
    // at offset 1, the rectangle starts at placeOf(1) and is as wide as the advance of "b".
    if (ch.isEmpty()) return QRect();
    // As the line edit answers it: from the start of the line, at the top margin, as wide as the character.
    const int x = box()->placeOf(offset);
    const QFontMetrics fm(box()->font());
    QRect r(x, box()->textMargins().top(), fm.horizontalAdvance(ch), fm.height());
    r.moveTo(box()->mapToGlobal(r.topLeft()));
    return r;
  }
  int selectionCount() const override { return box()->hasSelectedText() ? 1 : 0; }
  int offsetAtPoint(const QPoint& point) const override {
    return box()->cursorPositionAt(box()->mapFromGlobal(point));
  }
  void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
    // Only index 0 has a selection; any other index leaves both offsets at 0. The end is the start
    // plus the selection's length.
    if (selectionIndex != 0) return;
    *startOffset = box()->selectionStart();
    *endOffset = *startOffset + box()->selectionLength();
  }
  QString text(int startOffset, int endOffset) const override {
    // A reversed range gives nothing. QString::mid clamps offsets that run past the text.
    if (startOffset > endOffset) return QString();
    return box()->text().mid(startOffset, endOffset - startOffset);
  }
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                           int* endOffset) const override {
    // An offset of -2 is answered at the caret's position.
    if (offset == -2) offset = cursorPosition();
    return QAccessibleTextInterface::textBeforeOffset(offset, boundaryType, startOffset, endOffset);
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                          int* endOffset) const override {
    if (offset == -2) offset = cursorPosition();
    return QAccessibleTextInterface::textAfterOffset(offset, boundaryType, startOffset, endOffset);
  }
  QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                       int* endOffset) const override {
    if (offset == -2) offset = cursorPosition();
    return QAccessibleTextInterface::textAtOffset(offset, boundaryType, startOffset, endOffset);
  }
  void removeSelection(int selectionIndex) override {
    if (selectionIndex == 0) box()->deselect();
  }
  void setCursorPosition(int position) override { box()->setCursorPosition(position); }
  void setSelection(int selectionIndex, int startOffset, int endOffset) override {
    if (selectionIndex == 0) box()->setSelection(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return static_cast<int>(box()->text().size()); }
  void scrollToSubstring(int startIndex, int endIndex) override {
    // The caret goes to endIndex first and then to startIndex, where it stays.
    box()->setCursorPosition(endIndex);
    box()->setCursorPosition(startIndex);
  }

  // Editing.

  void deleteText(int startOffset, int endOffset) override {
    // QString::remove does nothing when the start is past the text. QString::insert past the end
    // pads the text with spaces up to the offset.
    box()->setText(box()->text().remove(startOffset, endOffset - startOffset));
  }
  void insertText(int offset, const QString& text) override {
    box()->setText(box()->text().insert(offset, text));
  }
  void replaceText(int startOffset, int endOffset, const QString& text) override {
    box()->setText(box()->text().replace(startOffset, endOffset - startOffset, text));
  }

 private:
  // The widget is always the EditBox given at construction, so the static cast holds.
  EditBox* box() const { return static_cast<EditBox*>(widget()); }
};

}  // namespace

QAccessibleInterface* editBoxAccessible(EditBox* box) {
  return new EditBoxAccessible(box);
}

}  // namespace marlowen
