#include "parallel_walk.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

namespace modhost {

namespace {

namespace fs = std::filesystem;

// Files visited per job: enough that taking a job costs little beside the
// checks, few enough that a large folder is spread over every thread.
constexpr size_t kBatchFiles = 32;

struct Listing;

// One piece of a folder's output, in path order: a batch of neighbouring
// files, or a subfolder.  Only the thread that took it as a job touches it
// until `done`; after that only the writer does.
//
// A batch keeps its files' names, not their paths, until it is visited: a
// name is a short string, where a std::filesystem::path holds a list of
// its parts besides, and a walk holds every file of the tree waiting.  The
// names lie in one text, each ended by a zero (which no file name holds):
// the thread that lists the folder allocates it and the one that visits the
// batch frees it, and such a free takes the lock of the other thread's heap,
// once a batch this way instead of once a file.
struct Piece {
    bool isFolder = false;
    const fs::path* parent = nullptr;  // a batch: the folder of its names; null: they are whole paths
    fs::path::string_type names;       // a batch: its files' names, each ended by a zero
    size_t files = 0;                  // a batch: how many
    fs::path folder;                   // a subfolder: its path
    std::unique_ptr<Listing> listing;  // a subfolder, once listed
    std::string text;                  // a batch: what its visits wrote
    bool done = false;                 // visited, or listed
};

struct Listing {
    fs::path folder;  // empty for the folders and files given
    std::vector<Piece> pieces;
};

struct Entry {
    fs::path::string_type name;  // in a folder; a whole path among the folders given
    bool isFolder;
};

// `entries` of `folder` (empty: the folders and files given, whole paths),
// in path order, as pieces: each folder one, each run of files batches of
// up to kBatchFiles.  Within one folder, path order is the order of the
// names as strings.
std::unique_ptr<Listing> PiecesOf(const fs::path& folder, std::vector<Entry> entries) {
    const bool top = folder.empty();
    std::sort(entries.begin(), entries.end(), [top](const Entry& a, const Entry& b) {
        return top ? fs::path(a.name) < fs::path(b.name) : a.name < b.name;
    });
    auto listing = std::make_unique<Listing>();
    listing->folder = folder;
    const fs::path* parent = top ? nullptr : &listing->folder;
    std::vector<Piece>& pieces = listing->pieces;
    for (Entry& e : entries) {
        if (e.isFolder) {
            pieces.emplace_back().isFolder = true;
            pieces.back().folder = top ? fs::path(e.name) : folder / e.name;
            continue;
        }
        if (pieces.empty() || pieces.back().isFolder || pieces.back().files == kBatchFiles) {
            pieces.emplace_back().parent = parent;
        }
        Piece& batch = pieces.back();
        batch.names += e.name;
        batch.names += fs::path::value_type();
        ++batch.files;
    }
    return listing;
}

class Walk {
public:
    Walk(const WalkVisit& visit, const std::function<bool()>& stop, unsigned threads)
        : visit_(visit), stop_(stop), working_(threads) {}

    // The folders and files to walk, as the top listing; what is neither
    // is a problem.
    void Begin(const std::vector<fs::path>& roots) {
        std::vector<Entry> entries;
        for (const fs::path& root : roots) {
            std::error_code ec;
            const fs::file_status status = fs::status(root, ec);
            if (ec)
                problems_.push_back({root, ec.message()});
            else if (fs::is_directory(status) || fs::is_regular_file(status))
                entries.push_back({root.native(), fs::is_directory(status)});
            else
                problems_.push_back({root, "not a regular file or folder"});
        }
        top_.listing = PiecesOf(fs::path(), std::move(entries));
        top_.done = true;
        Queue(*top_.listing);
    }

    // A thread's loop: jobs until none is left or the walk stops.
    void Work(unsigned thread) {
        try {
            Piece* job = nullptr;
            while (Take(job)) {
                if (job->isFolder)
                    List(*job);
                else
                    VisitBatch(*job, thread);
                if (stop_()) Stop();
            }
        } catch (...) {
            Fail(std::current_exception());
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (--working_ == 0) pieceDone_.notify_all();
    }

    // The writer: each batch's text in path order as soon as it is done;
    // each listing let go once written.  Returns early when the walk ends
    // before a piece is done (stopped, or failed).
    void WriteInOrder(const WalkWrite& write) {
        struct Open {
            Piece* owner;
            size_t next;
        };
        std::vector<Open> open{{&top_, 0}};
        while (!open.empty()) {
            Open& at = open.back();
            if (at.next == at.owner->listing->pieces.size()) {
                at.owner->listing.reset();
                open.pop_back();
                continue;
            }
            Piece& piece = at.owner->listing->pieces[at.next++];
            if (!AwaitDone(piece)) return;
            if (piece.isFolder) {
                open.push_back({&piece, 0});
            } else {
                write(piece.text);
                std::string().swap(piece.text);
            }
        }
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        jobsReady_.notify_all();
    }

    void Fail(std::exception_ptr failure) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!failure_) failure_ = failure;
        }
        Stop();
    }

    std::exception_ptr failure() const { return failure_; }

    std::vector<WalkProblem> TakeProblems() {
        std::sort(problems_.begin(), problems_.end(),
                  [](const WalkProblem& a, const WalkProblem& b) { return a.path < b.path; });
        return std::move(problems_);
    }

private:
    // Folders go to the front (the first of a listing first), batches to
    // the back.  Under the lock, or before any thread runs.
    void Queue(Listing& listing) {
        for (auto piece = listing.pieces.rbegin(); piece != listing.pieces.rend(); ++piece)
            if (piece->isFolder) jobs_.push_front(&*piece);
        for (Piece& piece : listing.pieces)
            if (!piece.isFolder) jobs_.push_back(&piece);
    }

    // The next job; false once no job is left and none is running (or
    // after Stop).
    bool Take(Piece*& job) {
        std::unique_lock<std::mutex> lock(mutex_);
        jobsReady_.wait(lock, [this] { return stopped_ || !jobs_.empty() || running_ == 0; });
        if (stopped_ || jobs_.empty()) return false;
        job = jobs_.front();
        jobs_.pop_front();
        ++running_;
        return true;
    }

    // Marks the job done, under the lock, with what it found; wakes the
    // writer if it waits for this piece, and the other threads if there is
    // new work or none is left.
    void Done(Piece& job, std::vector<WalkProblem> problems) {
        size_t added = 0;
        bool last = false;
        bool wakeWriter = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const size_t queued = jobs_.size();
            if (job.listing) Queue(*job.listing);
            added = jobs_.size() - queued;
            for (WalkProblem& p : problems) problems_.push_back(std::move(p));
            job.done = true;
            last = --running_ == 0 && jobs_.empty();
            wakeWriter = awaited_ == &job;
        }
        if (added > 1 || last)
            jobsReady_.notify_all();
        else if (added == 1)
            jobsReady_.notify_one();
        if (wakeWriter) pieceDone_.notify_one();
    }

    void VisitBatch(Piece& job, unsigned thread) {
        for (size_t at = 0; at < job.names.size();) {
            const size_t end = job.names.find(fs::path::value_type(), at);
            const std::basic_string_view<fs::path::value_type> name(job.names.data() + at, end - at);
            visit_(job.parent ? *job.parent / name : fs::path(name), thread, job.text);
            at = end + 1;
        }
        fs::path::string_type().swap(job.names);
        Done(job, {});
    }

    void List(Piece& job) {
        std::vector<WalkProblem> problems;
        std::vector<Entry> entries;
        std::error_code ec;
        fs::directory_iterator it(job.folder, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code statusError;
            if (it->is_directory(statusError) && !it->is_symlink(statusError))
                entries.push_back({it->path().filename().native(), true});
            else if (it->is_regular_file(statusError))
                entries.push_back({it->path().filename().native(), false});
        }
        if (ec) problems.push_back({job.folder, ec.message()});
        job.listing = PiecesOf(job.folder, std::move(entries));
        Done(job, std::move(problems));
    }

    // Waits until `piece` is done; false when every thread has ended
    // without doing it.
    bool AwaitDone(Piece& piece) {
        std::unique_lock<std::mutex> lock(mutex_);
        awaited_ = &piece;
        pieceDone_.wait(lock, [&] { return piece.done || working_ == 0; });
        awaited_ = nullptr;
        return piece.done;
    }

    const WalkVisit& visit_;
    const std::function<bool()>& stop_;
    std::mutex mutex_;
    std::condition_variable jobsReady_;
    std::condition_variable pieceDone_;
    std::deque<Piece*> jobs_;
    size_t running_ = 0;
    unsigned working_;
    bool stopped_ = false;
    const Piece* awaited_ = nullptr;
    std::exception_ptr failure_;
    std::vector<WalkProblem> problems_;
    Piece top_;
};

}  // namespace

std::vector<WalkProblem> WalkInPathOrder(const std::vector<fs::path>& folders, unsigned threads, const WalkVisit& visit,
                                         const WalkWrite& write, const std::function<bool()>& stop) {
    threads = std::max(1u, threads);
    Walk walk(visit, stop, threads);
    walk.Begin(folders);
    std::vector<std::thread> pool;
    try {
        for (unsigned t = 0; t < threads; ++t) pool.emplace_back([&walk, t] { walk.Work(t); });
        walk.WriteInOrder(write);
    } catch (...) {
        walk.Fail(std::current_exception());
    }
    for (std::thread& t : pool) t.join();
    if (walk.failure()) std::rethrow_exception(walk.failure());
    return walk.TakeProblems();
}

}  // namespace modhost
