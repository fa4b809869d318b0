#include "text/text.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "text/fatal.h"
#include "text/memory.h"

namespace marlowen {

namespace {

bool opensTwoByteCharacter(unsigned char byte) {
  return byte >= 0x80;
}

// Length of the character starting at `i`: 1 or 2, or 0 when it is a cut-off character at the end.
std::size_t characterLength(TextView t, std::size_t i) {
  if (!opensTwoByteCharacter(static_cast<unsigned char>(t[i]))) return 1;
  return i + 1 < t.size() ? 2 : 0;
}

unsigned char foldAsciiCapital(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

bool matchesAt(TextView t, std::size_t i, TextView find, bool matchCase) {
  if (matchCase) return std::memcmp(t.data() + i, find.data(), find.size()) == 0;
  for (std::size_t k = 0; k < find.size(); ++k) {
    if (foldAsciiCapital(static_cast<unsigned char>(t[i + k])) !=
        foldAsciiCapital(static_cast<unsigned char>(find[k])))
      return false;
  }
  return true;
}

// Room for `bytes` bytes in a text, or the allocation report when memory cannot be had.
void reserveOrFail(Text& text, std::uint64_t bytes) {
  if (bytes >= text.max_size()) allocationFailed(bytes + 1);
  ensureMemoryFor(bytes + 1);
  try {
    text.reserve(static_cast<std::size_t>(bytes));
  } catch (const std::bad_alloc&) {
    allocationFailed(bytes + 1);
  } catch (const std::length_error&) {
    allocationFailed(bytes + 1);
  }
}

// Appends to a growing text, doubling its room so that building a text of n bytes costs O(n).
void appendGrowing(Text& out, TextView piece) {
  const std::size_t needed = out.size() + piece.size();
  if (needed > out.capacity()) reserveOrFail(out, std::max(needed, out.capacity() * 2));
  out.append(piece);
}

// Finds, for a scan that only moves forward, the next position in [from, last] whose byte can begin a match
// of a text starting with `first`: the byte itself or, when letter case is ignored and it is a letter, its
// other case. memchr does the skipping, so that long stretches without a candidate cost next to nothing.
// Each byte value is searched for separately and the position found is kept until the scan has passed it:
// the next hit of the other letter case may lie far ahead, and searching for it again at every call would
// read the same stretch over and over. So the text is searched through once per byte value, not once per
// candidate.
class CandidateScanner {
 public:
  CandidateScanner(TextView t, std::size_t last, unsigned char first, bool matchCase) : t_(t), last_(last) {
    const unsigned char folded = foldAsciiCapital(first);
    if (!matchCase && folded >= 'a' && folded <= 'z') {
      values_[0] = folded;
      values_[1] = static_cast<unsigned char>(folded - ('a' - 'A'));
      valueCount_ = 2;
    } else {
      values_[0] = first;
    }
  }

  // The next candidate at or after `from`, or last + 1 when there is none. `from` never decreases from one
  // call to the next.
  std::size_t next(std::size_t from) {
    if (from > last_) return last_ + 1;
    std::size_t nearest = last_ + 1;
    for (std::size_t k = 0; k < valueCount_; ++k) {
      if (!searched_[k] || hits_[k] < from) {
        hits_[k] = find(values_[k], from);
        searched_[k] = true;
      }
      nearest = std::min(nearest, hits_[k]);
    }
    return nearest;
  }

 private:
  std::size_t find(unsigned char value, std::size_t from) const {
    // Where candidates follow each other closely the next one is often right here; a call would cost more.
    if (static_cast<unsigned char>(t_[from]) == value) return from;
    const auto* hit = static_cast<const char*>(std::memchr(t_.data() + from, value, last_ - from + 1));
    return hit ? static_cast<std::size_t>(hit - t_.data()) : last_ + 1;
  }

  TextView t_;
  std::size_t last_;
  unsigned char values_[2] = {};
  std::size_t valueCount_ = 1;
  std::size_t hits_[2] = {};  // last + 1 once no hit is left
  bool searched_[2] = {};
};

// Whether position p begins a character, given that `known` (<= p) does. The position after a byte below
// 0x80 always begins one (that byte was a character or ended one); from there, bytes of 0x80 and above pair
// up, so p begins a character when an even number of them stands right before it.
bool beginsCharacter(TextView t, std::size_t known, std::size_t p) {
  std::size_t k = p;
  while (k > known && opensTwoByteCharacter(static_cast<unsigned char>(t[k - 1]))) --k;
  return (p - k) % 2 == 0;
}

// The two functions below read eight bytes as one little-endian number: the first byte is the lowest.
static_assert(std::endian::native == std::endian::little);

// Whether the eight bytes at p are all "0" to "9".
bool allDigits(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  return (x & 0xF0F0F0F0F0F0F0F0u) == 0x3030303030303030u &&
         ((x + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u) == 0x3030303030303030u;
}

// The value of eight decimal digits at p, the first the most significant.
std::uint32_t eightDigits(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  x -= 0x3030303030303030u;
  x = x * 10 + (x >> 8);  // pairs of digits
  x = (((x & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
       (((x >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
      32;
  return static_cast<std::uint32_t>(x);
}

}  // namespace

Text reserveText(std::uint64_t bytes) {
  Text out;
  reserveOrFail(out, bytes);
  return out;
}

Text joinText(std::initializer_list<TextView> parts) {
  std::size_t total = 0;
  for (TextView p : parts) total += p.size();
  Text out;
  reserveOrFail(out, total);
  for (TextView p : parts) out.append(p);
  return out;
}

bool textEquals(TextView a, TextView b) {
  return a == b;
}

std::int32_t textToInt(TextView text) {
  // Full-width forms read as their one-byte counterparts. The converted text is produced one character at a
  // time, as far as the parse reads it: it stops at the first byte that is no digit.
  std::size_t at = 0;
  auto nextByte = [&text, &at]() -> int {
    const std::size_t len = at < text.size() ? characterLength(text, at) : 0;
    if (len == 0) return -1;  // the end, or a cut-off character there, which is dropped
    const auto lead = static_cast<unsigned char>(text[at]);
    at += len;
    if (len == 1) return lead;
    const auto trail = static_cast<unsigned char>(text[at - 1]);
    if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE) return trail - 0x80;
    if (lead == 0xA1 && trail == 0xA1) return ' ';
    if (lead == 0xA1 && trail == 0xAB) return '~';
    if (lead == 0xA1 && (trail == 0xEE || trail == 0xEF)) return '*';
    return lead;  // any other two-byte character: its first byte already ends the number
  };

  auto isBlank = [](int c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
  // One-byte blanks are passed over directly; the conversion is only needed from the first other byte on.
  while (at < text.size() && isBlank(static_cast<unsigned char>(text[at]))) ++at;
  int c = nextByte();
  while (isBlank(c)) c = nextByte();
  bool negative = false;
  if (c == '-' || c == '+') {
    negative = c == '-';
    c = nextByte();
  }
  std::uint32_t value = 0;  // unsigned arithmetic wraps modulo 2^32 as the conversion requires
  while (c >= '0' && c <= '9') {
    value = value * 10u + static_cast<std::uint32_t>(c - '0');
    // Runs of one-byte digits go eight at a time; wrapping modulo 2^32 allows the grouping.
    while (text.size() - at >= 8 && allDigits(text.data() + at)) {
      value = value * 100000000u + eightDigits(text.data() + at);
      at += 8;
    }
    c = nextByte();
  }
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

Text intToText(std::int32_t value) {
  char digits[12];
  std::size_t n = 0;
  // Work on the magnitude as unsigned so that -2147483648 converts too.
  std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10u);
    magnitude /= 10u;
  } while (magnitude != 0);
  if (value < 0) digits[n++] = '-';
  Text out;
  reserveOrFail(out, n);
  while (n > 0) out.push_back(digits[--n]);
  return out;
}

namespace {

// A copy of `source`, with the allocation report when memory cannot be had.
Text copyText(TextView source) {
  Text copy;
  reserveOrFail(copy, source.size());
  copy.append(source);
  return copy;
}

// The result of replaceText, or nothing when it holds the same bytes as the source (no match, no cut-off
// character dropped). The result is built only from the first change on, so a text without an occurrence
// is read once and not copied.
std::optional<Text> replaced(TextView source, TextView find, TextView replacement, std::optional<int> start,
                             std::optional<int> maxCount, bool matchCase) {
  const std::size_t n = source.size();
  const std::size_t m = find.size();
  const int startPosition = start.value_or(1);
  const std::size_t i0 = startPosition < 1 ? 0 : static_cast<std::size_t>(startPosition) - 1;
  if (n == 0 || m == 0 || i0 >= n || (maxCount && *maxCount == 0)) return std::nullopt;

  int remaining = maxCount.value_or(-1);  // negative: no limit
  Text out;
  bool changed = false;
  std::size_t copyFrom = 0;  // bytes from here up to the scan position are unchanged source
  // When the replacement is longer than the find text the result outgrows the source, and moving a large
  // result to a bigger block copies all of it once more: an eighth more room up front takes a few long
  // replacements in a long text, such as the marks of a column list, without that copy.
  const std::size_t room = replacement.size() > m ? n + n / 8 : n;
  // Appends the unchanged source up to `to`, then `piece`.
  auto emit = [&](std::size_t to, TextView piece) {
    if (!changed) {
      reserveOrFail(out, room);
      changed = true;
    }
    appendGrowing(out, source.substr(copyFrom, to - copyFrom));
    appendGrowing(out, piece);
  };
  // i always begins a character. Between candidates the scan moves by whole characters without a match, so
  // it jumps to the next byte that can begin one and only checks there that a character begins.
  std::size_t i = i0;
  // The scanner is asked only while at least m bytes remain, so n - m does not wrap when it is used.
  CandidateScanner candidates(source, n - m, static_cast<unsigned char>(find[0]), matchCase);
  while (n - i >= m) {
    const std::size_t c = candidates.next(i);
    if (c > n - m) {
      // No match is left. Moving on by characters, a one-byte find text would still reach the last byte;
      // when that byte is a cut-off character there, it is not kept.
      if (m == 1 && opensTwoByteCharacter(static_cast<unsigned char>(source[n - 1])) &&
          beginsCharacter(source, i, n - 1)) {
        emit(n - 1, {});
        return out;
      }
      break;
    }
    if (!beginsCharacter(source, i, c)) {
      i = c + 1;  // c is the second byte of a character
      continue;
    }
    if (matchesAt(source, c, find, matchCase)) {
      emit(c, replacement);
      i = c + m;
      copyFrom = i;
      if (remaining > 0 && --remaining == 0) break;
      continue;
    }
    const std::size_t len = characterLength(source, c);
    if (len == 0) {
      // A cut-off character at the end is not kept, and the scan ends after it.
      emit(c, {});
      return out;
    }
    i = c + len;
  }
  if (!changed) return std::nullopt;
  appendGrowing(out, source.substr(copyFrom));
  return out;
}

}  // namespace

Text replaceText(TextView source, TextView find, TextView replacement, std::optional<int> start,
                 std::optional<int> maxCount, bool matchCase) {
  std::optional<Text> result = replaced(source, find, replacement, start, maxCount, matchCase);
  return result ? std::move(*result) : copyText(source);
}

Text replacePairs(TextView text, std::optional<int> maxCount, std::optional<int> start,
                  std::optional<bool> matchCase, std::initializer_list<FindReplace> pairs) {
  if (!start || *start == 0) start = 1;
  // The text is copied only once at the end when no pair changes it; a pair that finds nothing leaves the
  // working text as it is.
  std::optional<Text> working;
  for (const FindReplace& pair : pairs) {
    const TextView current = working ? TextView(*working) : text;
    std::optional<Text> next =
        replaced(current, pair.find, pair.replacement, start, maxCount, matchCase.value_or(false));
    if (next) working = std::move(next);
  }
  return working ? std::move(*working) : copyText(text);
}

const Text& PieceList::at(int i, int routine, int position) const {
  if (i < 1)
    fatalError(
        "\xca\xfd\xd7\xe9\xb3\xc9\xd4\xb1\xd2\xfd\xd3\xc3\xcf\xc2\xb1\xea\xb1\xd8\xd0\xeb\xb4\xf3"
        "\xd3\xda\xb5\xc8\xd3\xda"
        "1",  // 数组成员引用下标必须大于等于1
        kErrorIndexBelowOne, routine, position);
  if (i > count())
    fatalError(
        "\xca\xfd\xd7\xe9\xb3\xc9\xd4\xb1\xd2\xfd\xd3\xc3\xcf\xc2\xb1\xea\xb3\xac\xb3\xf6"
        "\xb6\xa8\xd2\xe5\xb7\xb6\xce\xa7",  // 数组成员引用下标超出定义范围
        kErrorIndexAboveCount, routine, position);
  return pieces_[static_cast<std::size_t>(i) - 1];
}

PieceList splitText(TextView text, TextView delimiter) {
  std::vector<Text> pieces;
  const std::size_t n = text.size();
  const std::size_t m = delimiter.size();
  if (n == 0) return PieceList();
  if (m == 0) {
    pieces.emplace_back(text);
    return PieceList(std::move(pieces));
  }
  auto addPiece = [&pieces](TextView piece) {
    try {
      pieces.emplace_back(piece);
    } catch (const std::bad_alloc&) {
      allocationFailed(piece.size() + 1);
    }
  };
  std::size_t pieceStart = 0;
  std::size_t i = 0;  // always begins a character
  CandidateScanner candidates(text, n - m, static_cast<unsigned char>(delimiter[0]), true);
  while (n - i >= m) {
    const std::size_t c = candidates.next(i);
    if (c > n - m) break;
    if (!beginsCharacter(text, i, c)) {
      i = c + 1;
      continue;
    }
    if (std::memcmp(text.data() + c, delimiter.data(), m) == 0) {
      addPiece(text.substr(pieceStart, c - pieceStart));
      i = c + m;
      pieceStart = i;
      continue;
    }
    const std::size_t len = characterLength(text, c);
    if (len == 0) break;
    i = c + len;
  }
  if (pieceStart < n) addPiece(text.substr(pieceStart));
  return PieceList(std::move(pieces));
}

}  // namespace marlowen
