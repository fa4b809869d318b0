#include "widgets/gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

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

}  // namespace

QString toQString(TextView text) {
  if (text.empty()) return QString();
  // At most one UTF-16 unit per byte: a text the machine cannot hold twice over is refused up front.
  ensureMemoryFor(std::uint64_t{2} * text.size());
  return decoder().decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

bool toQStringInPieces(TextView text, std::size_t pieceBytes,
                       const std::function<void(const QString&)>& take) {
  if (text.empty()) return true;
  ensureMemoryFor(std::uint64_t{2} * text.size());
  // A converter of its own that keeps a character cut between two pieces for the next one. What is still
  // held back after the last piece is dropped, as the one-shot conversion drops it.
  QStringDecoder pieces(kCodec);
  QStringEncoder back(kCodec);
  QByteArray converted;
  std::size_t same = 0;  // bytes of the text that the pieces so far give back
  bool exact = true;
  for (std::size_t at = 0; at < text.size(); at += pieceBytes) {
    const TextView piece = text.substr(at, pieceBytes);
    const QString string = pieces.decode(QByteArrayView(piece.data(), static_cast<qsizetype>(piece.size())));
    if (exact) {
      converted.resize(back.requiredSpace(string.size()));
      const auto length =
          static_cast<std::size_t>(back.appendToBuffer(converted.data(), string) - converted.data());
      exact = !string.contains(QChar(u'\0')) &&
              TextView(converted.constData(), length) == text.substr(same, length);
      same += length;
    }
    take(string);
  }
  return exact && same == text.size();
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

}  // namespace marlowen
