// A folder walk that runs on all its threads at once and hands back what it
// made in path order.  One queue of jobs, each a folder to list or a batch
// of files to visit: a thread that lists a folder sorts its entries, queues
// its subfolders first (so the walk stays ahead of the visits) and its
// files in batches of neighbours (so one large folder is shared out), and
// every thread takes the next job, whichever kind.  Each batch's visits
// write into a text of its own; the calling thread only copies the texts
// out, in path order, as soon as each one and every one before it are done.
// The walk never caps the rate of the visits, and nothing but that copy is
// done on one thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace modhost {

struct WalkProblem {
    std::filesystem::path path;
    std::string reason;  // in the system's words
};

// visit(file, thread, out): appends what the file gives to `out` (a text
// shared by the file's batch only); `thread` is 0 .. threads-1, for what a
// visit keeps per thread.
using WalkVisit = std::function<void(const std::filesystem::path& file, unsigned thread, std::string& out)>;
// write(text): the texts of the batches, in path order, on the calling
// thread.
using WalkWrite = std::function<void(std::string_view text)>;

// Visits every regular file under `folders` (a regular file among them is
// visited itself) on `threads` threads of its own, and calls `write` on the
// calling thread with the visits' texts in path order: the order of
// std::filesystem::path, which sorts a folder's contents right after its
// name, so each folder's listing sorted by name gives it.  The folders given
// are taken in that order too.  Folder links are not followed, and the
// status test opens nothing, so FIFOs and devices are skipped without
// blocking.
//
// Returns the folders that could not be listed (or read to the end), in
// path order.  `stop` is asked between jobs; true ends the walk early, and
// `write` then gets the texts up to the first batch not done.  An exception
// thrown by a visit, by the listing or by `write` stops the walk and is
// thrown again here once every thread has ended.
std::vector<WalkProblem> WalkInPathOrder(const std::vector<std::filesystem::path>& folders, unsigned threads,
                                         const WalkVisit& visit, const WalkWrite& write,
                                         const std::function<bool()>& stop);

// The same walk for visits that write nothing: visit(file, thread) for
// every file, in no order the caller may count on.
inline std::vector<WalkProblem> WalkInParallel(const std::vector<std::filesystem::path>& folders, unsigned threads,
                                               const std::function<void(const std::filesystem::path&, unsigned)>& visit,
                                               const std::function<bool()>& stop) {
    return WalkInPathOrder(
        folders, threads,
        [&visit](const std::filesystem::path& file, unsigned thread, std::string&) { visit(file, thread); },
        [](std::string_view) {}, stop);
}

}  // namespace modhost
