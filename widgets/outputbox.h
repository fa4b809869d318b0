// The multi-line output box: red text on white, word wrap, no scroll bars, and exact bytes back.
//
// The editor for long texts (editor/longtextedit.h) with the program's GBK bytes going in and coming out: it
// gives back exactly the bytes written into it until the user edits it, CR LF pairs and all (it keeps them
// where its text would not give them back). A text of many megabytes goes in a slice at a time; bytes()
// gives all of it from the start.
#pragma once

#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "editor/longtextedit.h"
#include "text/text.h"

class OutputBox : public marlowen::LongTextEdit {
  Q_OBJECT

 public:
  explicit OutputBox(QWidget* parent = nullptr);
  ~OutputBox() override;

  // Replaces the whole text and forgets what could be undone.
  void setBytes(marlowen::TextView text);
  // The same with a text that the box takes over rather than copies.
  void takeBytes(marlowen::Text text);
  // The written bytes while the box is unedited (also after the user's edits have all been undone); after
  // an edit, the shown text with every line break as CR LF.
  marlowen::Text bytes() const;
  // bytes(), gathered a slice per turn of the event loop, for a caller that must not hold the window up with
  // a text of many megabytes; `done` gets them. A text still going in is waited for; an edit or a new text
  // meanwhile starts the reading again. Another read, or cancelRead(), drops this one without a call.
  void readBytes(std::function<void(marlowen::Text)> done);
  void cancelRead();
  bool isReading() const { return read_ != nullptr; }

 protected:
  void filled(Source& source, bool onlyCrLf) override;

 private:
  // The written bytes on their way into the editor.
  class Bytes;
  // bytes() on their way out, for readBytes.
  struct Read;
  void readSlice();

  // The written bytes, where the shown text would not give them back.
  marlowen::Text written_;
  bool keepsWritten_ = false;
  std::size_t writtenSize_ = 0;
  std::unique_ptr<Read> read_;
  QTimer readTimer_;
};
