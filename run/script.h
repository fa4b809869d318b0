// What of the output box's text goes to SQLite: the program's own notes are left out, and an explanation
// from the catalogue is not run at all.
#pragma once

#include <QString>
#include <QStringList>

#include "text/text.h"

namespace marlowen {

struct Script {
  // The text to run, without the notes.
  QString sql;
  // The notes left out, as they stood in the text.
  QStringList notes;
  // The text is one of the catalogue's explanations that stand in place of a statement: nothing is run.
  bool explanationOnly = false;
};

// Prepares the output box's text for running. Notes are a line that begins with "备注：" together with
// everything after it (as the INSERT builder writes one), and a "(备注：…)" that closes a statement (as in
// the catalogue's DISTINCT example).
Script prepareScript(TextView output);

}  // namespace marlowen
