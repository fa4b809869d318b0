#include "catalogue/catalogue.h"

#include "widgets/controls.h"

namespace marlowen {

void loadCatalogue(ReportList* list, TextView catalogue) {
  const PieceList lines = catalogueLines(catalogue);
  for (int i = 1; i <= lines.count(); ++i) {
    // The row and its number are there before the entry is read: the error report for an entry that lacks a
    // piece comes with the rows loaded up to it.
    const int row = insertRow(list);
    setCell(list, row, 0, intToText(i));
    const CatalogueEntry entry = readEntry(lines.at(i, kLoadCatalogueRoutine, kCheckEntry));
    setCell(list, row, 1, entry.explanation);
    setCell(list, row, 2, entry.statement);
  }
}

void windowCreated(Ui::MainWindow& ui) {
  setCurrentPage(ui.高级选择夹1, 0);
  loadCatalogue(ui.超级列表框_进阶SQL);
}

void catalogueRowChosen(Ui::MainWindow& ui) {
  const int index = selectedRow(ui.超级列表框_进阶SQL);
  setText(ui.编辑框_输出, getCell(ui.超级列表框_进阶SQL, index, 2));
}

}  // namespace marlowen
