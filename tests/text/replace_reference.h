// The replacing rules followed one character at a time, with no skipping and no look-ahead: slow and plain,
// for the tests and the fuzz target to hold replaceText against.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

inline std::string replaceByCharacters(std::string_view s, std::string_view f, std::string_view r,
                                       std::optional<int> start, std::optional<int> count, bool matchCase) {
  auto fold = [matchCase](unsigned char c) {
    return !matchCase && c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
  };
  const std::size_t n = s.size(), m = f.size();
  const int sp = start.value_or(1);
  const std::size_t i0 = sp < 1 ? 0 : static_cast<std::size_t>(sp) - 1;
  if (n == 0 || m == 0 || i0 >= n || (count && *count == 0)) return std::string(s);
  int left = count.value_or(-1);
  std::string out(s.substr(0, i0));
  std::size_t i = i0;
  while (n - i >= m) {
    bool match = true;
    for (std::size_t k = 0; k < m && match; ++k)
      match = fold(static_cast<unsigned char>(s[i + k])) == fold(static_cast<unsigned char>(f[k]));
    if (match) {
      out += r;
      i += m;
      if (left > 0 && --left == 0) break;
    } else if (static_cast<unsigned char>(s[i]) < 0x80) {
      out += s[i];
      i += 1;
    } else if (i + 1 < n) {
      out += s.substr(i, 2);
      i += 2;
    } else {
      return out;  // a cut-off character is dropped and ends the scan
    }
  }
  out += s.substr(i);
  return out;
}
