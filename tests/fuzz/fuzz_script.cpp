// The output box's text made ready to run: notes taken out (prepareScript), then cut into statements
// (statementEnd). Notes are what the program calls notes and nothing else; what is left holds no note line;
// and every statement the cutting finds ends at a ";" that SQLite also takes as the end of a complete
// statement.
#include <sqlite3.h>

#include <cstdlib>
#include <string>

#include "run/database.h"
#include "run/script.h"
#include "tests/fuzz/fuzz_input.h"

using namespace marlowen;

namespace {

const ScriptConventions& conventions() {
  static const ScriptConventions made{"备注：", {"这是一段说明。", "SELECT * FROM STUDENT"}};
  return made;
}

bool startsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const std::string text = in.rest();
  const Script script = prepareScript(text, conventions());
  const std::string& mark = conventions().noteMark;

  if (script.explanationOnly) {
    if (!script.sql.empty() || !script.notes.empty()) std::abort();
    return 0;
  }
  std::size_t noteBytes = 0;
  for (const std::string& note : script.notes) {
    noteBytes += note.size();
    const bool line = startsWith(note, mark);
    const bool bracketed = startsWith(note, '(' + mark) && !note.empty() && note.back() == ')';
    if (!line && !bracketed) std::abort();
  }
  if (script.sql.size() + noteBytes > text.size()) std::abort();
  for (std::size_t at = script.sql.find(mark); at != std::string::npos; at = script.sql.find(mark, at + 1)) {
    if (at == 0 || script.sql[at - 1] == '\n') std::abort();  // a note line left in
  }

  const std::string& sql = script.sql;
  for (std::size_t from = 0; from < sql.size();) {
    const std::size_t end = statementEnd(sql, from);
    if (end < from || end > sql.size()) std::abort();
    if (end == sql.size()) break;
    if (sql[end] != ';') std::abort();
    if (!sqlite3_complete(sql.substr(from, end + 1 - from).c_str())) std::abort();
    from = end + 1;
  }
  return 0;
}
