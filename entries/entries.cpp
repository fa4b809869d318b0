/*
 * Turns the catalogue text into entries: splitText cuts it into lines at "\r\n", each line is cut
 * again at "@@", and pieces 1 and 2 become an entry's explanation and statement; a missing piece
 * stops the program through PieceList::at's located check.
 */
#include "entries/entries.h"

namespace marlowen {

PieceList catalogueLines(TextView catalogue) {
  return splitText(catalogue, kEntrySeparator);
}

CatalogueEntry readEntry(TextView line) {
  const PieceList pieces = splitText(line, kStatementSeparator);
  return {pieces.at(1, kLoadCatalogueRoutine, kCheckExplanation),
          pieces.at(2, kLoadCatalogueRoutine, kCheckStatement)};
}

std::vector<CatalogueEntry> catalogueEntries(TextView catalogue) {
  const PieceList lines = catalogueLines(catalogue);
  std::vector<CatalogueEntry> entries;
  entries.reserve(static_cast<std::size_t>(lines.count()));
  // Pieces are numbered from 1, so the loop runs up to and including count().
  for (int i = 1; i <= lines.count(); ++i)
    entries.push_back(readEntry(lines.at(i, kLoadCatalogueRoutine, kCheckEntry)));
  return entries;
}

}  // namespace marlowen
