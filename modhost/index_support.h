// What the collection commands (index, search, dupes) share: the database's
// file, opened with every failure said to the user, and how a file found by
// the walk is described for the index.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalog.h"
#include "indexer.h"

namespace modhost {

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
// on a terminal, holding the lock that keeps a second run off the same
// index.  The exit status: kExitIndex, after saying why, when another run
// holds the lock or the database fails; else kExitSuccess, with problems
// of the walk said on standard error and in the report.
int RunIndexOver(collection::Catalog& catalog, const std::vector<std::string>& folders, unsigned threads,
                 collection::IndexReport& report);

// "MOD", "S3M", "XM", "IT": the format a type name ends with in brackets,
// empty for none.
std::string FormatOfType(const std::string& typeName);

// Seconds since 1970 as "YYYY-MM-DD HH:MM:SS UTC".
std::string UtcText(int64_t seconds);

}  // namespace modhost
