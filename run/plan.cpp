#include "run/plan.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <unordered_map>

#include "run/database.h"
#include "run/prepared.h"

namespace marlowen {

namespace {

constexpr std::string_view kExplain = "EXPLAIN QUERY PLAN ";

}  // namespace

std::vector<std::string> drawPlan(const std::vector<PlanRow>& rows) {
  std::vector<std::string> lines;
  if (rows.empty()) return lines;
  // The rows under each parent, in order.
  std::unordered_map<std::int64_t, std::vector<std::size_t>> children;
  for (std::size_t i = 0; i < rows.size(); ++i) children[rows[i].parent].push_back(i);
  std::vector<char> drawn(rows.size(), 0);
  lines.emplace_back("QUERY PLAN");

  // Depth first without recursion: a level is a parent's rows and how far they are drawn.
  struct Level {
    const std::vector<std::size_t>* rows;
    std::size_t next;
  };
  std::vector<Level> levels;
  std::string prefix;
  auto enter = [&](std::int64_t parent) {
    const auto found = children.find(parent);
    if (found != children.end()) levels.push_back({&found->second, 0});
  };
  // The next row of a level not drawn yet; its end when none is left.
  auto skipDrawn = [&](Level& level) {
    while (level.next < level.rows->size() && drawn[(*level.rows)[level.next]]) ++level.next;
  };
  enter(0);
  if (levels.empty()) return {};
  while (!levels.empty()) {
    Level& level = levels.back();
    skipDrawn(level);
    if (level.next == level.rows->size()) {
      levels.pop_back();
      if (!levels.empty()) prefix.resize(prefix.size() - 3);
      continue;
    }
    const std::size_t row = (*level.rows)[level.next++];
    drawn[row] = 1;
    skipDrawn(level);
    const bool last = level.next == level.rows->size();
    lines.push_back(prefix + (last ? "`--" : "|--") + rows[row].detail);
    const std::size_t before = levels.size();
    enter(rows[row].id);
    if (levels.size() > before) prefix += last ? "   " : "|  ";
  }
  if (lines.size() == 1) lines.clear();
  return lines;
}

std::optional<std::vector<PlanRow>> planRows(const std::vector<std::string>& columns, const RowList& rows) {
  if (columns != std::vector<std::string>{"id", "parent", "notused", "detail"}) return std::nullopt;
  std::vector<PlanRow> plan;
  plan.reserve(rows.rowCount());
  for (std::size_t r = 0; r < rows.rowCount(); ++r) {
    PlanRow row;
    for (int c : {0, 1}) {
      const Cell cell = rows.cell(r, c);
      if (cell.type != CellType::Integer) return std::nullopt;
      std::int64_t& value = c == 0 ? row.id : row.parent;
      const auto [end, problem] =
          std::from_chars(cell.bytes.data(), cell.bytes.data() + cell.bytes.size(), value);
      if (problem != std::errc() || end != cell.bytes.data() + cell.bytes.size()) return std::nullopt;
    }
    row.detail = std::string(rows.cell(r, 3).bytes);
    plan.push_back(std::move(row));
  }
  return plan;
}

QueryPlan Database::queryPlan(const std::string& statement) {
  checkThread();
  QueryPlan plan;
  // SQLite's message; the place it names, in the text given, when `shift` (the bytes put before that text)
  // is known.
  auto fail = [&](std::optional<int> shift) {
    plan.rows.clear();
    plan.error = sqliteMessage(db_);
    plan.stopped = (sqlite3_errcode(db_) & 0xff) == SQLITE_INTERRUPT || stopRequested();
    const int offset = sqlite3_error_offset(db_);
    if (shift && offset >= *shift) plan.errorOffset = offset - *shift;
  };
  if (stopRequested()) {
    plan.error = sqlite3_errstr(SQLITE_INTERRUPT);
    plan.stopped = true;
    return plan;
  }

  // The statement as it stands: SQLite's message and place for an error, where it ends, and whether it is
  // EXPLAIN QUERY PLAN already.
  Prepared first;
  const char* tail = nullptr;
  bool denied = false;
  if (prepareWithoutPragma(db_, statement, first, &tail, &denied) != SQLITE_OK) {
    if (!denied) {
      fail(0);
      return plan;
    }
    plan.pragma = true;
    plan.planned = std::min(statementEnd(statement, 0) + 1, statement.size());
  } else {
    plan.planned = static_cast<std::size_t>(tail - statement.data());
  }

  if (first) {
    Prepared explained;
    if (sqlite3_stmt_isexplain(first.get()) == 2) {
      explained = std::move(first);
    } else {
      first.reset();
      std::string text(kExplain);
      text.append(statement, 0, plan.planned);
      if (prepareWithoutPragma(db_, text, explained, nullptr) != SQLITE_OK) {
        fail(static_cast<int>(kExplain.size()));
        return plan;
      }
    }
    int rc;
    while ((rc = sqlite3_step(explained.get())) == SQLITE_ROW) {
      PlanRow row;
      row.id = sqlite3_column_int64(explained.get(), 0);
      row.parent = sqlite3_column_int64(explained.get(), 1);
      row.detail = columnText(explained.get(), 3);
      plan.rows.push_back(std::move(row));
    }
    if (progress_) progress_->waitingSince.store(0, std::memory_order_relaxed);
    if (rc != SQLITE_DONE) {
      fail(std::nullopt);
      return plan;
    }
    plan.tree = drawPlan(plan.rows);
  }

  // Further statements are prepared only to see that they are there, never stepped.
  plan.moreStatements = holdsStatement(db_, std::string_view(statement).substr(plan.planned));
  return plan;
}

}  // namespace marlowen
