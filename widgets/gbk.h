// The one place where the program's GBK texts and Qt's strings meet.
//
// GB18030 is byte-identical to GBK for every GBK character and also has codes for every other character, so
// whatever the user types or pastes survives as bytes and comes back unchanged. A zero character cannot be
// part of a text and is dropped on the way in.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringView>

#include "text/text.h"

namespace marlowen {

QString toQString(TextView text);
Text fromQString(QStringView string);

// toQString for a long text, a piece of about `pieceBytes` bytes' worth at a time, so that no
// string of the full length needs to exist and the text can go into the window over several turns of the
// event loop: the pieces together are toQString(text). The text must stay where it is until the converter is
// done with it. A text the machine cannot hold twice over is refused when the converter is made.
class PieceConverter {
 public:
  PieceConverter(TextView text, std::size_t pieceBytes);
  bool done() const { return at_ == text_.size(); }
  // Bytes of the text converted so far.
  std::size_t converted() const { return at_; }
  // The next piece; the empty string once done.
  QString next();
  // Once done: whether fromQString of the pieces gives back exactly the text, so that the text need not be
  // kept as well.
  bool comesBack() const;

 private:
  TextView text_;
  std::size_t pieceBytes_;
  std::size_t at_ = 0;
  QStringDecoder pieces_;
  QStringEncoder back_;
  QByteArray converted_;
  std::size_t same_ = 0;  // bytes of the text that the pieces so far give back
  bool exact_ = true;
  bool known_;
};

// toQString for a text that arrives a piece at a time, from wherever it is kept: the strings of the pieces
// together are toQString of the whole, a character cut between two pieces completed by the next. What is
// still held back after the last piece is dropped, as the one-shot conversion drops it.
class PieceDecoder {
 public:
  PieceDecoder();
  QString next(TextView piece);

 private:
  QStringDecoder pieces_;
};

// The text as UTF-8, converted a piece at a time: no string of the whole text in Qt's wider form is made.
std::string toUtf8(TextView text);

}  // namespace marlowen
