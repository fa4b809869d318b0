/*
 * Builds SQL statement texts from plain inputs and touches no controls; the handlers read the
 * controls and pass the texts in. Most statements are joined with joinText, and every condition
 * value goes through comparison and so through doubleQuotes. composeInsert works differently: it
 * first works out the exact length, sizes one text to it and copies each piece in place, so its
 * size sum and its put calls must change together. composeColumnList glues the field-row cells and
 * then turns the two marks into SQL keywords.
 */
#include "builders/compose.h"

#include <algorithm>
#include <cstring>

#include "entries/entries.h"

namespace marlowen {

const TextView kPrimaryKeyMark = "√";
const TextView kAutoIncrementMark = "◎";

namespace {

constexpr TextView kColumnWord = "字段";
constexpr TextView kValueWord = "字段值";
// The note on the line after an INSERT statement, behind the note mark.
constexpr TextView kInsertNote = "如果要向表中的所有列添加值，则不需要指定列名称。";

// "<column><op>'<value>'" with the value's quotes doubled.
Text comparison(const Condition& c) {
  // Only the value is quoted and has its quotes doubled; the column and operator go in as typed,
  // so name, = and it's give name='it''s'.
  return joinText(c.column, c.op, "'", doubleQuotes(c.value), "'");
}

// Number of decimal digits of all the numbers 1 to count together.
std::uint64_t digitsUpTo(std::uint64_t count) {
  std::uint64_t total = 0;
  std::uint64_t low = 1;
  // Walks bands of numbers with the same digit count: for count 12, the band 1..9 adds 9×1 and
  // 10..12 adds 3×2, for a total of 15. The loop stops once low passes count, so a count of 0
  // gives 0.
  for (std::uint64_t digits = 1; low <= count; ++digits, low *= 10) {
    const std::uint64_t high = std::min(count, low * 10 - 1);
    total += (high - low + 1) * digits;
  }
  return total;
}

// The numbers 1, 2, 3 and so on as decimal text, each made from the one before by carrying in place.
class DecimalCounter {
 public:
  TextView next() {
    std::size_t i = sizeof digits_ - 1;
    while (digits_[i] == '9') digits_[i--] = '0';
    ++digits_[i];
    length_ = std::max(length_, sizeof digits_ - i);
    // length_ only grows, so the view starts at the highest digit reached so far. The view points
    // into digits_ and changes on the next call, so the caller must copy it at once, as put does.
    return TextView(digits_ + sizeof digits_ - length_, length_);
  }

 private:
  char digits_[10] = {'0', '0', '0', '0', '0', '0', '0', '0', '0', '0'};  // 2147483647 has ten digits
  std::size_t length_ = 0;
};

}  // namespace

Text doubleQuotes(TextView value) {
  std::size_t quotes = 0;
  for (char c : value) quotes += c == '\'';
  // With no quote, the value comes back as it is. Otherwise one extra character is reserved per
  // quote, so O'Brien becomes O''Brien.
  if (quotes == 0) return Text(value);
  Text out;
  out.reserve(value.size() + quotes);
  for (char c : value) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out;
}

Text composeAlterTable(const AlterTableInput& input) {
  return joinText("ALTER TABLE ", input.table, " ADD COLUMN ", input.column, " ", input.type);
}

Text composeInsert(const InsertInput& input) {
  const TextView table = input.table;
  const std::int32_t count = input.count;
  // A count of zero or below makes n 0, which leaves no placeholders, no digit count and no
  // separators, only the fixed pieces.
  const std::uint64_t n = count > 0 ? static_cast<std::uint64_t>(count) : 0;
  const std::uint64_t digits = digitsUpTo(n);
  const std::uint64_t separators = n > 0 ? n - 1 : 0;
  // The terms follow the put calls below in order. The 1 is "(", separators counts the commas
  // between columns, separators*3 covers each "','" between values, and the 2 is the closing "')".
  const std::uint64_t size = TextView("INSERT INTO ").size() + table.size() + 1 + n * kColumnWord.size() +
                             digits + separators + TextView(") VALUES('").size() + n * kValueWord.size() +
                             digits + separators * 3 + 2 + TextView("\r\n").size() + kNoteMark.size() +
                             kInsertNote.size();
  Text out = reserveText(size);
  // resize makes the length exactly the computed total so that put can write through data(); the
  // total and the pieces written must match exactly.
  out.resize(static_cast<std::size_t>(size));
  char* w = out.data();
  auto put = [&w](TextView piece) {
    std::memcpy(w, piece.data(), piece.size());
    w += piece.size();
  };

  put("INSERT INTO ");
  put(table);
  put("(");
  // The counter is wider than the count, so that a count of 2147483647 ends.
  DecimalCounter column;
  for (std::int64_t i = 1; i <= count; ++i) {
    put(kColumnWord);
    put(column.next());
    if (i < count) put(",");
  }
  put(") VALUES('");
  DecimalCounter value;
  for (std::int64_t i = 1; i <= count; ++i) {
    put(kValueWord);
    put(value.next());
    if (i < count) put("','");
  }
  put("')");
  put("\r\n");
  put(kNoteMark);
  put(kInsertNote);
  return out;
}

Text composeDelete(const DeleteInput& input) {
  return joinText("DELETE FROM ", input.table, " WHERE ", comparison({input.column, input.op, input.value}));
}

Text composeUpdate(const UpdateInput& input) {
  Text statement = joinText("UPDATE ", input.table, " SET ", comparison(input.set));
  if (input.where) statement = joinText(statement, " WHERE ", comparison(*input.where));
  return statement;
}

Text composeSelect(const SelectInput& input) {
  Text s = joinText("SELECT * FROM ", input.table);
  if (input.first) s = joinText(s, " WHERE ", comparison(*input.first));
  // The second condition is added with its joiner whether or not a first one is present.
  // firstConditionClicked unchecks the second box whenever the first box is unchecked.
  if (input.second) s = joinText(s, " ", input.joiner, " ", comparison(*input.second));
  if (input.ordering) s = joinText(s, " ORDER BY ", input.ordering->column, " ", input.ordering->direction);
  return s;
}

Text composeCreateTable(const CreateTableInput& input) {
  return joinText("CREATE TABLE ", input.table, "(", input.columns, ")");
}

Text composeColumnList(const std::vector<FieldRow>& rows) {
  std::size_t size = 0;
  for (const FieldRow& row : rows)
    size += 1 + row.name.size() + row.type.size() + row.primaryKey.size() + row.autoIncrement.size();
  Text columns = reserveText(size);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (const Text* cell : {&rows[i].name, &rows[i].type, &rows[i].primaryKey, &rows[i].autoIncrement})
      columns.append(*cell);
    if (i + 1 < rows.size()) columns.push_back(',');
  }
  // The marks are replaced only after the cells are glued, so the cells id, " INTEGER", √ and ◎
  // end up as "id INTEGER PRIMARY KEY AUTOINCREMENT".
  return replacePairs(columns, std::nullopt, std::nullopt, std::nullopt,
                      {{kPrimaryKeyMark, " PRIMARY KEY"}, {kAutoIncrementMark, " AUTOINCREMENT"}});
}

}  // namespace marlowen
