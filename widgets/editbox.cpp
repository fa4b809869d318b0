#include "widgets/editbox.h"

#include <QScopedValueRollback>
#include <QValidator>
#include <limits>

#include "widgets/gbk.h"

namespace {

bool isLineBreak(QChar c) {
  return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

qsizetype firstLineBreak(const QString& text, qsizetype from = 0) {
  for (qsizetype i = from; i < text.size(); ++i) {
    if (isLineBreak(text.at(i))) return i;
  }
  return -1;
}

}  // namespace

// The toolkit hands every change of the text (typing, paste, drop, input method) to the validator, which may
// rewrite it. Text that brings line breaks is cut to its first line; a text that starts with line breaks
// gives its first line that is not empty, and one made of line breaks only inserts nothing.
class EditBox::OneLine : public QValidator {
 public:
  explicit OneLine(EditBox* box) : QValidator(box), box_(box) {}

  State validate(QString& input, int& pos) const override {
    if (box_->writing_ || firstLineBreak(input) < 0) return Acceptable;
    const QString& before = box_->before_;
    // What the change inserted lies between the part it kept at the front and the part it kept at the end.
    qsizetype head = 0;
    const qsizetype common = std::min(before.size(), input.size());
    while (head < common && before.at(head) == input.at(head)) ++head;
    qsizetype tail = 0;
    while (tail < common - head && before.at(before.size() - 1 - tail) == input.at(input.size() - 1 - tail))
      ++tail;
    QString inserted = input.mid(head, input.size() - head - tail);
    qsizetype from = 0;
    while (from < inserted.size() && isLineBreak(inserted.at(from))) ++from;
    const qsizetype end = firstLineBreak(inserted, from);
    inserted = inserted.mid(from, end < 0 ? -1 : end - from);
    // Line breaks that were already in the box (written by the program) stay where they are.
    input = input.left(head) + inserted + input.right(tail);
    pos = static_cast<int>(head + inserted.size());
    return Acceptable;
  }

 private:
  EditBox* box_;
};

EditBox::EditBox(QWidget* parent) : QLineEdit(parent) {
  // The toolkit would cut typing at 32767 characters; a box has no length limit.
  setMaxLength(std::numeric_limits<int>::max());
  setValidator(new OneLine(this));
  connect(this, &QLineEdit::textChanged, this, &EditBox::onTextChanged);
}

void EditBox::setBytes(marlowen::TextView text) {
  {
    const QScopedValueRollback writing(writing_, true);
    setText(marlowen::toQString(text));
  }
  written_.assign(text);
  ownsBytes_ = true;
  before_ = QLineEdit::text();
  setCursorPosition(0);
}

marlowen::Text EditBox::bytes() const {
  return ownsBytes_ ? written_ : marlowen::fromQString(text());
}

void EditBox::onTextChanged(const QString& text) {
  if (!writing_) {
    ownsBytes_ = false;
    written_.clear();
  }
  before_ = text;
}
