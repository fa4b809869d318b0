// An editor for plain text of many megabytes: a QPlainTextEdit whose long paragraphs are stored as blocks of
// a few thousand characters, so that a paragraph of megabytes shows and edits as fast as a short one.
//
// What the user meets is the text without the joins between those blocks: caret motions, selections, the
// clipboard (and the primary selection, also for a selection made with the keyboard), drag and drop, input
// methods, undo and redo, the context menu and assistive tools all work on the shown text. A line break of
// the shown text is one character, '\n'.
//
// A long text goes in a slice at a time: the first at once, so that its start is shown, the rest in
// later turns of the event loop, so that the window goes on answering meanwhile. Whatever needs the whole
// shown text (the user's keys, clicks, drops and menu in the editor, and the operations below) first puts
// the rest in. The editor knows nothing of where the text comes from: a Source gives it piece by piece.
#pragma once

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPointF>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace marlowen {

// Punctuation that ends a word for the toolkit's word moves (QTextCursor's, and the line edit's), as the
// editors of the program move by words.
bool isWordSeparator(QChar c);

class JoinIndex;

// How long paragraphs are stored.
struct Chunking {
  // A block longer than this many characters is cut into chunks.
  int longParagraph = 16384;
  // A chunk is cut at the last break opportunity before this many characters.
  int chunk = 4096;
};

class LongTextEdit : public QPlainTextEdit {
  Q_OBJECT

 public:
  // A text given to the editor a piece at a time.
  class Source {
   public:
    virtual ~Source() = default;
    // Whether every piece has been given.
    virtual bool done() const = 0;
    // How much of the text the pieces given so far stand for, in the source's own measure (bytes, say):
    // the slices that go in at a time are counted in it.
    virtual std::size_t given() const = 0;
    // The next piece; the empty string once done. Line breaks may be CR LF, CR, LF or the Unicode line and
    // paragraph separators, and a piece may end anywhere, also between CR and LF.
    virtual QString next() = 0;
  };

  explicit LongTextEdit(QWidget* parent = nullptr);
  ~LongTextEdit() override;

  // Whether a text is still going in; and putting the rest of it in at once.
  bool isFilling() const { return fill_ != nullptr; }
  void finishFilling();

  // The shown text and places in it, counted in characters; the joins are not there. `to` of -1 is the end.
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

  // The text as stored so far, without waiting for the rest of a text going in: `take` gets each block's text
  // in order, with whether a line break of the text comes before it (false for the first block, and for a
  // block that continues the paragraph before it).
  void readBlocks(const std::function<void(const QString& text, bool afterLineBreak)>& take) const;
  // The same a part at a time, for a caller that spreads a long text over several turns of the event loop:
  // each read() gives blocks worth about `characters` characters and says whether any are left. A reader
  // made before the text changed (an edit, a new text, a slice going in) is stale: it gives nothing more.
  class BlockReader {
   public:
    explicit BlockReader(const LongTextEdit& editor);
    bool stale() const { return changes_ != editor_.changes_; }
    bool read(std::size_t characters,
              const std::function<void(const QString& text, bool afterLineBreak)>& take);

   private:
    const LongTextEdit& editor_;
    std::uint64_t changes_;
    QTextBlock block_;
  };

  // How long paragraphs are stored, for text written from now on. Tests try small sizes, where every edit
  // meets a join.
  void setChunking(const Chunking& chunking) { chunking_ = chunking; }

  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  using QPlainTextEdit::inputMethodQuery;

 protected:
  // Replaces the whole text with the source's and forgets what could be undone. Whatever is being composed
  // with an input method ends; a text still going in gives way. A class made from the editor says where its
  // text comes from.
  void fill(std::unique_ptr<Source> source);
  // The source of the text going in, while it goes in; null otherwise.
  const Source* source() const;
  // The whole text of `source` is in, which is released after this returns. `onlyCrLf`: every line break
  // came as CR LF, and nothing was dropped.
  virtual void filled(Source& source, bool onlyCrLf);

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
  // A text on its way into the document.
  struct Fill;
  // Puts about `amount` more of the text in (in the source's measure); the end of the text ends the filling.
  void fillSlice(std::size_t amount);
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

  Chunking chunking_;
  std::unique_ptr<JoinIndex> joins_;
  bool filling_ = false;
  std::unique_ptr<Fill> fill_;
  QTimer fillTimer_;
  bool changed_ = false;  // since the last tidying, between the ends of changedRange_
  QTextCursor changedRange_;
  int tidiedRevision_ = 0;
  // Steps of undo that only tidied blocks, as [first, last) undo commands; and the number of commands in
  // effect when the document last changed.
  std::vector<std::pair<int, int>> tidySteps_;
  int knownUndoState_ = 0;
  std::uint64_t changes_ = 0;  // of the document, for readers
  bool steppingUndo_ = false;
  QElapsedTimer sinceDoubleClick_;
  QPointF doubleClickPoint_;
};

// Makes QAccessible describe every LongTextEdit, and every class made from it, with the editor's own
// interface: an editable, multi-line text whose offsets count the shown text. Called once the application
// object exists, before the first editor is asked about; calling it again does nothing.
void installLongTextEditAccessibility();

}  // namespace marlowen
