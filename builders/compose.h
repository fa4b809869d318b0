// The statements as functions of the texts they are made of: no window, no controls.
//
// Each composition takes its texts as one named input, in the order they stand in the statement. Every text
// placed between single quotes has each single quote doubled, so that a value reaches the database exactly as
// typed; table names, column names and operators are placed as typed.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "text/text.h"

namespace marlowen {

// The marks in a field row's third and fourth cells: the column is the primary key, it increments itself.
extern const TextView kPrimaryKeyMark;     // "√"
extern const TextView kAutoIncrementMark;  // "◎"

// The value with every single quote doubled.
Text doubleQuotes(TextView value);

// "ALTER TABLE t ADD COLUMN c type".
struct AlterTableInput {
  TextView table;
  TextView column;
  TextView type;
};
Text composeAlterTable(const AlterTableInput& input);

// "INSERT INTO t(字段1,...) VALUES('字段值1',...)", a line break and the note on the column list. A count
// below 1 gives empty placeholder lists. Built in one text of the exact size; when that size exceeds the
// memory the machine can give, the program reports a failed allocation before asking for it.
struct InsertInput {
  TextView table;
  std::int32_t count;
};
Text composeInsert(const InsertInput& input);

// "<column><op>'<value>'".
struct Condition {
  TextView column;
  TextView op;
  TextView value;
};

// "DELETE FROM t WHERE c<op>'v'".
struct DeleteInput {
  TextView table;
  TextView column;
  TextView op;
  TextView value;
};
Text composeDelete(const DeleteInput& input);

// "UPDATE t SET c<op>'v'" and, when a condition is given, " WHERE c<op>'v'".
struct UpdateInput {
  TextView table;
  Condition set;
  std::optional<Condition> where;
};
Text composeUpdate(const UpdateInput& input);

struct Ordering {
  TextView column;
  TextView direction;
};

// "SELECT * FROM t", then " WHERE" with the first condition, the joiner (" AND"/" OR") with the second, and
// " ORDER BY", each only when given.
struct SelectInput {
  TextView table;
  std::optional<Condition> first;
  TextView joiner;
  std::optional<Condition> second;
  std::optional<Ordering> ordering;
};
Text composeSelect(const SelectInput& input);

// "CREATE TABLE t(columns)".
struct CreateTableInput {
  TextView table;
  TextView columns;
};
Text composeCreateTable(const CreateTableInput& input);

// A row of the field list, its four cells as they stand: the name, a blank and the type, kPrimaryKeyMark or
// nothing, kAutoIncrementMark or nothing.
struct FieldRow {
  Text name;
  Text type;
  Text primaryKey;
  Text autoIncrement;
};

// The column list from the field rows: each row's cells glued together, rows separated by ",", then the
// marks turned into " PRIMARY KEY" and " AUTOINCREMENT".
Text composeColumnList(const std::vector<FieldRow>& rows);

}  // namespace marlowen
