// The multi-line output box: red text on white, word wrap, no scroll bars, and exact bytes back.
//
// A QPlainTextEdit that gives back exactly the bytes written into it until the user edits it, CR LF pairs and
// all (it keeps them where its text would not give them back). A long paragraph is stored as blocks of a few
// thousand characters (outputbox_document.h), so that a statement of many megabytes on one line shows and
// edits as fast as a short one. What the user meets is the text without those joins: caret motions,
// selections, the clipboard, drag and drop, input methods and assistive tools all work on the shown text.
//
// A text of many megabytes goes into the box a slice at a time: the first at once, so that its start is
// shown, the rest in later turns of the event loop, so that the window goes on answering meanwhile. While
// it goes in, bytes() already gives all of it; whatever needs the whole shown text (the user's keys, clicks,
// drops and menu in the box, and the operations below) first puts the rest in.
#pragma once

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPointF>
#include <QTextCursor>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "text/text.h"
#include "widgets/outputbox_document.h"

class OutputBox : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit OutputBox(QWidget* parent = nullptr);
  ~OutputBox() override;

  // Replaces the whole text and forgets what could be undone.
  void setBytes(marlowen::TextView text);
  // The same with a text that the box takes over rather than copies.
  void takeBytes(marlowen::Text text);
  // Whether a long text is still going in; and putting the rest of it in at once.
  bool isFilling() const { return fill_ != nullptr; }
  void finishFilling();
  // The written bytes while the box is unedited (also after the user's edits have all been undone); after
  // an edit, the shown text with every line break as CR LF.
  marlowen::Text bytes() const;

  // bytes(), gathered a slice per turn of the event loop, for a caller that must not hold the window up with
  // a text of many megabytes; `done` gets them. A text still going in is waited for; an edit or a new text
  // meanwhile starts the reading again. Another read, or cancelRead(), drops this one without a call.
  void readBytes(std::function<void(marlowen::Text)> done);
  void cancelRead();
  bool isReading() const { return read_ != nullptr; }

  // The shown text and places in it, counted in characters: a line break is one character ('\n'); the joins
  // between the blocks of a long paragraph are not there. `to` of -1 is the end.
  QString shownText(qsizetype from = 0, qsizetype to = -1) const;
  qsizetype shownLength() const;
  qsizetype caretOffset() const;
  qsizetype anchorOffset() const;
  void select(qsizetype anchor, qsizetype caret);
  // Replaces a range of the shown text as one step of undo. The caret stays on the text it stood at.
  void replaceShown(qsizetype from, qsizetype to, const QString& text);
  // The place of the character at the offset, and the offset at a place, in the viewport's coordinates
  // (-1 outside the viewport).
  QRect characterRect(qsizetype offset) const;
  qsizetype offsetAt(QPoint point) const;
  // Scrolls the line of the offset into the view, when it is not in it.
  void scrollToOffset(qsizetype offset);

  // How long paragraphs are stored, for text written from now on. Tests try small sizes, where every edit
  // meets a join.
  void setChunking(const marlowen::Chunking& chunking) { chunking_ = chunking; }

  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  using QPlainTextEdit::inputMethodQuery;

 protected:
  bool event(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  QMimeData* createMimeDataFromSelection() const override;
  void insertFromMimeData(const QMimeData* source) override;
  // Offers a selection made with the keyboard as the primary selection, where the clipboard has one, as a
  // selection made with the mouse is offered. Takes the data.
  virtual void publishSelection(QMimeData* data);

 private:
  // A long text on its way into the document.
  struct Fill;
  // bytes() on their way out, for readBytes.
  struct Read;
  void readSlice();
  // Puts about `bytes` more of the text in; the end of the text ends the filling.
  void fillSlice(std::size_t bytes);
  void endFill();
  // Readers of the shown text see all of it.
  void completeText() const;

  // Keys that need the joins taken into account; returns whether the key was dealt with.
  bool handleKey(QKeyEvent* event);
  // After a key that moves by characters: a step that only crossed a join is taken once more.
  void stepOverJoin(QKeyEvent* event, int before);
  bool inLongParagraph(const QTextCursor& cursor) const;
  // Replaces the text between two positions, blocks kept in shape, as one step of undo; returns the
  // position after the new text.
  int replaceRange(int from, int to, const QString& text);
  void documentChanged(int from, int removed, int added);
  // After an edit of the editor's own (typing, deleting, cutting, dropping): brings the blocks it touched
  // back into shape. That is a step of undo of its own, which undo and redo take together with the edit.
  void tidy();
  void undoStep();
  void redoStep();
  void steppedUndo();

  // The written bytes, where the shown text would not give them back.
  marlowen::Text written_;
  bool keepsWritten_ = false;
  std::size_t writtenSize_ = 0;
  marlowen::Chunking chunking_;
  marlowen::JoinIndex joins_;
  bool filling_ = false;
  std::unique_ptr<Fill> fill_;
  QTimer fillTimer_;
  std::unique_ptr<Read> read_;
  QTimer readTimer_;
  std::uint64_t changes_ = 0;  // of the document, for readers
  bool changed_ = false;       // since the last tidying, between the ends of changedRange_
  QTextCursor changedRange_;
  int tidiedRevision_ = 0;
  // Steps of undo that only tidied blocks, as [first, last) undo commands; and the number of commands in
  // effect when the document last changed.
  std::vector<std::pair<int, int>> tidySteps_;
  int knownUndoState_ = 0;
  bool steppingUndo_ = false;
  QElapsedTimer sinceDoubleClick_;
  QPointF doubleClickPoint_;
};
