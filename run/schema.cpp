#include "run/schema.h"

#include <strings.h>

#include <unordered_map>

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
  return sqlite3_errcode(db) == SQLITE_ERROR;
}

}  // namespace

Schema Database::schema() {
  checkThread();
  Schema schema;
  // SQLite's message for the whole schema; false when reading ends here.
  auto fail = [&]() {
    schema.error = sqliteMessage(db_);
    schema.stopped = (sqlite3_errcode(db_) & 0xff) == SQLITE_INTERRUPT || stopRequested();
    if (progress_) progress_->waitingSince.store(0, std::memory_order_relaxed);
    return false;
  };
  auto prepare = [&](const char* sql, Prepared& statement) {
    sqlite3_stmt* made = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql, -1, &made, nullptr);
    statement.reset(made);
    return rc == SQLITE_OK || fail();
  };
  // Steps through the rows of `statement` (bound already), giving each to `row`; an error of the object
  // goes to `object`, any other ends the reading.
  auto each = [&](sqlite3_stmt* statement, SchemaObject* object, auto&& row) {
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) row(statement);
    const bool done = rc == SQLITE_DONE;
    if (!done && object && objectError(db_) && !stopRequested()) {
      object->error = sqliteMessage(db_);
    } else if (!done) {
      sqlite3_reset(statement);
      return fail();
    }
    sqlite3_reset(statement);
    return true;
  };

  {
    Prepared version;
    if (!prepare("PRAGMA main.schema_version", version)) return schema;
    if (!each(version.get(), nullptr, [&](sqlite3_stmt* s) { schema.version = sqlite3_column_int64(s, 0); }))
      return schema;
  }
  {
    Prepared objects;
    if (!prepare("SELECT type, name, tbl_name, sql FROM main.sqlite_schema "
                 "WHERE type IN ('table', 'view', 'index', 'trigger') "
                 "ORDER BY CASE type WHEN 'table' THEN 0 WHEN 'view' THEN 1 WHEN 'index' THEN 2 ELSE 3 END, "
                 "name COLLATE NOCASE, name",
                 objects))
      return schema;
    const bool read = each(objects.get(), nullptr, [&](sqlite3_stmt* s) {
      SchemaObject object;
      object.kind = kindOf(columnText(s, 0));
      object.name = columnText(s, 1);
      object.table = columnText(s, 2);
      object.sql = columnText(s, 3);
      object.internal = strncasecmp(object.name.c_str(), "sqlite_", 7) == 0;
      schema.objects.push_back(std::move(object));
    });
    if (!read) return schema;
  }
  {
    // What kind of table each is; SQLite's own sqlite_schema is not among the objects.
    struct Kind {
      SchemaObject::TableKind kind;
      bool withoutRowid, strict;
    };
    std::unordered_map<std::string, Kind> kinds;
    Prepared tables;
    if (!prepare("SELECT name, type, wr, strict FROM pragma_table_list WHERE schema = 'main'", tables))
      return schema;
    const bool read = each(tables.get(), nullptr, [&](sqlite3_stmt* s) {
      const std::string type = columnText(s, 1);
      kinds[columnText(s, 0)] = {type == "virtual"  ? SchemaObject::TableKind::Virtual
                                 : type == "shadow" ? SchemaObject::TableKind::Shadow
                                                    : SchemaObject::TableKind::Ordinary,
                                 sqlite3_column_int(s, 2) != 0, sqlite3_column_int(s, 3) != 0};
    });
    if (!read) return schema;
    for (SchemaObject& object : schema.objects) {
      if (object.kind != SchemaObject::Kind::Table) continue;
      const auto found = kinds.find(object.name);
      if (found == kinds.end()) continue;
      object.tableKind = found->second.kind;
      object.withoutRowid = found->second.withoutRowid;
      object.strict = found->second.strict;
    }
  }

  Prepared columns, indexes, indexColumns;
  if (!prepare("SELECT name, type, \"notnull\", dflt_value, pk, hidden FROM pragma_table_xinfo(?1, 'main')",
               columns) ||
      !prepare("SELECT name, \"unique\", origin, partial FROM pragma_index_list(?1, 'main')", indexes) ||
      !prepare("SELECT cid, name, \"desc\", coll, key FROM pragma_index_xinfo(?1, 'main')", indexColumns))
    return schema;
  for (SchemaObject& object : schema.objects) {
    if (object.kind != SchemaObject::Kind::Table && object.kind != SchemaObject::Kind::View) continue;
    if (stopRequested()) {
      schema.error = sqlite3_errstr(SQLITE_INTERRUPT);
      schema.stopped = true;
      return schema;
    }
    sqlite3_bind_text(columns.get(), 1, object.name.data(), static_cast<int>(object.name.size()),
                      SQLITE_STATIC);
    const bool read = each(columns.get(), &object, [&](sqlite3_stmt* s) {
      SchemaColumn column;
      column.name = columnText(s, 0);
      column.type = columnText(s, 1);
      column.notNull = sqlite3_column_int(s, 2) != 0;
      if (sqlite3_column_type(s, 3) != SQLITE_NULL) column.defaultValue = columnText(s, 3);
      column.primaryKey = sqlite3_column_int(s, 4);
      column.hidden = hiddenOf(sqlite3_column_int(s, 5));
      object.columns.push_back(std::move(column));
    });
    if (!read) return schema;
    if (object.kind != SchemaObject::Kind::Table || !object.error.empty()) continue;

    sqlite3_bind_text(indexes.get(), 1, object.name.data(), static_cast<int>(object.name.size()),
                      SQLITE_STATIC);
    const bool listed = each(indexes.get(), &object, [&](sqlite3_stmt* s) {
      SchemaIndex index;
      index.name = columnText(s, 0);
      index.unique = sqlite3_column_int(s, 1) != 0;
      index.origin = originOf(columnText(s, 2));
      index.partial = sqlite3_column_int(s, 3) != 0;
      object.indexes.push_back(std::move(index));
    });
    if (!listed) return schema;
    for (SchemaIndex& index : object.indexes) {
      sqlite3_bind_text(indexColumns.get(), 1, index.name.data(), static_cast<int>(index.name.size()),
                        SQLITE_STATIC);
      const bool read = each(indexColumns.get(), &object, [&](sqlite3_stmt* s) {
        SchemaIndexColumn column;
        column.column = sqlite3_column_int(s, 0);
        column.name = columnText(s, 1);
        column.descending = sqlite3_column_int(s, 2) != 0;
        column.collation = columnText(s, 3);
        column.key = sqlite3_column_int(s, 4) != 0;
        index.columns.push_back(std::move(column));
      });
      if (!read) return schema;
    }
  }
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
