// The editor's document, where a long paragraph is stored as several blocks (inside the editor; its users
// see longtextedit.h).
//
// QPlainTextEdit lays out one block at a time, and one block of megabytes takes many seconds. A paragraph
// longer than a threshold is therefore kept as blocks of a few thousand characters. The block separator
// between two of them is a join, not a line break of the text, and carries a mark in its character format.
// The mark goes wherever the separator goes: it is deleted with it, comes back with it on undo, and a block
// continues the paragraph before it exactly when the separator before it is marked (QTextBlock::charFormat
// is that separator's format). Joins stand where the line-breaking rules allow a break, so a shown line may
// end early at a join but not inside a word, unless the word is longer than a block may be.
//
// The helpers here write text into such a document, keep its blocks in that shape after edits, and read its
// text and positions as if the joins were not there. "Offsets" count characters of that text, where a line
// break is one character and a join is nothing; "positions" are QTextDocument positions.
#pragma once

#include <QString>
#include <QStringView>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <utility>
#include <vector>

#include "editor/longtextedit.h"

namespace marlowen {

// True when the block continues the paragraph of the block before it.
bool continuesParagraph(const QTextBlock& block);
// The character format of a join.
QTextCharFormat joinFormat();

// Writes text at a cursor. CR LF, CR, LF and the Unicode line and paragraph separators each become one line
// break (a block of its own); zero characters are dropped; a paragraph longer than the threshold is written
// as chunks. Text goes in piece by piece, and a piece may end anywhere, also between CR and LF.
class ParagraphWriter {
 public:
  ParagraphWriter(QTextCursor& cursor, const Chunking& chunking);
  void write(const QString& text);
  // Writes what is still held back. The cursor then stands after the text.
  void finish();
  // Whether every line break written was a CR LF pair, and nothing was dropped.
  bool onlyCrLf() const { return onlyCrLf_ && !afterCr_; }

 private:
  void take(const QString& text, qsizetype from, qsizetype length);
  void endParagraph();
  void writeChunks(bool paragraphEnds);
  void writePending();
  QStringView pending() const { return QStringView(pending_).mid(head_); }

  QTextCursor& cursor_;
  Chunking chunking_;
  QString pending_;  // the current paragraph's text from head_ on, not yet in the document
  qsizetype head_ = 0;
  bool chunked_ = false;  // the current paragraph has chunks in the document already
  bool afterCr_ = false;
  bool onlyCrLf_ = true;
};

// Where a chunk of `text` ends: at the last line-break opportunity at or before `limit` (and after half of
// it); in a long word, at the first opportunity after `limit` up to `longest`; else at the last character
// boundary at `longest`. So a join inside a word stands only where the blocks on both sides of it could not
// be one. `complete` says that `text` ends where its paragraph or block ends; when it does not, 0 means
// that more text is needed to decide. The text itself when it fits whole.
int chunkEnd(QStringView text, int limit, int longest, bool complete);

// After an edit between positions `from` and `to`: blocks longer than the threshold are cut into chunks, and
// joins next to an empty block or where no break is allowed any more are removed, all in one edit block
// (inside the caller's, when one is open). Returns whether anything changed.
bool tidyBlocks(QTextDocument* document, int from, int to, const Chunking& chunking);

// The text between two positions, line breaks as '\n', joins left out.
QString plainText(const QTextDocument* document, int from, int to);

// The positions where the paragraph around `position` starts and ends (before its line break).
std::pair<int, int> paragraphAt(const QTextDocument* document, int position);

// Where QTextCursor::NextWord and PreviousWord would go if the joins were not there.
int nextWordPosition(const QTextDocument* document, int position);
int previousWordPosition(const QTextDocument* document, int position);

// A selection of a word, as a double click makes it in one block, widened over the joins at its ends to
// the whole word.
std::pair<int, int> wordAcrossJoins(const QTextDocument* document, int start, int end);

// Up to `before` characters of the paragraph before `position` and `after` after it, and the offset of
// `position` in that text.
std::pair<QString, int> paragraphAround(const QTextDocument* document, int position, int before, int after);

// Positions and offsets, both ways. Rebuilt when blocks come or go.
class JoinIndex {
 public:
  explicit JoinIndex(const QTextDocument* document) : document_(document) {}
  // To be called for every change of the document.
  void contentsChanged(int from, int added);
  void reset() { valid_ = false; }

  int joins() const;
  qsizetype offset(int position) const;
  // At a join, the start of the block after it.
  int position(qsizetype offset) const;
  qsizetype length() const;

 private:
  void rebuild() const;

  const QTextDocument* document_;
  mutable std::vector<int> joinsUpTo_;  // per block: joins before its start, its own included
  mutable bool valid_ = false;
  mutable int blockCount_ = 0;
};

}  // namespace marlowen
