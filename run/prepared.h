// Inside the engine only: a prepared SQLite statement that is finalized when it goes, SQLite's message, and
// preparing a statement without letting a PRAGMA act (SQLite applies many PRAGMAs as it prepares them).
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>

namespace marlowen {

struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Prepared = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

inline std::string sqliteMessage(sqlite3* db) {
  const char* message = sqlite3_errmsg(db);
  return message ? message : "";
}

// A column's text as a string; NULL gives the empty one.
inline std::string columnText(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
              : std::string();
}

namespace detail {
inline int denyPragma(void* denied, int action, const char*, const char*, const char*, const char*) {
  if (action != SQLITE_PRAGMA) return SQLITE_OK;
  *static_cast<bool*>(denied) = true;
  return SQLITE_DENY;
}
}  // namespace detail

// Prepares the first statement of `text` with PRAGMA denied (SQLite asks before a PRAGMA acts); `pragma`
// tells whether that is why it failed. `tail` (unless null) gets where the statement ends.
inline int prepareWithoutPragma(sqlite3* db, std::string_view text, Prepared& statement, const char** tail,
                                bool* pragma = nullptr) {
  bool denied = false;
  sqlite3_set_authorizer(db, &detail::denyPragma, &denied);
  sqlite3_stmt* made = nullptr;
  const int rc = sqlite3_prepare_v2(db, text.data(), static_cast<int>(text.size()), &made, tail);
  sqlite3_set_authorizer(db, nullptr, nullptr);
  statement.reset(made);
  if (pragma) *pragma = denied;
  return rc;
}

// `text` holds more than blanks and comments, as SQLite reads it. Nothing in it runs.
inline bool holdsStatement(sqlite3* db, std::string_view text) {
  Prepared statement;
  return prepareWithoutPragma(db, text, statement, nullptr) != SQLITE_OK || statement;
}

}  // namespace marlowen
