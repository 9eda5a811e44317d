// An index run: walks folders on all cores (modhost's parallel walk), reads
// only the files that are new or whose stamp (size, modification time,
// file number) changed, and stores what it learns in batches, one
// transaction each, from a single writer thread.
//
// What a run reports, by path:
//   new      a path the index did not hold, with bytes it did not hold there
//   changed  a known path whose bytes changed (a new stamp over the same
//            bytes is stored quietly: touched, not changed; a file that an
//            older version of the index stored is read and stored again
//            quietly too: refreshed)
//   gone     a known path under the folders that the walk no longer finds
//   moved    a gone path whose bytes turn up under a new path in the same
//            run: one entry, which keeps its id and takes the new path
// A run that is stopped (Ctrl-C) stores what it read but removes nothing,
// since its walk is incomplete; so is a folder that could not be listed.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "catalog.h"
#include "parallel_walk.h"

namespace collection {

struct IndexSettings {
    unsigned threads = 0;     // 0: one a core
    size_t batchFiles = 256;  // files a transaction at most
};

// Fills what a file's reading gives: module, type, format, title, info,
// texts, fingerprint; `bytes` is the whole file.  Called on the walk's
// threads at once.
using Describe = std::function<void(const std::filesystem::path& path, const std::string& bytes, FileRecord& record)>;

enum class ChangeKind { New, Changed, Gone, Moved };
const char* ChangeName(ChangeKind kind);  // "new", "changed", "gone", "moved"

struct Change {
    ChangeKind kind = ChangeKind::New;
    std::string shownPath;
    std::string movedFrom;  // for a move
};

struct IndexReport {
    size_t files = 0;      // regular files the walk found
    size_t unchanged = 0;  // not read, as their stamps are unchanged
    size_t opened = 0;     // files read
    size_t touched = 0;    // read again, bytes unchanged
    size_t refreshed = 0;  // read again, stored by an older version of the index
    size_t added = 0, changed = 0, gone = 0, moved = 0;
    std::vector<Change> changes;  // by path
    std::vector<modhost::WalkProblem> problems;
    bool complete = true;  // false when stopped before the walk ended
    double seconds = 0;
};

// `done` counts files as the walk takes them; `stop` is asked between
// batches; `progress` is called on the writer's thread about four times a
// second.  Throws CatalogError when the database fails.
IndexReport IndexFolders(Catalog& catalog, const std::vector<std::filesystem::path>& roots,
                         const IndexSettings& settings, const Describe& describe, std::atomic<size_t>& done,
                         const std::function<bool()>& stop, const std::function<void()>& progress);

// A folder named on the command line as the index keeps it: absolute,
// without "." or ".." or a trailing separator.
std::filesystem::path IndexedPath(const std::filesystem::path& folder);

}  // namespace collection
