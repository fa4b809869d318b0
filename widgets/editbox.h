// A one-line edit box that owns the bytes written into it, and holds one line.
#pragma once

#include <QLineEdit>

#include "text/text.h"

class EditBox : public QLineEdit {
  Q_OBJECT

 public:
  explicit EditBox(QWidget* parent = nullptr);

  // Replaces the whole text and keeps the bytes, so that a text the toolkit would show differently (bytes
  // that are no character, a line break) reads back unchanged. The caret goes to the start, nothing is
  // selected.
  void setBytes(marlowen::TextView text);

  // The bytes last written while the shown text is still the one they gave; once the text changes in any
  // other way (typing, pasting, the toolkit's own setText), the shown text.
  marlowen::Text bytes() const;

 private:
  // Cuts what the user pastes, drops or commits to its first line: the box holds one line.
  class OneLine;

  void onTextChanged(const QString& text);

  marlowen::Text written_;
  bool ownsBytes_ = false;
  bool writing_ = false;
  QString before_;  // the text before the change being validated
};
