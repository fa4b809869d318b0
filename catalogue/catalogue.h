// The catalogue of example statements on the page "进阶语句": its loading into the list when the window is
// created, and the display of a chosen example. The entries, their line format and the checks made while
// reading them are entries/entries.h's.
#pragma once

#include "entries/entries.h"
#include "form/ui_mainwindow.h"

namespace marlowen {

// Appends one row per entry: its number, the explanation and the statement. An entry without an explanation
// or a statement ends the program with the run-time error report.
void loadCatalogue(ReportList* list, TextView catalogue = kCatalogueText);

// The window was created: the first page comes to the front and the catalogue is filled.
void windowCreated(Ui::MainWindow& ui);

// A row became current: its statement goes into the output box.
void catalogueRowChosen(Ui::MainWindow& ui);

}  // namespace marlowen
