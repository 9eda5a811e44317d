// modhost scan FOLDER...: checks every regular file under the folders as a
// player's library scan does, walking, checking and formatting on all
// cores at once (the file check shares no state), and writes a table, or
// JSON lines (scan_rows.h describes them), and a summary.
//
// The rows come in path order as the threads finish them; --sort title,
// type or length holds them to the end instead.  The filters choose rows,
// never what is scanned: the summary counts every file seen.  A folder
// named on the command line that cannot be scanned ends the command before
// anything is written; one found unreadable while walking is named on
// standard error, counted in the summary and makes the exit status 4.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "check_view.h"
#include "commands.h"
#include "host.h"
#include "host_platform.h"
#include "scan_files.h"
#include "scan_rows.h"

namespace modhost {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct ScanOptions {
    std::vector<std::string> folders;
    std::string sort = "path";
    ScanSettings settings;
};

struct SortName {
    const char* name;
    ScanSort sort;
};
constexpr SortName kSortNames[] = {
    {"path", ScanSort::Path}, {"title", ScanSort::Title}, {"type", ScanSort::Type}, {"length", ScanSort::Length}};

ScanSort SortNamed(const std::string& name) {
    for (const SortName& s : kSortNames)
        if (name == s.name) return s.sort;
    return ScanSort::Path;
}

// Why a folder (or file) named on the command line cannot be scanned, in
// the system's words; empty when it can.  Lists nothing but the folder's
// first entry.
std::string RootProblem(const fs::path& root) {
    std::error_code ec;
    const fs::file_status status = fs::status(root, ec);
    if (ec) return ec.message();
    if (fs::is_regular_file(status)) return {};
    if (!fs::is_directory(status)) return "not a regular file or folder";
    fs::directory_iterator listing(root, ec);
    return ec ? ec.message() : std::string();
}

// What stopped the scan, for a person.
std::string FailureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::system_error& e) {
        return e.code().message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "an unknown failure";
}

// A live count and rate on standard error, redrawn four times a second
// while the scan runs, when standard error is a terminal.
class ScanProgress {
public:
    ScanProgress(const std::atomic<size_t>& done, Clock::time_point start) : done_(done), start_(start) {
        if (plat::host::IsTerminal(plat::host::Stream::Err)) thread_ = std::thread([this] { Run(); });
    }
    ~ScanProgress() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return finished_; })) {
            const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
            char line[96];
            std::snprintf(line, sizeof line, "\rscanned %zu files, %.0f files/s ", done_.load(),
                          seconds > 0 ? static_cast<double>(done_.load()) / seconds : 0.0);
            std::fputs(line, stderr);
            std::fflush(stderr);
            shown_ = true;
        }
        if (shown_) std::fputs("\r\033[K", stderr);
    }

    const std::atomic<size_t>& done_;
    Clock::time_point start_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool finished_ = false;
    bool shown_ = false;
    std::thread thread_;
};

int ExitOf(const ScanReport& report) {
    if (plat::host::Interrupted()) return kExitInterrupted;
    if (!report.problems.empty()) return kExitUnreadable;
    return report.tally.disagreements > 0 ? kExitNotModule : kExitSuccess;
}

int RunScan(ScanOptions options) {
    ScanSettings& settings = options.settings;
    settings.sort = SortNamed(options.sort);
    if (settings.sort == ScanSort::Length || settings.engineLength) settings.length = true;
    if (!PluginReady()) return kExitUnreadable;
    DecoderEntries decoder;
    if ((settings.verify || settings.engineLength) && !FindPluginDecoder(decoder)) return kExitNotModule;

    std::vector<fs::path> roots;
    bool allThere = true;
    for (const std::string& folder : options.folders) {
        roots.push_back(plat::host::PathFromArgument(folder));
        const std::string problem = RootProblem(roots.back());
        if (!problem.empty()) {
            Complain(folder + ": " + problem);
            allThere = false;
        }
    }
    if (!allThere) return kExitUnreadable;
    plat::host::CatchInterrupt();

    // Rows are made in the bytes standard output takes, on the threads
    // that check, unless it converts them itself (a Windows console).
    using plat::host::Stream;
    settings.encodeRows = !plat::host::ConvertsWhenWritten(Stream::Out);
    const bool asBytes = settings.json || settings.encodeRows;
    const WalkWrite write = [asBytes](std::string_view text) {
        asBytes ? plat::host::WriteBytes(Stream::Out, text) : plat::host::WriteText(Stream::Out, text);
    };
    if (!settings.json && !settings.quiet) Say(ScanTableHead(settings));

    std::atomic<size_t> done{0};
    ScanReport report;
    try {
        ScanProgress progress(done, Clock::now());
        report = ScanFiles(
            roots, settings, decoder, done, [] { return plat::host::Interrupted(); }, write);
    } catch (...) {
        Complain("the scan stopped: " + FailureText(std::current_exception()));
        return kExitFailed;
    }
    for (const WalkProblem& p : report.problems) {
        bool exact = true;
        Complain(plat::host::PathText(p.path, exact) + ": " + p.reason);
    }
    for (const std::string& name : report.tally.unnamedFiles)
        Complain(name + ": the file's name has no form in the system's code page; not given to the plug-in");
    if (settings.json)
        plat::host::WriteBytes(Stream::Out, ScanSummaryJson(report));
    else
        Say(ScanSummaryText(report, settings));
    return ExitOf(report);
}

}  // namespace

void AddScanCommand(CLI::App& app, int& exit) {
    auto options = std::make_shared<ScanOptions>();
    ScanSettings& s = options->settings;
    CLI::App* cmd = app.add_subcommand(
        "scan",
        "Checks every file under the folders, as a player's library scan does, on all cores, and prints a "
        "table and a summary.");
    cmd->add_option("FOLDER", options->folders, "folders (or files) to scan")->required();
    cmd->add_flag("--json", s.json, "JSON lines on standard output: one object per file, then {\"summary\": {...}}");
    cmd->add_flag("--length", s.length,
                  "add each module's playing time, ending and subsongs, from a walk of its orders and patterns");
    cmd->add_flag("--engine-length", s.engineLength,
                  "add each module's playing time as the engine gives it (opens it for playback)");
    cmd->add_flag("--verify", s.verify,
                  "also open every file for playback, read one block, and report where the file check and the "
                  "engine disagree (exit status 1 when they do), and where the song's walk and the engine differ "
                  "in playing time by more than 1 s");
    CLI::Option* modules = cmd->add_flag("--modules-only", s.modulesOnly, "rows of recognised modules only");
    CLI::Option* refused =
        cmd->add_flag("--refused-only", s.refusedOnly, "rows of the files the check refused only")->excludes(modules);
    cmd->add_option("--type", s.types, "rows of modules of this format only (repeat or list with commas)")
        ->delimiter(',')
        ->transform(CLI::IsMember({"mod", "s3m", "xm", "it"}, CLI::ignore_case))
        ->excludes(refused);
    cmd->add_option("--sort", options->sort,
                    "the order of the rows: path (as they are found), title, type or length (implies --length); "
                    "all but path hold every row until the scan ends")
        ->check(CLI::IsMember({"path", "title", "type", "length"}));
    cmd->add_flag("--quiet", s.quiet, "the summary only, no rows");
    cmd->add_option("--threads", s.threads, "threads that walk and check (default: the cores)")
        ->check(CLI::Range(1u, 1024u));
    cmd->callback([options, &exit] { exit = RunScan(*options); });
}

}  // namespace modhost
