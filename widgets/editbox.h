// A one-line edit box that owns the bytes written into it, and holds one line.
//
// The toolkit's line edit shapes and draws its whole line on every paint, the caret's blink included, which
// for a value of a megabyte costs a tenth of a second each time. From a few thousand characters on, the box
// paints itself: the same frame, places and scrolling, but only the glyphs in view, taken from the line the
// toolkit has already laid out.
#pragma once

#include <QLineEdit>
#include <memory>
#include <optional>

#include "text/text.h"

class EditBox : public QLineEdit {
  Q_OBJECT

 public:
  explicit EditBox(QWidget* parent = nullptr);
  ~EditBox() override;

  // Replaces the whole text and keeps the bytes, so that a text the toolkit would show differently (bytes
  // that are no character, a line break) reads back unchanged. The caret goes to the start, nothing is
  // selected.
  void setBytes(marlowen::TextView text);

  // The bytes last written while the shown text is still the one they gave; once the text changes in any
  // other way (typing, pasting, the toolkit's own setText), the shown text.
  marlowen::Text bytes() const;

  // From this many characters on the box draws only what is in view.
  static constexpr qsizetype kLongText = 4000;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Cuts what the user pastes, drops or commits to its first line: the box holds one line.
  class OneLine;
  // What painting a long text takes from the laid-out line, kept from one paint to the next.
  struct LineView;

  void onTextChanged(const QString& text);
  void paintLongText();
  // The direction of the line, and whether it has right-to-left characters, which may put characters far
  // apart in the text side by side. Found once per text: both read the text, to its end where its first
  // characters (digits, signs) have no direction.
  struct Direction {
    Qt::LayoutDirection line = Qt::LeftToRight;
    bool rightToLeftCharacters = false;
  };
  const Direction& direction();
  // Whether only the glyphs beside the view can reach into it: the line runs left to right throughout.
  bool drawsTheViewOnly();

  marlowen::Text written_;
  bool ownsBytes_ = false;
  bool writing_ = false;
  QString before_;                      // the text before the change being validated
  std::optional<Direction> direction_;  // until the text changes
  std::unique_ptr<LineView> view_;
};
