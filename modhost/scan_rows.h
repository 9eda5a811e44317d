// What modhost scan writes: each file's row (a table row or a JSON line),
// the table's head and the summary.  Rows are made on the threads that
// check the files, so everything here is safe to call from any thread.
//
// --json writes JSON lines (snake_case keys) and nothing else: one object
// per file shown, then one object whose only key is "summary".  Strings
// are UTF-8: file names as the system gives them (POSIX names are bytes,
// taken as UTF-8; a byte that is no UTF-8 becomes U+FFFD and the object
// then carries "file_bytes", the name's bytes in hexadecimal), titles
// decoded from the module's charset.  On Windows a file whose name has no
// ANSI form is given to the plug-in by its short (8.3) name, which the
// object then carries as "plugin_name"; one without even that is not given
// at all (its status says so, and the summary counts it as "unnamed").
#pragma once

#include <string>

#include "scan_files.h"

namespace modhost {

// True when the settings' filters (--modules-only, --refused-only, --type,
// --quiet) let the file's row be shown.
bool RowShown(const ScanEntry& e, const ScanSettings& settings);

// The file's row as the settings ask: its JSON line, or its table row (and,
// with --verify, a line saying where the check and the engine disagree),
// each line ending in a line feed; empty when the row is not shown.
std::string ScanRow(const ScanEntry& e, const ScanSettings& settings);

// The table's head, and the summary as text or as its JSON line.
std::string ScanTableHead(const ScanSettings& settings);
std::string ScanSummaryText(const ScanReport& report, const ScanSettings& settings);
std::string ScanSummaryJson(const ScanReport& report);

// The key of settings.sort, title, type or length (rows of equal keys go
// by path).
std::string SortKey(const ScanEntry& e, const ScanSettings& settings);

}  // namespace modhost
