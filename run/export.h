// A query's rows written to a file, for a spreadsheet or another program:
//
// - CSV (RFC 4180): a header line with the column names, then one line per row; fields separated by ",",
//   lines ending in CR LF; a field holding a ",", a double quote, a CR or an LF is put in double quotes, its
//   own double quotes doubled. NULL is the empty field; an empty text is "" (two double quotes), so that the
//   two stay apart.
// - Tab-separated text: the same with a tab between fields and lines ending in LF; a field holding a tab, a
//   double quote, a CR or an LF is put in double quotes, its own double quotes doubled (as spreadsheets write
//   and read it), so that a tab or a line break inside a value never reads as the end of a field or line.
//
// Values are written whole as SQLite gives them: texts in UTF-8 (no byte order mark), numbers as SQLite
// writes them, blobs as X'…' in hexadecimal, as copying a cell gives them.
//
// The file is written a buffer at a time, never gathered: to a temporary file beside the one named, which
// is renamed to it at the end (replacing a file of that name). A stopped or failed export removes its
// temporary file and leaves the file named as it was. Progress (rows written) goes to RunProgress::rowsRead;
// the stop flag is looked at between rows.
//
// No Qt here. Paths are in the file system's encoding.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "run/rows.h"

namespace marlowen {

struct RunProgress;

enum class ExportFormat { Csv, TabSeparated };

struct ExportReport {
  enum class Problem {
    None,
    Stopped,      // the stop flag was raised
    NotAQuery,    // the statement gives no rows
    NotReadOnly,  // the statement may change the database: it is not run again (export the rows held)
    SeveralStatements,
    Sqlite,  // SQLite's message in `error` (the statement cannot be prepared, or failed)
    File,    // the system's message in `error` (no such folder, no permission, disk full)
  };
  Problem problem = Problem::None;
  std::string error;
  // Rows written; when there is a problem, rows written before it (the file is not there).
  std::uint64_t rows = 0;
  // Values written as their beginning and "…", as the program kept no more of them (exportRows only).
  std::uint64_t cutValues = 0;
};

// Writes rows already read (for a statement that is not run again, such as INSERT … RETURNING). A value that
// the program kept only the beginning of (RowBatch::kKeptCellBytes) is written as that beginning and "…"
// (a blob: X'…' with "…" before the closing quote), and counted in cutValues.
ExportReport exportRows(const std::string& path, ExportFormat format, const std::vector<std::string>& columns,
                        const RowList& rows, const std::atomic<bool>* stop = nullptr,
                        RunProgress* progress = nullptr);

}  // namespace marlowen
