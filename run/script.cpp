/*
 * Splits a text into what is run and the notes left out of it. The whole text is first trimmed and
 * compared with each catalogue explanation; a match runs nothing. With an empty note mark the text
 * passes unchanged. Otherwise the first mark at the start of a line cuts off the rest of the text
 * as one note, and then each "(" plus mark whose statement ends in ")" is cut out as a further
 * note.
 */
#include "run/script.h"

#include <algorithm>

namespace marlowen {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

Script prepareScript(std::string text, const ScriptConventions& conventions) {
  Script script;
  // Only the comparison uses the trimmed view, so blanks around an explanation still match; the
  // note mark is not looked at when there is a match.
  const std::string_view whole = trimmed(text);
  if (std::find(conventions.explanations.begin(), conventions.explanations.end(), whole) !=
      conventions.explanations.end()) {
    script.explanationOnly = true;
    return script;
  }
  const std::string& mark = conventions.noteMark;
  if (mark.empty()) {
    script.sql = std::move(text);
    return script;
  }

  // The search goes on from at + 1, so a mark in mid-line is passed over; only the first mark at
  // the text's start or just after "\n" cuts.
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
    if (at == 0 || text[at - 1] == '\n') {
      // The note is taken before resize, since the view points into text; "SELECT 1;\n" followed
      // by the mark and "x" leaves "SELECT 1;\n" as the text to run.
      script.notes.emplace_back(trimmed(std::string_view(text).substr(at)));
      text.resize(at);
      break;
    }
  }

  // A bracketed note closes its statement: after its ")" come only blanks, then ";" or the end.
  const std::string bracketed = '(' + mark;
  std::size_t at = 0;
  while ((at = text.find(bracketed, at)) != std::string::npos) {
    std::size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    while (end > at && isBlank(text[end - 1])) --end;
    // For "(" + mark + "x) ;" the blanks before ";" are stepped over and end - 1 is the ")", so
    // the note "(" + mark + "x)" is cut and the ";" stays; the search then resumes at the same
    // place.
    if (text[end - 1] == ')') {
      script.notes.push_back(text.substr(at, end - at));
      text.erase(at, end - at);
    } else {
      at += bracketed.size();
    }
  }
  script.sql = std::move(text);
  return script;
}

}  // namespace marlowen
