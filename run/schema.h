// The schema of the database in use, as SQLite describes it: the tables, views, indexes and triggers of the
// main database (sqlite_schema), each table's and view's columns (PRAGMA table_xinfo) and each table's
// indexes (PRAGMA index_list, index_xinfo). Read by Database::schema() on the database's worker; then plain
// values that any thread may read.
//
// No Qt here. Names, types, defaults and statements are UTF-8 as SQLite gives them, unquoted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace marlowen {

struct SchemaColumn {
  // How the column is hidden from SELECT *: a hidden column of a virtual table, or a generated column.
  enum class Hidden : std::uint8_t { No, VirtualTable, GeneratedVirtual, GeneratedStored };

  std::string name;
  // The name as it can be written in a statement: quoted when it has to be.
  std::string sqlName;
  std::string type;  // as declared; empty when none was
  // Its place in the table's primary key, counted from 1; 0 when it is not part of it.
  int primaryKey = 0;
  bool notNull = false;
  // The default as written in CREATE TABLE ("'x'", "0", "CURRENT_TIMESTAMP"); none when it has none.
  std::optional<std::string> defaultValue;
  Hidden hidden = Hidden::No;
};

struct SchemaIndexColumn {
  // A table column (its number in the table, counted from 0, and its name), the rowid (-1, named "") or
  // an expression (-2, named "").
  int column = 0;
  std::string name;
  bool descending = false;
  std::string collation;
  // A column of the index's key; the others are the table's key that each entry carries along.
  bool key = true;
};

struct SchemaIndex {
  // Made by CREATE INDEX, by a UNIQUE constraint, or for the PRIMARY KEY.
  enum class Origin : std::uint8_t { CreateIndex, Unique, PrimaryKey };

  std::string name;
  bool unique = false;
  Origin origin = Origin::CreateIndex;
  bool partial = false;  // has a WHERE clause
  std::vector<SchemaIndexColumn> columns;
};

struct SchemaObject {
  enum class Kind : std::uint8_t { Table, View, Index, Trigger };
  // What kind of table (PRAGMA table_list): an ordinary one, a virtual table, or one that a virtual table
  // keeps its data in.
  enum class TableKind : std::uint8_t { Ordinary, Virtual, Shadow };

  Kind kind = Kind::Table;
  std::string name;
  // The name as it can be written in a statement: quoted when it has to be.
  std::string sqlName;
  // The table or view that an index or trigger belongs to; a table's or view's own name.
  std::string table;
  // The statement that made it; empty for the indexes that SQLite makes itself for UNIQUE and PRIMARY KEY.
  std::string sql;
  // SQLite's own: the name begins with "sqlite_" (sqlite_sequence, sqlite_stat1, sqlite_autoindex_…).
  bool internal = false;

  // Tables only.
  TableKind tableKind = TableKind::Ordinary;
  bool withoutRowid = false;
  bool strict = false;
  // Tables and views: the columns in order, hidden ones included. Tables: their indexes.
  std::vector<SchemaColumn> columns;
  std::vector<SchemaIndex> indexes;
  // SQLite's message when the columns or indexes could not be read (a view over a table that is gone, a
  // virtual table whose module this SQLite lacks); what was read stays.
  std::string error;
};

struct Schema {
  // Tables, then views, indexes and triggers, each kind by name (SQLite's NOCASE order).
  std::vector<SchemaObject> objects;
  // PRAGMA schema_version when it was read: Database::schemaVersion() tells whether it is still current.
  std::int64_t version = 0;
  // The schema could not be read (SQLite's message: a damaged file, a schema SQLite cannot parse, a lock
  // held too long); `objects` holds what was read before.
  std::string error;
  // The stop flag was raised while it was read (error holds SQLite's "interrupted").
  bool stopped = false;
};

}  // namespace marlowen
