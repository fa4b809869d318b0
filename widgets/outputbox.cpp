#include "widgets/outputbox.h"

#include <QPalette>

#include "widgets/gbk.h"

using namespace marlowen;

namespace {

// The written bytes are turned into text this much at a time.
constexpr std::size_t kPieceBytes = 256 * 1024;

}  // namespace

class OutputBox::Bytes : public LongTextEdit::Source {
 public:
  explicit Bytes(Text bytes) : text(std::move(bytes)), converter(text, kPieceBytes) {}
  bool done() const override { return converter.done(); }
  std::size_t given() const override { return converter.converted(); }
  QString next() override { return converter.next(); }

  Text text;
  PieceConverter converter;
};

OutputBox::OutputBox(QWidget* parent) : LongTextEdit(parent) {
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTabChangesFocus(true);
  QPalette p = palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    p.setColor(group, QPalette::Text, QColor(255, 0, 0));
    p.setColor(group, QPalette::Base, QColor(255, 255, 255));
  }
  setPalette(p);
}

OutputBox::~OutputBox() = default;

void OutputBox::setBytes(TextView text) {
  takeBytes(Text(text));
}

void OutputBox::takeBytes(Text text) {
  written_ = Text();
  fill(std::make_unique<Bytes>(std::move(text)));
}

void OutputBox::filled(Source& source, bool onlyCrLf) {
  auto& bytes = static_cast<Bytes&>(source);
  // Most texts come back exactly from what is shown, with CR LF for every line break; only the others are
  // kept as they were written.
  keepsWritten_ = !(bytes.converter.comesBack() && onlyCrLf);
  writtenSize_ = bytes.text.size();
  if (keepsWritten_) written_ = std::move(bytes.text);
}

Text OutputBox::bytes() const {
  if (const auto* going = static_cast<const Bytes*>(source())) return going->text;
  const QTextDocument* doc = document();
  if (!doc->isModified() && keepsWritten_) return written_;
  // Unedited, the text has the size it was written with; edited, two bytes a character is a fair guess.
  Text bytes =
      reserveText(doc->isModified() ? std::uint64_t{2} * static_cast<std::uint64_t>(doc->characterCount())
                                    : writtenSize_);
  readBlocks([&bytes](const QString& text, bool afterLineBreak) {
    if (afterLineBreak) bytes += "\r\n";
    bytes += fromQString(text);
  });
  return bytes;
}
