// The window "执行结果": the statements that were run and what came of each, and the rows of every query in a
// table. One such window belongs to the main window; it is not modal, can be resized, opens beside the main
// window and comes to the front at every run. Esc closes it, F5 runs the main window's output box again, and
// "打开数据库…" chooses a database file.
#pragma once

#include <QFileDialog>
#include <QPointer>
#include <QStringList>
#include <QTableView>
#include <QWidget>
#include <vector>

#include "run/database.h"

class QAction;
class QLabel;
class QTabWidget;
class QTextBrowser;

namespace marlowen {

class ResultModel;

// A table of query rows. Ctrl+C copies the selected cells as spreadsheet text, with a header line; select
// all (Ctrl+A, the corner button) first reads the rows that are still in SQLite.
class ResultTable : public QTableView {
  Q_OBJECT

 public:
  explicit ResultTable(ResultModel* model, QWidget* parent = nullptr);

  ResultModel* resultModel() const { return model_; }
  // The selected cells as ResultModel::copyText gives them; the empty text when nothing is selected.
  QString selectionText() const;
  void copySelection() const;
  void selectAll() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  ResultModel* model_;
};

// What one run showed.
struct RunView {
  // The notes that were left out of the text.
  QStringList notes;
  // A line in place of, or before, the statements: why nothing ran, or what became of the database.
  QString message;
  bool messageIsError = false;
  RunReport report;
};

class ResultWindow : public QWidget {
  Q_OBJECT

 public:
  explicit ResultWindow(QWidget* mainWindow);
  ~ResultWindow() override;

  // Replaces what the window shows by a run; the window takes over the rows of its queries.
  void showRun(RunView view);
  // Names the database that statements run against: `name` goes into the title (empty for the sample
  // database), `description` above the report.
  void setDatabase(const QString& name, const QString& description);
  // Drops the shown results and releases the queries that are still being read.
  void clearResults();
  // Shows the window (beside the main window the first time), brings it to the front and gives the keyboard
  // focus to the result table, or to the report when there is no table.
  void present();

  // What the report says, as plain text.
  QString reportText() const;
  // The line under the table: how many rows, or that more can be read.
  QString statusText() const;
  QString databaseText() const;
  int tableCount() const;
  ResultTable* table(int index) const;
  ResultTable* currentTable() const;
  QAction* runAction() const { return run_; }
  QAction* openAction() const { return open_; }
  QAction* sampleAction() const { return sample_; }
  // The open "打开数据库" dialog, if any.
  QFileDialog* fileDialog() const { return fileDialog_; }

  // Default size of the window, and the smallest size it is given beside the main window.
  static constexpr QSize kDefaultSize{640, 480};
  static constexpr QSize kSmallestSize{360, 240};

 signals:
  void runRequested();
  void openRequested(const QString& path);
  void sampleRequested();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void chooseFile();
  void updateStatus();

  QWidget* mainWindow_;
  QAction* run_;
  QAction* open_;
  QAction* sample_;
  QLabel* database_;
  QTextBrowser* report_;
  QTabWidget* results_;
  QLabel* status_;
  QString directory_;
  QPointer<QFileDialog> fileDialog_;
  bool placed_ = false;
};

// Where a window of `size` goes beside the main window's frame within the screen's `available` area: to
// its right, else to its left, else below it, each when it fits there (narrower or lower down to
// ResultWindow::kSmallestSize); when none fits, at the right edge of the screen over the main window.
QRect placeBeside(const QRect& mainFrame, const QSize& size, const QRect& available);

}  // namespace marlowen
