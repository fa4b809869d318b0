#include "widgets/gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <cstdint>
#include <cstring>

#include "text/memory.h"

namespace marlowen {

namespace {

constexpr const char* kCodec = "GB18030";

// One converter each way, created once; Stateless so that a trailing lone lead byte is not held back for a
// next call that never comes.
QStringDecoder& decoder() {
  static QStringDecoder d(kCodec, QStringConverter::Flag::Stateless);
  return d;
}

QStringEncoder& encoder() {
  static QStringEncoder e(kCodec, QStringConverter::Flag::Stateless);
  return e;
}

// Whether every ASCII byte and every two-byte code comes back unchanged from the converters, tried once. A
// text made of nothing else then comes back without being converted back to see.
bool asciiAndTwoByteCodesComeBack() {
  static const bool comeBack = [] {
    QByteArray all;
    for (int c = 1; c < 0x80; ++c) all.append(static_cast<char>(c));
    for (int lead = 0x81; lead <= 0xFE; ++lead)
      for (int trail = 0x40; trail <= 0xFE; ++trail)
        if (trail != 0x7F) all.append(static_cast<char>(lead)).append(static_cast<char>(trail));
    QStringDecoder there(kCodec, QStringConverter::Flag::Stateless);
    QStringEncoder back(kCodec, QStringConverter::Flag::Stateless);
    const QString text = there.decode(all);
    return !there.hasError() && back.encode(text) == all;
  }();
  return comeBack;
}

// Whether the text consists of ASCII bytes and two-byte codes only (lead 0x81 to 0xFE, trail 0x40 to 0xFE
// but 0x7F). Runs of ASCII go eight bytes at a time.
bool onlyAsciiAndTwoByteCodes(TextView text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    for (std::uint64_t word = 0; i + 8 <= size; i += 8) {
      std::memcpy(&word, bytes + i, 8);
      if (word & 0x8080808080808080u) break;
    }
    if (i == size) break;
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if (lead == 0x80 || lead == 0xFF || i + 1 == size) return false;
    const unsigned char trail = bytes[i + 1];
    if (trail < 0x40 || trail == 0x7F || trail == 0xFF) return false;
    i += 2;
  }
  return true;
}

}  // namespace

QString toQString(TextView text) {
  if (text.empty()) return QString();
  // At most one UTF-16 unit per byte: a text the machine cannot hold twice over is refused up front.
  ensureMemoryFor(std::uint64_t{2} * text.size());
  return decoder().decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

PieceConverter::PieceConverter(TextView text, std::size_t pieceBytes)
    : text_(text),
      pieceBytes_(pieceBytes),
      pieces_(kCodec),
      back_(kCodec),
      known_(asciiAndTwoByteCodesComeBack() && onlyAsciiAndTwoByteCodes(text)) {
  if (!text.empty()) ensureMemoryFor(std::uint64_t{2} * text.size());
}

QString PieceConverter::next() {
  if (done()) return QString();
  // The converter keeps a character cut between two pieces for the next one; what is still held back after
  // the last piece is dropped, as the one-shot conversion drops it.
  const TextView piece = text_.substr(at_, pieceBytes_);
  at_ += piece.size();
  const QString string = pieces_.decode(QByteArrayView(piece.data(), static_cast<qsizetype>(piece.size())));
  if (!known_ && exact_) {
    converted_.resize(back_.requiredSpace(string.size()));
    const auto length =
        static_cast<std::size_t>(back_.appendToBuffer(converted_.data(), string) - converted_.data());
    exact_ = !string.contains(QChar(u'\0')) &&
             TextView(converted_.constData(), length) == text_.substr(same_, length);
    same_ += length;
  }
  return string;
}

bool PieceConverter::comesBack() const {
  return known_ || (exact_ && same_ == text_.size());
}

PieceDecoder::PieceDecoder() : pieces_(kCodec) {}

QString PieceDecoder::next(TextView piece) {
  return pieces_.decode(QByteArrayView(piece.data(), static_cast<qsizetype>(piece.size())));
}

Text fromQString(QStringView string) {
  if (string.isEmpty()) return Text();
  QString withoutZeros;
  if (string.contains(QChar(u'\0'))) {
    withoutZeros = string.toString();
    withoutZeros.remove(QChar(u'\0'));
    string = withoutZeros;
  }
  const QByteArray bytes = encoder().encode(string);
  return Text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::string toUtf8(TextView text) {
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::string utf8;
  // Each GB18030 byte gives at most two UTF-8 bytes (a two-byte code at most three, a four-byte code four).
  ensureMemoryFor(std::uint64_t{2} * text.size());
  utf8.reserve(text.size() + text.size() / 2);
  // A character cut between two pieces is kept for the next; one cut at the end is dropped, as toQString
  // drops it.
  PieceDecoder pieces;
  for (std::size_t at = 0; at < text.size(); at += kPiece) {
    const QByteArray bytes = pieces.next(text.substr(at, kPiece)).toUtf8();
    utf8.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  }
  return utf8;
}

}  // namespace marlowen
