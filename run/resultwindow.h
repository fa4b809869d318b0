// The window "执行结果": the statements that were run and what came of each, with its time, and the rows of
// every query in a table. One such window belongs to the main window; it is not modal, can be resized, opens
// beside the main window and comes to the front at every run.
//
// While something runs (a script, reading rows, copying) the window says what, for how long, and how many
// rows were read, or that a statement waits for another program's lock; "停止" and Esc stop it. When idle,
// Esc closes the window. F5 runs the main window's output box again, "打开数据库…" chooses a database file,
// and a line says when a transaction is open.
#pragma once

#include <QElapsedTimer>
#include <QFileDialog>
#include <QPointer>
#include <QStringList>
#include <QTableView>
#include <QTimer>
#include <QWidget>
#include <vector>

#include "run/database.h"
#include "run/export.h"
#include "run/plan.h"
#include "run/resultmodel.h"
#include "run/schema.h"

class QAction;
class QLabel;
class QTabWidget;
class QTextBrowser;
class QTreeWidget;

namespace marlowen {

class DatabaseSession;
class RunHistory;

// A table of query rows. Ctrl+C copies the selected cells as spreadsheet text, with a header line; select
// all (Ctrl+A, the corner button) first reads the rows that are still in SQLite, in the background, and
// Ctrl+End goes to the real last row the same way. A large copy is made on the database's worker.
class ResultTable : public QTableView {
  Q_OBJECT

 public:
  explicit ResultTable(ResultModel* model, QWidget* parent = nullptr);

  // Copying stops after the row that reaches this many characters, and says so.
  static constexpr std::size_t kCopyLimit = std::size_t{32} << 20;
  // A selection of up to this many cells is copied at once; a larger one on the worker.
  static constexpr std::size_t kQuickCopyCells = 100000;

  ResultModel* resultModel() const { return model_; }
  // The selected cells as copyRows gives them; the empty text when nothing is selected.
  QString selectionText() const;
  // Copies the selection (once every row is read, when select all waits for them), with the header line or
  // without it.
  void copySelection();
  void copySelectionWithoutHeader();
  void selectAll() override;
  // Waits for rows, or copies on the worker.
  bool busy() const;

 signals:
  // What a copy did, when there is something to say.
  void told(const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  CopySelection selection() const;
  void copy(bool withHeader);
  // Columns as wide as the values in view need, each at most a third of the table's width; a column the
  // user has sized keeps its width.
  void fitColumns();
  void rowsProgressed();
  void copied(const CopiedText& copied);

  ResultModel* model_;
  QTimer fitTimer_;
  std::vector<char> sizedByUser_;
  bool fitting_ = false;
  bool selectAllWaits_ = false;
  bool copyWaits_ = false;
  bool copyWithHeader_ = true;
  bool endWaits_ = false;
  bool copying_ = false;
};

// What one run showed.
struct RunView {
  // The notes that were left out of the text.
  QStringList notes;
  // A line in place of, or before, the statements: why nothing ran, or what became of the database.
  QString message;
  bool messageIsError = false;
  RunReport report;
  // Where the last query's further rows come from.
  DatabaseSession* session = nullptr;
  int query = 0;
  // The whole run, when one ran.
  std::chrono::nanoseconds elapsed{-1};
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
  // Shows whether a transaction is open in the database in use.
  void setTransactionOpen(bool open);
  // The session's history, shown in the pane "历史".
  void setHistory(RunHistory* history);
  QTableView* historyView() const { return history_; }
  // The schema of the database in use, shown in the pane "结构": tables with their columns and indexes,
  // views, indexes and triggers.
  void showSchema(const Schema& schema);
  QTreeWidget* schemaView() const { return schema_; }
  // A table's rows, counted on request.
  void showRowCount(const QString& table, const QString& text);
  // How SQLite would run a statement, in place of the report.
  void showPlan(const QString& statement, const QueryPlan& plan);
  // The dialog that asks where to export, while it is open.
  QFileDialog* exportDialog() const { return exportDialog_; }
  // The session whose requests the window shows as they run (busy()), or none; `what` says what runs.
  void watch(DatabaseSession* session);
  void setRunning(const QString& what);
  // A line of its own under the buttons: something the user should know now; empty hides it.
  void tell(const QString& text, bool isError = false);
  // Drops the shown results and releases the queries that are still being read.
  void clearResults();
  // Stops the reading of the shown results' rows, keeping the rows read.
  void closeResults();
  // Shows the window (beside the main window the first time), brings it to the front and gives the keyboard
  // focus to the result table, or to the report when there is no table.
  void present();
  // Gives the window's keyboard focus to the result table, or to the report when there is no table, without
  // bringing the window to the front: it has the keyboard when it next becomes active.
  void focusResult();

  // What the report says, as plain text.
  QString reportText() const;
  // The line under the table: how many rows, or that more can be read; while something runs, what runs.
  QString statusText() const;
  QString databaseText() const;
  QString noticeText() const;
  QString transactionText() const;
  // Something runs in the watched session, or a table waits for rows or copies.
  bool busy() const;
  // A table waits for rows or copies.
  bool readingRows() const;
  int tableCount() const;
  ResultTable* table(int index) const;
  ResultTable* currentTable() const;
  QAction* runAction() const { return run_; }
  QAction* stopAction() const { return stop_; }
  QAction* planAction() const { return plan_; }
  QAction* exportAction() const { return export_; }
  QAction* openAction() const { return open_; }
  QAction* sampleAction() const { return sample_; }
  // The open "打开数据库" dialog, if any.
  QFileDialog* fileDialog() const { return fileDialog_; }

  // Size of the window when first shown, where the screen has room for it; it is made smaller, down to
  // kSmallestSize, to leave the main window's output box free.
  static constexpr QSize kDefaultSize{760, 480};
  static constexpr QSize kSmallestSize{640, 420};
  // The part of the main window that the window, when first shown, covers the least of: the output box.
  void setKeptInSight(QWidget* widget) { keptInSight_ = widget; }

 signals:
  void runRequested();
  void stopRequested();
  // Double-click on a history entry; Enter or F5 on it.
  void historyRestoreRequested(int row);
  void historyRunRequested(int row);
  // A name double-clicked in "结构", as it can stand in a statement.
  void nameChosen(const QString& sqlName);
  void rowCountRequested(const QString& table);
  void planRequested();
  void exportRequested(const QString& path, marlowen::ExportFormat format);
  void openRequested(const QString& path);
  void sampleRequested();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void chooseFile();
  void chooseExportFile();
  void schemaMenu(const QPoint& at);
  void updateStatus();
  void updateTitle();
  void escape();

  QWidget* mainWindow_;
  QAction* run_;
  QAction* stop_;
  QAction* open_;
  QAction* sample_;
  QAction* plan_;
  QAction* export_;
  QLabel* notice_;
  QLabel* database_;
  QLabel* transaction_;
  QTextBrowser* report_;
  QTabWidget* results_;
  QTabWidget* side_;
  QTableView* history_ = nullptr;
  QTreeWidget* schema_ = nullptr;
  QLabel* status_;
  QPointer<QWidget> keptInSight_;
  QString directory_;
  QString name_;
  QString running_;
  QPointer<DatabaseSession> session_;
  QElapsedTimer runningFor_;
  QTimer tick_;
  QPointer<QFileDialog> fileDialog_;
  QPointer<QFileDialog> exportDialog_;
  bool placed_ = false;
};

// Where a window of `size` (with its frame) goes on the screen's `available` area: wholly on it (smaller
// when the area is), beside the main window's frame where there is room, otherwise where it covers the
// least of `keep` (the main window's output box), then of the main window, nearer the main window first;
// it may be made smaller down to `smallest` to leave `keep` free.
QRect placeBeside(const QRect& mainFrame, const QRect& keep, const QSize& size, const QSize& smallest,
                  const QRect& available);

// A time as the window shows it: "0.003 秒".
QString secondsText(std::chrono::nanoseconds elapsed);

}  // namespace marlowen
