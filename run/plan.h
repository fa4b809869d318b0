// The query plan of a statement as a tree, drawn as the sqlite3 shell draws the rows of EXPLAIN QUERY PLAN:
//
//   QUERY PLAN
//   |--SCAN a
//   `--SEARCH b USING INDEX by (y=?)
//
// A row stands under the row whose id is its parent (0: the top), rows under the same parent in the order
// SQLite gave them; "|--" before a row with a sibling after it, "`--" before the last, and under them "|  "
// or "   " for the rows below. Database::queryPlan() gets the rows of one statement without running it.
//
// No Qt here. Details are UTF-8 as SQLite gives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run/rows.h"

namespace marlowen {

// One row of EXPLAIN QUERY PLAN (its columns id, parent, notused, detail).
struct PlanRow {
  std::int64_t id = 0;
  std::int64_t parent = 0;
  std::string detail;
};

// The tree's lines: "QUERY PLAN", then one line per row; none for no rows. A row is drawn once, under the
// first place it can stand; rows whose parent is not among them (which SQLite does not give) are left out,
// as the shell leaves them out. Unlike the shell, which stops 31 levels down, every level is drawn.
std::vector<std::string> drawPlan(const std::vector<PlanRow>& rows);

// The rows of a result when it is one of EXPLAIN QUERY PLAN (the columns id, parent, notused and detail);
// none otherwise.
std::optional<std::vector<PlanRow>> planRows(const std::vector<std::string>& columns, const RowList& rows);

struct QueryPlan {
  std::vector<PlanRow> rows;
  // drawPlan(rows); empty when SQLite plans nothing for the statement (CREATE TABLE, INSERT … VALUES).
  std::vector<std::string> tree;
  // Bytes of the text that the plan is of: its first statement, with its ";". Text after it that holds more
  // than blanks and comments (further statements) was not planned: moreStatements.
  std::size_t planned = 0;
  bool moreStatements = false;
  // The statement is a PRAGMA: it has no plan, and it is not prepared, as preparing a PRAGMA can already
  // change a setting.
  bool pragma = false;
  // SQLite's message when the statement cannot be prepared ("no such table: x", a syntax error), and the
  // byte of the text given that it refers to (-1 when none).
  std::string error;
  std::int64_t errorOffset = -1;
  // The stop flag was raised (error holds SQLite's "interrupted").
  bool stopped = false;
};

}  // namespace marlowen
