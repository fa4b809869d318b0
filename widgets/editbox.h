// A one-line edit box that owns the bytes written into it, and holds one line of any length.
//
// It looks and answers as the toolkit's line edit does (frame, places, scrolling, caret, selection, keys,
// mouse, undo, input methods, the clipboard, drops, its menu, what assistive tools are told), and offers
// the part of the line edit's interface the program uses, under the same names. What it does differently
// is inside: its text is held once (editbox_text.h), and the line is laid out a block at a time as far as
// it is shown (editbox_layout.h), where the line edit lays out and keeps the glyphs of all of it. A value of
// 50 MB costs a little over its 100 MB of characters, and a key typed into it as little as into a short one.
//
// The program's texts are GBK bytes: setBytes() keeps them, so that a text the box would show differently
// (bytes that are no character) reads back unchanged until the user changes it.
#pragma once

#include <QBasicTimer>
#include <QLineEdit>
#include <QMargins>
#include <QWidget>
#include <memory>

#include "text/text.h"
#include "widgets/editbox_layout.h"
#include "widgets/editbox_text.h"

class QMenu;
class QStyleOptionFrame;

namespace marlowen {

// A one-line box keeps the first line of what is pasted, dropped or committed into it: line breaks at the
// start of the inserted text are passed over, and it ends at the next one. Only line breaks at the start
// give nothing.
QString firstLineOf(const QString& inserted);

// The same for a whole new text replacing `before`: the part that differs from it is cut so, and line
// breaks that stay from `before` stay. Returns the new text and the caret after the inserted part.
std::pair<QString, qsizetype> oneLineReplacing(const QString& before, const QString& after);

}  // namespace marlowen

class EditBox : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged USER true)
  Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)
  Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly)
  Q_PROPERTY(int cursorPosition READ cursorPosition WRITE setCursorPosition)

 public:
  explicit EditBox(QWidget* parent = nullptr);
  ~EditBox() override;

  // Replaces the whole text and keeps the bytes, so that a text the toolkit would show differently (bytes
  // that are no character, a line break) reads back unchanged. The caret goes to the start, nothing is
  // selected, nothing can be undone.
  void setBytes(marlowen::TextView text);

  // The bytes last written while the shown text is still the one they gave; once the text changes in any
  // other way (typing, pasting, setText), the shown text.
  marlowen::Text bytes() const;

  // From this many characters on, the height of the line is taken from the characters in view rather
  // than from all of them (the line edit measures the ink of the whole text for it).
  static constexpr qsizetype kLongText = 4000;

  // The line edit's own interface, with its meaning.
  QString text() const { return text_.text(); }
  void setText(const QString& text);
  Qt::Alignment alignment() const { return alignment_; }
  void setAlignment(Qt::Alignment alignment);
  int cursorPosition() const { return static_cast<int>(text_.cursor()); }
  void setCursorPosition(int position);
  int cursorPositionAt(const QPoint& pos);
  bool hasSelectedText() const { return text_.hasSelection(); }
  QString selectedText() const { return text_.selectedText(); }
  int selectionStart() const { return static_cast<int>(text_.selectionStart()); }
  int selectionEnd() const { return static_cast<int>(text_.selectionEnd()); }
  int selectionLength() const { return selectionEnd() - selectionStart(); }
  void setSelection(int start, int length);
  void cursorForward(bool mark, int steps = 1);
  void cursorBackward(bool mark, int steps = 1);
  void cursorWordForward(bool mark);
  void cursorWordBackward(bool mark);
  void home(bool mark);
  void end(bool mark);
  void backspace();
  void del();
  bool isUndoAvailable() const { return !readOnly_ && text_.isUndoAvailable(); }
  bool isRedoAvailable() const { return !readOnly_ && text_.isRedoAvailable(); }
  bool isReadOnly() const { return readOnly_; }
  void setReadOnly(bool readOnly);
  QLineEdit::EchoMode echoMode() const { return QLineEdit::Normal; }
  QMargins textMargins() const { return textMargins_; }
  QRect cursorRect() const;
  // Where the character at a position starts, from the start of the line in pixels (the line edit's
  // cursorToX), for assistive tools.
  int placeOf(int position) const;
  QMenu* createStandardContextMenu();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  QVariant inputMethodQuery(Qt::InputMethodQuery property) const override;
  Q_INVOKABLE QVariant inputMethodQuery(Qt::InputMethodQuery property, QVariant argument) const;

 public slots:
  void clear();
  void selectAll();
  void deselect();
  void insert(const QString& text);
  void undo();
  void redo();
  void cut();
  void copy() const;
  void paste();

 signals:
  void textChanged(const QString& text);
  void textEdited(const QString& text);
  void cursorPositionChanged(int oldPos, int newPos);
  void selectionChanged();
  void returnPressed();
  void editingFinished();

 protected:
  void initStyleOption(QStyleOptionFrame* option) const;
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void changeEvent(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  // After every operation: the layout follows the text, the signals and announcements go out, the box is
  // painted again. `edited` when the user's editing changed the text.
  void finishChange(bool edited = true);
  void processKey(QKeyEvent* event);
  void processShortcutOverride(QKeyEvent* event);
  void moveCursor(qsizetype pos, bool mark);
  void commitPreedit();
  bool composing() const { return !preedit_.isEmpty(); }
  bool mouseToInputMethod(QMouseEvent* event);
  void copyTo(int mode) const;
  void pasteFrom(int mode);
  void deleteSelected();
  void selectWordAt(qsizetype pos);

  // Places.
  QRect contentsArea() const;
  qsizetype caretShown() const;
  // A position of the box's text in the shown text (the composed text put in at the caret).
  qsizetype shownPosition(qsizetype textPos) const;
  int xToPos(int x, QTextLine::CursorPosition mode = QTextLine::CursorBetweenCharacters);
  bool inSelection(int x);
  QRect adjustedControlRect(const QRect& rect) const;
  QRect rectForPos(qsizetype shownPos) const;
  marlowen::Fixed hscroll() const;
  void setHscroll(marlowen::Fixed scroll);
  void scrollToCaret(int lineWidth, Qt::Alignment alignment);
  Qt::LayoutDirection textDirection() const;

  // The caret.
  void setCursorVisible(bool visible);
  void setBlinkingCursorEnabled(bool enabled);
  void updateCursorBlinking();
  bool blinksWhenSelected() const;
  void selectionChangedByUser();
  void updateLayoutFont();
  void applyClassPalette();

  marlowen::EditText text_;
  mutable marlowen::LineLayout layout_;
  marlowen::Text written_;
  bool ownsBytes_ = false;

  Qt::Alignment alignment_ = Qt::AlignLeading | Qt::AlignVCenter;
  const bool frame_ = true;  // drawn as the line edit's frame
  bool readOnly_ = false;
  const QMargins textMargins_;  // none, as the line edit's by default

  // The scroll position: in 64ths of a pixel from the start of the line, or, while blocks far away keep
  // estimates, from a place in the line that measuring them does not move.
  marlowen::Fixed scroll_ = 0;
  qsizetype scrollAnchor_ = -1;
  marlowen::Fixed paintedScroll_ = 0;
  int vscroll_ = 0;
  int inkHeight_ = 0;
  std::pair<marlowen::Fixed, marlowen::Fixed> inkRange_{-1, -1};
  quint64 inkVersion_ = ~quint64{0};
  quint64 version_ = 0;  // counts the changes of the shown text

  QString preedit_;
  int preeditCursor_ = 0;
  bool hideCursor_ = false;

  bool cursorVisible_ = false;
  bool blinkEnabled_ = false;
  bool blinkOn_ = true;
  QBasicTimer blinkTimer_;
  QBasicTimer tripleClickTimer_;
  QPoint tripleClick_;
  QPoint mousePressPos_;
  int mouseYThreshold_ = 0;
  bool clickCausedFocus_ = false;
  bool edited_ = false;
  int lastCursorPos_ = -1;
};
