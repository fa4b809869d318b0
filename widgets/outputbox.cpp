#include "widgets/outputbox.h"

#include <QPalette>

#include "widgets/gbk.h"

using namespace marlowen;

namespace {

// The written bytes are turned into text this much at a time.
constexpr std::size_t kPieceBytes = 256 * 1024;
// Reading the text out: bytes copied, or characters converted, in one turn of the event loop.
constexpr std::size_t kReadSliceBytes = 8 * 1024 * 1024;
constexpr std::size_t kReadSliceCharacters = 1024 * 1024;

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

struct OutputBox::Read {
  std::function<void(Text)> done;
  Text bytes;
  // The shown text's blocks: read when the written text is not kept, and a sign of any change meanwhile.
  std::optional<BlockReader> blocks;
  std::size_t at = 0;  // bytes of the written text copied
};

OutputBox::OutputBox(QWidget* parent) : LongTextEdit(parent) {
  readTimer_.setSingleShot(true);
  readTimer_.setInterval(0);
  connect(&readTimer_, &QTimer::timeout, this, &OutputBox::readSlice);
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

void OutputBox::readBytes(std::function<void(Text)> done) {
  read_ = std::make_unique<Read>();
  read_->done = std::move(done);
  readSlice();
}

void OutputBox::cancelRead() {
  read_.reset();
  readTimer_.stop();
}

void OutputBox::readSlice() {
  if (!read_) return;
  Read& read = *read_;
  if (source()) {
    // The text going in is put in a slice per turn as well; the reading begins once it is all in.
    read.blocks.reset();
    readTimer_.start();
    return;
  }
  const QTextDocument* doc = document();
  const bool written = !doc->isModified() && keepsWritten_;
  if (!read.blocks || read.blocks->stale()) {
    // Begun now, or again after the text changed.
    read.blocks.emplace(*this);
    read.at = 0;
    read.bytes =
        reserveText(doc->isModified() ? std::uint64_t{2} * static_cast<std::uint64_t>(doc->characterCount())
                                      : writtenSize_);
  }
  if (written) {
    const std::size_t take = std::min(kReadSliceBytes, written_.size() - read.at);
    read.bytes.append(written_, read.at, take);
    read.at += take;
    if (read.at < written_.size()) {
      readTimer_.start();
      return;
    }
  } else if (read.blocks->read(kReadSliceCharacters, [&read](const QString& text, bool afterLineBreak) {
               if (afterLineBreak) read.bytes += "\r\n";
               read.bytes += fromQString(text);
             })) {
    readTimer_.start();
    return;
  }
  const std::unique_ptr<Read> finished = std::move(read_);
  finished->done(std::move(finished->bytes));
}
