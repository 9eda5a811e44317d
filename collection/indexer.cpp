#include "indexer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "content_hash.h"
#include "file_bytes.h"

namespace collection {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kChangeNames[] = {"new", "changed", "gone", "moved"};
constexpr auto kProgressEvery = std::chrono::milliseconds(250);

// A file read by the walk, on its way to the writer.
struct Pending {
    enum class Kind { New, Changed, Touched } kind = Kind::New;
    int64_t knownId = 0;
    FileRecord record;
};

// Stored this run under a path the index did not hold.
struct Arrival {
    int64_t id = 0;
    FileRecord record;  // without texts
};

bool IsUnder(const std::string& path, const std::string& folder) {
    if (path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
    return path.size() == folder.size() || path[folder.size()] == '/' || folder.back() == '/' ||
           path[folder.size()] == static_cast<char>(fs::path::preferred_separator);
}

std::string Bytes(const fs::path& path) { return path.string(); }

std::string Shown(const fs::path& path) {
    bool exact = true;
    return plat::host::PathText(path, exact);
}

// The single writer: takes what the walk read, stores it in batches.
class Writer {
public:
    Writer(Catalog& catalog, size_t batchFiles, const std::function<void()>& progress)
        : catalog_(catalog),
          batchFiles_(std::max<size_t>(1, batchFiles)),
          progress_(progress),
          thread_([this] { Run(); }) {}

    void Add(Pending pending) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(pending));
        }
        ready_.notify_one();
    }

    // Stores what is queued and ends the thread; rethrows its failure.
    std::vector<Arrival> Finish() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        ready_.notify_one();
        thread_.join();
        if (failure_) std::rethrow_exception(failure_);
        return std::move(arrivals_);
    }

    bool failed() const { return failed_.load(); }

private:
    void Run() {
        try {
            std::vector<Pending> batch;
            Clock::time_point shown = Clock::now();
            while (TakeBatch(batch)) {
                if (!batch.empty()) StoreBatch(batch);
                if (Clock::now() - shown >= kProgressEvery) {
                    progress_();
                    shown = Clock::now();
                }
            }
        } catch (...) {
            failure_ = std::current_exception();
            failed_ = true;
        }
    }

    // Up to a batch of what is queued, waiting a little for a full one;
    // false once closed and drained.
    bool TakeBatch(std::vector<Pending>& batch) {
        batch.clear();
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait_for(lock, kProgressEvery, [this] { return closed_ || queue_.size() >= batchFiles_; });
        while (!queue_.empty() && batch.size() < batchFiles_) {
            batch.push_back(std::move(queue_.front()));
            queue_.pop_front();
        }
        return !(closed_ && queue_.empty() && batch.empty());
    }

    void StoreBatch(std::vector<Pending>& batch) {
        catalog_.Begin();
        for (Pending& p : batch) {
            if (p.kind == Pending::Kind::Touched) {
                catalog_.Restamp(p.knownId, p.record.stamp);
                continue;
            }
            const int64_t id = catalog_.Store(p.record);
            if (p.kind == Pending::Kind::New) {
                p.record.texts.clear();
                arrivals_.push_back({id, std::move(p.record)});
            }
        }
        catalog_.Commit();
    }

    Catalog& catalog_;
    const size_t batchFiles_;
    const std::function<void()>& progress_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Pending> queue_;
    bool closed_ = false;
    std::exception_ptr failure_;
    std::atomic<bool> failed_{false};
    std::vector<Arrival> arrivals_;
    std::thread thread_;  // last: it starts once the rest is ready
};

// The stored files, each with a flag the walk sets when it finds it.
struct KnownSet {
    explicit KnownSet(std::unordered_map<std::string, KnownFile> files) : byPath(std::move(files)) {
        size_t i = 0;
        for (auto& entry : byPath) slot[&entry.second] = i++;
        seen.assign(byPath.size(), 0);
    }
    std::unordered_map<std::string, KnownFile> byPath;
    std::unordered_map<const KnownFile*, size_t> slot;
    std::vector<uint8_t> seen;  // one byte each: threads set distinct bytes
};

struct Counts {
    std::atomic<size_t> files{0}, unchanged{0}, opened{0}, touched{0}, refreshed{0}, added{0}, changed{0};
};

std::vector<fs::path> IndexedPaths(const std::vector<fs::path>& folders) {
    std::vector<fs::path> paths;
    for (const fs::path& folder : folders) paths.push_back(IndexedPath(folder));
    return paths;
}

class Run {
public:
    Run(Catalog& catalog, const std::vector<fs::path>& roots, const IndexSettings& settings, const Describe& describe)
        : catalog_(catalog),
          settings_(settings),
          describe_(describe),
          known_(catalog.KnownFiles()),
          roots_(IndexedPaths(roots)),
          filesUnder_(roots_.size()) {}

    IndexReport Go(std::atomic<size_t>& done, const std::function<bool()>& stop,
                   const std::function<void()>& progress) {
        const Clock::time_point start = Clock::now();
        Writer writer(catalog_, settings_.batchFiles, progress);
        const unsigned threads =
            settings_.threads > 0 ? settings_.threads : std::max(1u, std::thread::hardware_concurrency());
        std::atomic<bool> stopped{false};
        report_.problems = modhost::WalkInParallel(
            roots_, threads,
            [&](const fs::path& file, unsigned) {
                Visit(file, writer);
                ++done;
            },
            [&] {
                if (stop() || writer.failed()) stopped = true;
                return stopped.load();
            });
        std::vector<Arrival> arrivals = writer.Finish();
        std::move(readProblems_.begin(), readProblems_.end(), std::back_inserter(report_.problems));
        report_.complete = !stopped;
        if (report_.complete) Settle(arrivals);
        Tally();
        report_.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return std::move(report_);
    }

private:
    void Visit(const fs::path& file, Writer& writer) {
        ++counts_.files;
        Pending p;
        p.record.path = Bytes(file);
        for (size_t i = 0; i < roots_.size(); ++i)
            if (IsUnder(p.record.path, Bytes(roots_[i]))) ++filesUnder_[i];
        if (!plat::host::ReadFileStamp(file, p.record.stamp)) return Problem(file, "the file vanished while listed");
        const auto it = known_.byPath.find(p.record.path);
        const KnownFile* known = it == known_.byPath.end() ? nullptr : &it->second;
        if (known) {
            known_.seen[known_.slot.at(known)] = 1;
            if (known->stamp == p.record.stamp) {
                ++counts_.unchanged;
                return;
            }
            p.knownId = known->id;
        }
        ++counts_.opened;
        std::string bytes;
        if (!ReadWholeFile(file, bytes)) return Problem(file, "the file could not be read");
        p.record.contentHash = BytesHash(bytes);
        p.record.shownPath = Shown(file);
        if (known && known->contentHash.empty()) {
            // Stored by an older version of the index, which kept less.
            ++counts_.refreshed;
            p.kind = Pending::Kind::Changed;
            describe_(file, bytes, p.record);
        } else if (known && known->contentHash == p.record.contentHash) {
            ++counts_.touched;
            p.kind = Pending::Kind::Touched;
        } else {
            p.kind = known ? Pending::Kind::Changed : Pending::Kind::New;
            describe_(file, bytes, p.record);
            if (known) {
                ++counts_.changed;
                AddChange({ChangeKind::Changed, p.record.shownPath, {}});
            }
        }
        writer.Add(std::move(p));
    }

    void Problem(const fs::path& file, const char* reason) {
        std::lock_guard<std::mutex> lock(mutex_);
        readProblems_.push_back({file, reason});
    }

    void AddChange(Change change) {
        std::lock_guard<std::mutex> lock(mutex_);
        report_.changes.push_back(std::move(change));
    }

    // A known path under the folders that the walk did not find, where it
    // could have: not under a folder it failed to list.
    bool Vanished(const std::string& path, size_t slot) const {
        if (known_.seen[slot]) return false;
        const auto under = [&path](const fs::path& folder) { return IsUnder(path, Bytes(folder)); };
        if (!std::any_of(roots_.begin(), roots_.end(), under)) return false;
        return std::none_of(report_.problems.begin(), report_.problems.end(),
                            [&](const modhost::WalkProblem& p) { return under(p.path); });
    }

    // After a whole walk: gone files removed, or joined to their bytes'
    // new path as one entry; each folder's scan time.
    void Settle(std::vector<Arrival>& arrivals) {
        std::unordered_multimap<std::string, size_t> arrivalByHash;
        for (size_t i = 0; i < arrivals.size(); ++i) arrivalByHash.emplace(arrivals[i].record.contentHash, i);
        std::vector<bool> joined(arrivals.size(), false);
        std::vector<std::pair<std::string, const KnownFile*>> vanished;
        for (const auto& [path, file] : known_.byPath)
            if (Vanished(path, known_.slot.at(&file))) vanished.emplace_back(path, &file);
        std::sort(vanished.begin(), vanished.end());
        catalog_.Begin();
        for (const auto& [path, file] : vanished) {
            const Arrival* to = nullptr;
            for (auto [it, end] = arrivalByHash.equal_range(file->contentHash); it != end; ++it) {
                if (joined[it->second]) continue;
                joined[it->second] = true;
                to = &arrivals[it->second];
                break;
            }
            if (to) {
                catalog_.Move(file->id, to->id, to->record);
                report_.changes.push_back({ChangeKind::Moved, to->record.shownPath, file->shownPath});
            } else {
                catalog_.Remove(file->id);
                report_.changes.push_back({ChangeKind::Gone, file->shownPath, {}});
            }
        }
        for (size_t i = 0; i < arrivals.size(); ++i)
            if (!joined[i]) report_.changes.push_back({ChangeKind::New, arrivals[i].record.shownPath, {}});
        for (size_t i = 0; i < roots_.size(); ++i)
            catalog_.FolderScanned(Bytes(roots_[i]), Shown(roots_[i]), static_cast<int64_t>(filesUnder_[i]));
        catalog_.Commit();
    }

    void Tally() {
        report_.files = counts_.files;
        report_.unchanged = counts_.unchanged;
        report_.opened = counts_.opened;
        report_.touched = counts_.touched;
        report_.refreshed = counts_.refreshed;
        for (const Change& c : report_.changes) {
            if (c.kind == ChangeKind::New) ++report_.added;
            if (c.kind == ChangeKind::Changed) ++report_.changed;
            if (c.kind == ChangeKind::Gone) ++report_.gone;
            if (c.kind == ChangeKind::Moved) ++report_.moved;
        }
        std::sort(report_.changes.begin(), report_.changes.end(),
                  [](const Change& a, const Change& b) { return a.shownPath < b.shownPath; });
    }

    Catalog& catalog_;
    const IndexSettings& settings_;
    const Describe& describe_;
    KnownSet known_;
    std::vector<fs::path> roots_;
    std::vector<std::atomic<size_t>> filesUnder_;
    Counts counts_;
    std::mutex mutex_;
    std::vector<modhost::WalkProblem> readProblems_;
    IndexReport report_;
};

}  // namespace

const char* ChangeName(ChangeKind kind) { return kChangeNames[static_cast<int>(kind)]; }

fs::path IndexedPath(const fs::path& folder) {
    std::error_code ec;
    fs::path path = fs::absolute(folder, ec).lexically_normal();
    if (ec) path = folder.lexically_normal();
    if (!path.has_filename() && path.has_parent_path() && path.parent_path() != path) path = path.parent_path();
    return path;
}

IndexReport IndexFolders(Catalog& catalog, const std::vector<fs::path>& roots, const IndexSettings& settings,
                         const Describe& describe, std::atomic<size_t>& done, const std::function<bool()>& stop,
                         const std::function<void()>& progress) {
    Run run(catalog, roots, settings, describe);
    return run.Go(done, stop, progress);
}

}  // namespace collection
