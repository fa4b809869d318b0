// The catalogue's entries as data, and the mark of the program's notes: what the catalogue's page, the
// statement builders and the runner share, without Qt and without the window.
//
// Texts are GBK bytes (text/text.h). The constants are defined in this target, whose narrow literals are
// GBK, so that they are the same bytes whatever the including file's own literals are.
#pragma once

#include <vector>

#include "text/text.h"

namespace marlowen {

// A note is the program's explanation beside a statement, no SQL. It opens with this mark, "备注：": on a
// line of its own after the statement (the INSERT builder's), or in brackets that close the statement (the
// catalogue's DISTINCT example).
extern const TextView kNoteMark;

// The catalogue: 23 entries, one a line, each an explanation, "@@" and the statement; 3421 bytes.
extern const TextView kCatalogueText;

// The catalogue's line format: the separator between entries, and the one between an entry's explanation
// and its statement.
inline constexpr TextView kEntrySeparator = "\r\n";
inline constexpr TextView kStatementSeparator = "@@";

// Where the checks of reading the catalogue show in the run-time error report's location line.
inline constexpr int kLoadCatalogueRoutine = 31;
inline constexpr int kCheckEntry = 1;        // the entry number lies within the catalogue
inline constexpr int kCheckExplanation = 2;  // the entry has a first piece
inline constexpr int kCheckStatement = 3;    // the entry has a second piece

struct CatalogueEntry {
  Text explanation;
  Text statement;
  // Some entries (the wildcards, the aggregate functions) repeat their explanation where the others have a
  // statement: their "statement" is an explanation standing in its place, nothing to run.
  bool explanationOnly() const { return explanation == statement; }
};

// The entries' lines of a catalogue text, numbered from 1 (PieceList::at reports a number outside).
PieceList catalogueLines(TextView catalogue = kCatalogueText);

// One line read as an entry: the explanation before the first "@@", the statement after it up to a second
// "@@" (anything after that is not looked at). A line without a first piece (the empty line) or without a
// second (no "@@", or nothing after it) ends the program with the run-time error report for an index above
// the count, located at kLoadCatalogueRoutine and kCheckExplanation or kCheckStatement.
CatalogueEntry readEntry(TextView line);

// Every entry of a catalogue text, in order, each read by readEntry.
std::vector<CatalogueEntry> catalogueEntries(TextView catalogue = kCatalogueText);

}  // namespace marlowen
