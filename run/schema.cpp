#include "run/schema.h"

#include <strings.h>

#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "run/database.h"
#include "run/prepared.h"

namespace marlowen {

namespace {

// An identifier in double quotes, its own double quotes doubled.
std::string quoted(const std::string& name) {
  std::string text = "\"";
  for (const char c : name) {
    if (c == '"') text += '"';
    text += c;
  }
  return text + '"';
}

// The name as it can stand in a statement: as it is when it is an identifier SQLite reads as such (letters,
// digits and "_", characters beyond ASCII, no keyword), in double quotes otherwise.
std::string nameForSql(const std::string& name) {
  bool plain = !name.empty() && !(name[0] >= '0' && name[0] <= '9');
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    plain = plain &&
            (u >= 0x80 || c == '_' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'));
  }
  if (plain && sqlite3_keyword_check(name.c_str(), static_cast<int>(name.size()))) plain = false;
  return plain ? name : quoted(name);
}

SchemaObject::Kind kindOf(const std::string& type) {
  if (type == "view") return SchemaObject::Kind::View;
  if (type == "index") return SchemaObject::Kind::Index;
  if (type == "trigger") return SchemaObject::Kind::Trigger;
  return SchemaObject::Kind::Table;
}

SchemaColumn::Hidden hiddenOf(int hidden) {
  switch (hidden) {
    case 1:
      return SchemaColumn::Hidden::VirtualTable;
    case 2:
      return SchemaColumn::Hidden::GeneratedVirtual;
    case 3:
      return SchemaColumn::Hidden::GeneratedStored;
    default:
      return SchemaColumn::Hidden::No;
  }
}

SchemaIndex::Origin originOf(const std::string& origin) {
  if (origin == "u") return SchemaIndex::Origin::Unique;
  if (origin == "pk") return SchemaIndex::Origin::PrimaryKey;
  return SchemaIndex::Origin::CreateIndex;
}

// An error that is the object's own (SQLITE_ERROR: a view over a table that is gone, a missing module),
// after which the rest of the schema can still be read; anything else (a lock, damage, the stop flag, no
// memory) ends the reading.
bool objectError(sqlite3* db) {
  return (sqlite3_errcode(db) & 0xff) == SQLITE_ERROR;
}

// SQLite matches names without regard to the case of ASCII letters.
std::string foldedName(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

bool anyStatementBusy(sqlite3* db) {
  for (sqlite3_stmt* statement = sqlite3_next_stmt(db, nullptr); statement;
       statement = sqlite3_next_stmt(db, statement)) {
    if (sqlite3_stmt_busy(statement)) return true;
  }
  return false;
}

// Reads the schema into `schema`; false when SQLite's message ended the reading (schema.error).
class SchemaReader {
 public:
  SchemaReader(sqlite3* db, Schema& schema, std::function<bool()> stopRequested)
      : db_(db), schema_(schema), stopRequested_(std::move(stopRequested)) {}

  bool read() {
    if (!rows("PRAGMA main.schema_version", nullptr,
              [&](sqlite3_stmt* s) { schema_.version = sqlite3_column_int64(s, 0); }))
      return false;
    const bool listed = rows(
        "SELECT type, name, tbl_name, sql FROM main.sqlite_schema "
        "WHERE type IN ('table', 'view', 'index', 'trigger') "
        "ORDER BY CASE type WHEN 'table' THEN 0 WHEN 'view' THEN 1 WHEN 'index' THEN 2 ELSE 3 END, "
        "name COLLATE NOCASE, name",
        nullptr, [&](sqlite3_stmt* s) {
          SchemaObject object;
          object.kind = kindOf(columnText(s, 0));
          object.name = columnText(s, 1);
          object.sqlName = nameForSql(object.name);
          object.table = columnText(s, 2);
          object.sql = columnText(s, 3);
          object.internal = strncasecmp(object.name.c_str(), "sqlite_", 7) == 0;
          schema_.objects.push_back(std::move(object));
        });
    if (!listed || !readTableKinds()) return false;

    // Tables with an index of their own in sqlite_schema; a WITHOUT ROWID table's primary key has none.
    std::unordered_set<std::string> indexed;
    for (const SchemaObject& object : schema_.objects) {
      if (object.kind == SchemaObject::Kind::Index) indexed.insert(foldedName(object.table));
    }
    for (SchemaObject& object : schema_.objects) {
      if (object.kind != SchemaObject::Kind::Table && object.kind != SchemaObject::Kind::View) continue;
      if (stopRequested_()) {
        schema_.error = sqlite3_errstr(SQLITE_INTERRUPT);
        schema_.stopped = true;
        return false;
      }
      if (!readColumns(object)) return false;
      if (object.kind == SchemaObject::Kind::Table && object.error.empty() &&
          (object.withoutRowid || indexed.count(foldedName(object.name))) && !readIndexes(object))
        return false;
    }
    return true;
  }

 private:
  // Runs `sql` and gives each row to `row`. An error of the object goes to `object` (unless null); any
  // other ends the reading.
  template <class Row>
  bool rows(const std::string& sql, SchemaObject* object, Row&& row) {
    sqlite3_stmt* made = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &made, nullptr);
    const Prepared statement(made);
    if (rc == SQLITE_OK) {
      while ((rc = sqlite3_step(made)) == SQLITE_ROW) row(made);
      if (rc == SQLITE_DONE) return true;
    }
    if (object && objectError(db_) && !stopRequested_()) {
      object->error = sqliteMessage(db_);
      return true;
    }
    schema_.error = sqliteMessage(db_);
    schema_.stopped = (sqlite3_errcode(db_) & 0xff) == SQLITE_INTERRUPT || stopRequested_();
    return false;
  }

  // What kind of table each is; SQLite's own sqlite_schema is not among the objects.
  bool readTableKinds() {
    struct Kind {
      SchemaObject::TableKind kind;
      bool withoutRowid, strict;
    };
    std::unordered_map<std::string, Kind> kinds;
    if (!rows("PRAGMA main.table_list", nullptr, [&](sqlite3_stmt* s) {
          const std::string type = columnText(s, 2);
          kinds[columnText(s, 1)] = {type == "virtual"  ? SchemaObject::TableKind::Virtual
                                     : type == "shadow" ? SchemaObject::TableKind::Shadow
                                                        : SchemaObject::TableKind::Ordinary,
                                     sqlite3_column_int(s, 4) != 0, sqlite3_column_int(s, 5) != 0};
        }))
      return false;
    for (SchemaObject& object : schema_.objects) {
      if (object.kind != SchemaObject::Kind::Table) continue;
      const auto found = kinds.find(object.name);
      if (found == kinds.end()) continue;
      object.tableKind = found->second.kind;
      object.withoutRowid = found->second.withoutRowid;
      object.strict = found->second.strict;
    }
    return true;
  }

  bool readColumns(SchemaObject& object) {
    return rows("PRAGMA main.table_xinfo(" + quoted(object.name) + ")", &object, [&](sqlite3_stmt* s) {
      SchemaColumn column;
      column.name = columnText(s, 1);
      column.sqlName = nameForSql(column.name);
      column.type = columnText(s, 2);
      column.notNull = sqlite3_column_int(s, 3) != 0;
      if (sqlite3_column_type(s, 4) != SQLITE_NULL) column.defaultValue = columnText(s, 4);
      column.primaryKey = sqlite3_column_int(s, 5);
      column.hidden = hiddenOf(sqlite3_column_int(s, 6));
      object.columns.push_back(std::move(column));
    });
  }

  bool readIndexes(SchemaObject& object) {
    const bool listed =
        rows("PRAGMA main.index_list(" + quoted(object.name) + ")", &object, [&](sqlite3_stmt* s) {
          SchemaIndex index;
          index.name = columnText(s, 1);
          index.unique = sqlite3_column_int(s, 2) != 0;
          index.origin = originOf(columnText(s, 3));
          index.partial = sqlite3_column_int(s, 4) != 0;
          object.indexes.push_back(std::move(index));
        });
    if (!listed) return false;
    for (SchemaIndex& index : object.indexes) {
      const bool read =
          rows("PRAGMA main.index_xinfo(" + quoted(index.name) + ")", &object, [&](sqlite3_stmt* s) {
            SchemaIndexColumn column;
            column.column = sqlite3_column_int(s, 1);
            column.name = columnText(s, 2);
            column.descending = sqlite3_column_int(s, 3) != 0;
            column.collation = columnText(s, 4);
            column.key = sqlite3_column_int(s, 5) != 0;
            index.columns.push_back(std::move(column));
          });
      if (!read) return false;
    }
    return true;
  }

  sqlite3* db_;
  Schema& schema_;
  std::function<bool()> stopRequested_;
};

}  // namespace

Schema Database::schema() {
  checkThread();
  Schema schema;
  // One read transaction for all the statements, so that the file is locked and looked at once rather than
  // for each of them. Not when one is open already: the user's own, or that of a query still being read.
  const bool transaction = sqlite3_get_autocommit(db_) && !anyStatementBusy(db_) &&
                           sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  SchemaReader(db_, schema, [this] { return stopRequested(); }).read();
  // It reads only, so COMMIT ends it unless interrupt() comes in between: then once more.
  for (int attempt = 0; transaction && attempt < 3 && !sqlite3_get_autocommit(db_); ++attempt)
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (progress_) progress_->waitingSince.store(0, std::memory_order_relaxed);
  return schema;
}

std::optional<std::int64_t> Database::schemaVersion() {
  checkThread();
  Prepared statement;
  sqlite3_stmt* made = nullptr;
  if (sqlite3_prepare_v2(db_, "PRAGMA main.schema_version", -1, &made, nullptr) != SQLITE_OK) return {};
  statement.reset(made);
  std::optional<std::int64_t> version;
  if (sqlite3_step(made) == SQLITE_ROW) version = sqlite3_column_int64(made, 0);
  if (progress_) progress_->waitingSince.store(0, std::memory_order_relaxed);
  return version;
}

std::optional<std::int64_t> Database::countRows(const std::string& table, std::string* error) {
  checkThread();
  std::optional<std::int64_t> count;
  std::string message;
  const std::string sql = "SELECT count(*) FROM main." + quoted(table);
  sqlite3_stmt* made = nullptr;
  if (stopRequested()) {
    message = sqlite3_errstr(SQLITE_INTERRUPT);
  } else if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &made, nullptr) !=
             SQLITE_OK) {
    message = sqliteMessage(db_);
  } else {
    const Prepared statement(made);
    if (sqlite3_step(made) == SQLITE_ROW) {
      count = sqlite3_column_int64(made, 0);
    } else {
      message = sqliteMessage(db_);
    }
  }
  if (progress_) progress_->waitingSince.store(0, std::memory_order_relaxed);
  if (error) *error = count ? std::string() : message;
  return count;
}

}  // namespace marlowen
