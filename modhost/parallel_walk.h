// A folder walk that runs on all its threads at once: one queue of jobs,
// each a folder to list or a batch of files to visit.  A thread that lists
// a folder queues its subfolders first (so the walk stays ahead of the
// visits) and its files in batches (so one large folder is shared out), and
// every thread takes the next job, whichever kind: the walk never caps the
// rate of the visits.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace modhost {

struct WalkProblem {
    std::filesystem::path path;
    std::string reason;  // in the system's words
};

// Calls visit(file, thread) for every regular file under `folders` (a
// regular file among them is visited itself), on `threads` threads;
// `thread` is 0 .. threads-1, for results kept per thread.  Folder links
// are not followed, and the status test opens nothing, so FIFOs and devices
// are skipped without blocking.  Returns the folders that could not be
// listed.  `stop` is asked between jobs; true ends the walk early.
std::vector<WalkProblem> WalkInParallel(const std::vector<std::filesystem::path>& folders, unsigned threads,
                                        const std::function<void(const std::filesystem::path&, unsigned)>& visit,
                                        const std::function<bool()>& stop);

}  // namespace modhost
