// What the collection commands (index, search, dupes) share: the database's
// file, opened with every failure said to the user, and how a file found by
// the walk is described for the index.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalog.h"
#include "host_platform.h"
#include "indexer.h"

namespace modhost {

// The database's file: the one named by --db, or the default one.
std::string CatalogFile(const std::string& option);

// Takes the lock that keeps a second index run off the database `file`
// (CatalogFile), creating its folder when missing.  An index run takes it
// before it opens the database: opening a new file builds its schema and
// sets its journal mode, which two processes cannot both do, so a second
// run is refused before it touches the file.  False, after saying why on
// standard error, when another run holds it.
bool LockCatalog(const std::string& file, plat::host::ExclusiveFileLock& lock);

// The database named by --db, or the default one; its folder is created
// when missing.  Null, after saying why on standard error, when it cannot
// be opened.  `mustExist`: a missing file is an error too (search, dupes).
std::unique_ptr<collection::Catalog> OpenCatalog(const std::string& option, bool mustExist);

// The file as the index stores it: what the plug-in's check gives (type,
// title in the module's charset as UTF-8, the information text), and what
// the structure reader gives of its bytes (sample and instrument names,
// the song message, the music's fingerprint).
void DescribeForIndex(const std::filesystem::path& path, const std::string& bytes, collection::FileRecord& record);

// An index run over the folders (collection/indexer.h) with a progress line
// on a terminal; the caller holds the database's lock (LockCatalog).  The
// exit status: kExitIndex, after saying why, when the database fails; else
// kExitSuccess, with problems of the walk said on standard error and in the
// report.
int RunIndexOver(collection::Catalog& catalog, const std::vector<std::string>& folders, unsigned threads,
                 collection::IndexReport& report);

// "MOD", "S3M", "XM", "IT": the format a type name ends with in brackets,
// empty for none.
std::string FormatOfType(const std::string& typeName);

// Seconds since 1970 as "YYYY-MM-DD HH:MM:SS UTC".
std::string UtcText(int64_t seconds);

}  // namespace modhost
