// replaceText and replacePairs against the plain character-by-character scan, with letter case kept and with
// it ignored on every input.
#include <cstdlib>
#include <optional>
#include <string>

#include "tests/fuzz/fuzz_input.h"
#include "tests/text/replace_reference.h"
#include "text/text.h"

using namespace marlowen;

namespace {

// Spells a text with a few letters in both cases and two bytes of two-byte characters, so that random input
// is rich in matches that differ only by case and in candidates that fall on a second byte.
std::string fewLetters(const std::string& text) {
  static const char kLetters[] = {'a', 'A', 'b', 'B', 'x', '\x81', '\xCC'};
  std::string out;
  for (char c : text) out += kLetters[static_cast<unsigned char>(c) % sizeof kLetters];
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const bool hasStart = in.flag(), hasCount = in.flag();
  const std::uint8_t mode = in.byte();
  const bool matchCase = (mode & 1) != 0;       // the case flag given to replacePairs
  const bool caseFlagAbsent = (mode & 2) != 0;  // ... or no flag at all, which means false
  const bool spelled = (mode & 4) != 0;
  const std::optional<int> start = hasStart ? std::optional<int>(in.smallInt()) : std::nullopt;
  const std::optional<int> count = hasCount ? std::optional<int>(in.smallInt() % 4) : std::nullopt;
  std::string find1 = in.text(4), repl1 = in.text(16), find2 = in.text(4), repl2 = in.text(16);
  std::string source = in.rest();
  if (spelled) {
    find1 = fewLetters(find1);
    find2 = fewLetters(find2);
    source = fewLetters(source);
  }

  for (const bool caseKept : {true, false}) {
    if (replaceText(source, find1, repl1, start, count, caseKept) !=
        replaceByCharacters(source, find1, repl1, start, count, caseKept))
      std::abort();
  }

  const bool pairsMatchCase = matchCase && !caseFlagAbsent;
  const std::optional<bool> caseFlag = caseFlagAbsent ? std::nullopt : std::optional<bool>(matchCase);
  const std::optional<int> pairsStart = (!start || *start == 0) ? std::optional<int>(1) : start;
  const std::string expected =
      replaceByCharacters(replaceByCharacters(source, find1, repl1, pairsStart, count, pairsMatchCase), find2,
                          repl2, pairsStart, count, pairsMatchCase);
  if (replacePairs(source, count, start, caseFlag, {{find1, repl1}, {find2, repl2}}) != expected)
    std::abort();
  return 0;
}
