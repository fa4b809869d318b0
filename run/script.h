// What of the output box's text goes to SQLite: the program's own notes are left out, and an explanation
// from the catalogue is not run at all.
//
// No Qt here: the text is UTF-8, as SQLite reads it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace marlowen {

// The program's conventions that the text is read with, in UTF-8.
struct ScriptConventions {
  // The mark that opens a note: "备注：".
  std::string noteMark;
  // The catalogue's explanations that stand in place of a statement.
  std::vector<std::string> explanations;
};

struct Script {
  // The text to run, without the notes.
  std::string sql;
  // The notes left out, as they stood in the text (a note line without the blanks around it).
  std::vector<std::string> notes;
  // The text is one of the catalogue's explanations that stand in place of a statement: nothing is run.
  bool explanationOnly = false;
};

// Prepares the output box's text for running. Notes are a line that begins with the note mark together
// with everything after it (as the INSERT builder writes one), and a "(" and the mark up to a ")" that closes
// a statement (as in the catalogue's DISTINCT example): after the ")" come only blanks, then ";" or the end.
Script prepareScript(std::string text, const ScriptConventions& conventions);

}  // namespace marlowen
