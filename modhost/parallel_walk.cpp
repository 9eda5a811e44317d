#include "parallel_walk.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace modhost {

namespace {

namespace fs = std::filesystem;

// Files visited per job: enough that taking a job costs little beside the
// checks, few enough that a large folder is spread over every thread.
constexpr size_t kBatchFiles = 32;

struct Job {
    bool isFolder = false;
    fs::path folder;
    std::vector<fs::path> files;
};

class JobQueue {
public:
    // Folders go to the front, batches to the back.
    void Add(Job job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (job.isFolder)
                jobs_.push_front(std::move(job));
            else
                jobs_.push_back(std::move(job));
        }
        ready_.notify_one();
    }

    // The next job; false once no job is left and none is running (or
    // after Stop).
    bool Take(Job& job) {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return stopped_ || !jobs_.empty() || running_ == 0; });
        if (stopped_ || jobs_.empty()) return false;
        job = std::move(jobs_.front());
        jobs_.pop_front();
        ++running_;
        return true;
    }

    void Done() {
        bool last = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            last = --running_ == 0 && jobs_.empty();
        }
        if (last) ready_.notify_all();
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        ready_.notify_all();
    }

    void AddProblem(WalkProblem problem) {
        std::lock_guard<std::mutex> lock(mutex_);
        problems_.push_back(std::move(problem));
    }
    std::vector<WalkProblem> TakeProblems() { return std::move(problems_); }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job> jobs_;
    size_t running_ = 0;
    bool stopped_ = false;
    std::vector<WalkProblem> problems_;
};

void FlushBatch(JobQueue& queue, std::vector<fs::path>& batch) {
    if (batch.empty()) return;
    Job job;
    job.files = std::move(batch);
    batch.clear();
    queue.Add(std::move(job));
}

void ListFolder(JobQueue& queue, const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
    if (ec) return queue.AddProblem({folder, ec.message()});
    std::vector<fs::path> batch;
    for (; it != end; it.increment(ec)) {
        std::error_code statusError;
        if (it->is_directory(statusError) && !it->is_symlink(statusError)) {
            Job job;
            job.isFolder = true;
            job.folder = it->path();
            queue.Add(std::move(job));
        } else if (it->is_regular_file(statusError)) {
            batch.push_back(it->path());
            if (batch.size() == kBatchFiles) FlushBatch(queue, batch);
        }
    }
    if (ec) queue.AddProblem({folder, ec.message()});
    FlushBatch(queue, batch);
}

}  // namespace

std::vector<WalkProblem> WalkInParallel(const std::vector<fs::path>& folders, unsigned threads,
                                        const std::function<void(const fs::path&, unsigned)>& visit,
                                        const std::function<bool()>& stop) {
    JobQueue queue;
    for (const fs::path& folder : folders) {
        Job job;
        std::error_code ec;
        const fs::file_status status = fs::status(folder, ec);
        if (ec) {
            queue.AddProblem({folder, ec.message()});
        } else if (fs::is_directory(status)) {
            job.isFolder = true;
            job.folder = folder;
            queue.Add(std::move(job));
        } else if (fs::is_regular_file(status)) {
            job.files.push_back(folder);
            queue.Add(std::move(job));
        } else {
            queue.AddProblem({folder, "not a regular file or folder"});
        }
    }
    const auto work = [&](unsigned thread) {
        Job job;
        while (queue.Take(job)) {
            if (job.isFolder) {
                ListFolder(queue, job.folder);
            } else {
                for (const fs::path& file : job.files) visit(file, thread);
            }
            queue.Done();
            if (stop()) queue.Stop();
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work, t);
    work(0);
    for (std::thread& t : pool) t.join();
    return queue.TakeProblems();
}

}  // namespace modhost
