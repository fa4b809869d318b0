/*
 * Reads the one-line statement pages and the SELECT page, passes their texts to the compose
 * functions and writes the result to the output box. Each optional clause goes through when(),
 * which keeps the clause only if its check box reports a non-zero state. firstConditionClicked
 * leaves the second SELECT condition usable only while the first condition is checked.
 */
#include <optional>

#include "builders/compose.h"
#include "builders/handlers.h"
#include "widgets/controls.h"

namespace marlowen {

namespace {

// A clause that goes into the statement only when its check box is checked.
template <class Clause>
std::optional<Clause> when(int checked, const Clause& clause) {
  // Any non-zero state counts as checked, the same as the != 0 tests in the other handlers.
  return checked != 0 ? std::optional<Clause>(clause) : std::nullopt;
}

}  // namespace

void buildAlterTable(Ui::MainWindow& ui) {
  setText(ui.编辑框_输出, composeAlterTable({.table = getText(ui.编辑框_加字段1),
                                             .column = getText(ui.编辑框_加字段2),
                                             .type = getText(ui.组合框_数据类型_加字段)}));
}

void buildInsert(Ui::MainWindow& ui) {
  std::int32_t count = textToInt(getText(ui.编辑框_insert2));
  // A count that textToInt gives as 0 becomes 1, so the statement has one column and one value
  // placeholder. A negative count is passed on unchanged and gives empty lists in composeInsert.
  if (count == 0) count = 1;
  setText(ui.编辑框_输出, composeInsert({.table = getText(ui.编辑框_insert1), .count = count}));
}

void buildDelete(Ui::MainWindow& ui) {
  setText(ui.编辑框_输出, composeDelete({.table = getText(ui.编辑框_delete1),
                                         .column = getText(ui.编辑框_delete2),
                                         .op = getText(ui.组合框_delete),
                                         .value = getText(ui.编辑框_delete3)}));
}

void buildUpdate(Ui::MainWindow& ui) {
  // The texts are held in locals because Condition and the inputs store views. The Condition that
  // when() copies still points at these locals until composeUpdate returns.
  const Text table = getText(ui.编辑框_update1);
  const Text setColumn = getText(ui.编辑框_update2), setOp = getText(ui.组合框_update1),
             setValue = getText(ui.编辑框_update3);
  const Text whereColumn = getText(ui.编辑框_update4), whereOp = getText(ui.组合框_update2),
             whereValue = getText(ui.编辑框_update5);
  setText(ui.编辑框_输出, composeUpdate({.table = table,
                                         .set = {setColumn, setOp, setValue},
                                         .where = when(isChecked(ui.选择框_update),
                                                       Condition{whereColumn, whereOp, whereValue})}));
}

void firstConditionClicked(Ui::MainWindow& ui) {
  if (isChecked(ui.选择框_select1) != 0) {
    setDisabled(ui.选择框_select2, 0);
  } else {
    // The second condition is only available together with the first.
    setDisabled(ui.选择框_select2, 1);
    setChecked(ui.选择框_select2, 0);
  }
}

void buildSelect(Ui::MainWindow& ui) {
  const Text table = getText(ui.编辑框_select1);
  const Text column1 = getText(ui.编辑框_select2), op1 = getText(ui.组合框_select1),
             value1 = getText(ui.编辑框_select3);
  const Text joiner = getText(ui.组合框_select2);
  const Text column2 = getText(ui.编辑框_select4), op2 = getText(ui.组合框_select3),
             value2 = getText(ui.编辑框_select5);
  const Text orderColumn = getText(ui.编辑框_select6), direction = getText(ui.组合框_select4);
  // Each clause reads its own check box. The joiner is passed even when it is not needed, because
  // composeSelect places it only together with a second condition.
  setText(ui.编辑框_输出,
          composeSelect({.table = table,
                         .first = when(isChecked(ui.选择框_select1), Condition{column1, op1, value1}),
                         .joiner = joiner,
                         .second = when(isChecked(ui.选择框_select2), Condition{column2, op2, value2}),
                         .ordering = when(isChecked(ui.选择框_select3), Ordering{orderColumn, direction})}));
}

}  // namespace marlowen
