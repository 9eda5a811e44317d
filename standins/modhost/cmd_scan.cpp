// modhost scan FOLDER...: checks every regular file under the folders as a
// player's library scan does, walking and checking on all cores at once
// (the file check shares no state), then prints a table and a summary.
//
// --json writes JSON lines on standard output and nothing else: one object
// per file, sorted by path, then one object whose only key is "summary".
// Strings are UTF-8: file names as the system gives them (POSIX names are
// bytes, taken as UTF-8; a byte that is no UTF-8 becomes U+FFFD and the
// object then carries "file_bytes", the name's bytes in hexadecimal),
// titles decoded from the module's charset.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "check_view.h"
#include "commands.h"
#include "host.h"
#include "host_platform.h"
#include "parallel_walk.h"
#include "render_stream.h"

namespace modhost {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Filled by the command-line parser, then taken by value by RunScan, which may still change
// `threads`. The walking threads only read it.
struct ScanOptions {
    std::vector<std::string> folders;
    bool json = false;
    bool verify = false;
    bool length = false;
    // 0 means that RunScan picks the number of cores.
    unsigned threads = 0;
};

// One file's result, filled by ScanFile on a walking thread and read again only after the walk has
// ended. `path` is the sort key, shownName is for output and pluginName is what the plug-in's
// calls receive.
struct ScanEntry {
    fs::path path;
    std::string shownName;  // UTF-8
    bool nameExact = true;
    std::string pluginName;  // what the plug-in was given
    bool named = true;       // false: the file has no name the plug-in can take
    CheckResult check;
    std::string title;  // UTF-8
    size_t infoBytes = 0;
    bool opened = false;
    // Both statuses start as a failure, so an entry that was never opened, or was opened without a
    // read, does not count as playable.
    TStatus openRc = rcNoLibrary;
    TStatus readRc = rcNoLibrary;
    uint32_t lengthMs = 0;
};

bool Recognised(const ScanEntry& e) { return e.named && e.check.rc == rcOK; }
// The end of the stream at the first read is a success too: a very short module may have nothing
// after its first block.
bool Playable(const ScanEntry& e) { return e.openRc == rcOK && (e.readRc == rcOK || e.readRc == rcEndOfStream); }

// Opens the file for playback as a player starts it: the length, and with
// `readOne` one block.
void OpenForPlayback(ScanEntry& entry, const DecoderEntries& decoder, bool readOne) {
    entry.opened = true;
    TDecOpenRec openRec{};
    // The record borrows the pointer, so entry.pluginName must not change while this function
    // runs.
    openRec.FileName = entry.pluginName.c_str();
    entry.openRc = decoder.open(&openRec);
    // A failed open gives no handle to use, so there is neither a read nor a close.
    if (entry.openRc != rcOK) return;
    entry.lengthMs = openRec.LengthMs;
    if (readOne) {
        // The buffer holds 1024 frames of kStreamChannels samples each; its size and
        // readRec.Frames must change together, or the decoder could write past the end.
        std::vector<int16_t> block(1024 * kStreamChannels);
        TDecReadRec readRec{};
        readRec.Handle = openRec.Handle;
        readRec.Buffer = block.data();
        readRec.Frames = 1024;
        entry.readRc = decoder.read(&readRec);
    }
    // Reached after every successful open, whatever the read returned, so a long scan does not
    // pile up open decoders.
    TDecCloseRec closeRec{openRec.Handle};
    decoder.close(&closeRec);
}

// Runs on several threads at once, so it works only on its own entry and reads the shared options
// and decoder. The steps depend on each other: the name must be accepted before the check, and the
// check decides whether the title is decoded and the file opened.
ScanEntry ScanFile(const fs::path& path, const ScanOptions& options, const DecoderEntries& decoder) {
    ScanEntry e;
    e.path = path;
    e.shownName = plat::host::PathText(path, e.nameExact);
    e.named = plat::host::PluginFileName(path, e.pluginName);
    // The entry is still returned, with `check` at its defaults, so the file is listed and counted
    // as unnamed.
    if (!e.named) return e;
    e.check = CheckFile(e.pluginName, cfTypeName | cfInfo | cfTitle);
    if (e.check.rc == rcOK) {
        const CodePage page = ModuleCharset(e.check.typeName, FileHeader(e.pluginName));
        e.title = ModuleText(TitleText(e.check), page);
    }
    // The size must be taken before the next line drops the text.
    e.infoBytes = e.check.info.size();
    // Assigning a new string lets the old buffer go, where clear() would usually keep its
    // capacity.
    e.check.info = std::string();  // only its size is shown; a large scan keeps no texts
    // --verify opens refused files too, since a file that plays although the check refused it is
    // one of the two disagreements sought. --length alone opens recognised files only.
    if (options.verify || (options.length && e.check.rc == rcOK)) OpenForPlayback(e, decoder, options.verify);
    return e;
}

std::string Hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    // The unsigned char keeps both indexes within 0 to 15: 0xE9 gives digits 14 and 9, \"e9\". A
    // signed byte could give a negative index.
    for (unsigned char c : bytes) out += {kDigits[c >> 4], kDigits[c & 15]};
    return out;
}

std::string Dump(const nlohmann::ordered_json& json) {
    // An indent of -1 keeps the object on one line, as JSON lines need. The replace handler turns
    // bytes that are not UTF-8 into U+FFFD, where the default handler would throw and end the
    // scan.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string EntryJson(const ScanEntry& e, const ScanOptions& options) {
    nlohmann::ordered_json json;
    json["file"] = e.shownName;
    // Written only when shownName lost something, so that the exact name can still be recovered.
    if (!e.nameExact) json["file_bytes"] = Hex(e.pluginName);
    if (!e.named) {
        json["status"] = "the file's name has no form the plug-in can be given";
        return Dump(json);
    }
    json["status"] = Recognised(e) ? "module" : CheckStatusText(e.check.rc);
    json["rc"] = e.check.rc;
    if (Recognised(e)) {
        json["type"] = e.check.typeName;
        json["title"] = e.title;
        json["info_bytes"] = e.infoBytes;
    }
    // The length is left out, not written as 0, when the file was not opened or the open failed.
    if (e.opened && options.length && e.openRc == rcOK) json["length_ms"] = e.lengthMs;
    if (options.verify) {
        json["playable"] = Playable(e);
        json["open_status"] = e.openRc;
        // Without a successful open there was no read, and readRc would only show its pre-set
        // value.
        if (e.openRc == rcOK) json["read_status"] = e.readRc;
    }
    return Dump(json);
}

// `text` and blanks up to `width` columns of the terminal.
std::string Padded(const std::string& text, size_t width) {
    const size_t shown = plat::host::DisplayWidth(text);
    // At least one blank follows even a text that is too wide, so columns never run together:
    // width 5 pads \"0\" with four blanks, while a 30-column type in the 28-column field gets one.
    return text + std::string(shown < width ? width - shown : 1, ' ');
}

std::string TableRow(const std::string& rc, const std::string& type, const std::string& title,
                     const std::string& length, const std::string& file, bool withLength) {
    return Padded(rc, 5) + Padded(type, 28) + Padded(title, 30) + (withLength ? Padded(length, 9) : "") + file + "\n";
}

std::string EntryRow(const ScanEntry& e, const ScanOptions& options) {
    // Follows the open itself, not the --length option; TableRow decides whether the column is
    // shown.
    const std::string length = e.opened && e.openRc == rcOK ? DurationText(e.lengthMs) : "-";
    return TableRow(e.named ? std::to_string(e.check.rc) : "-", Recognised(e) ? e.check.typeName : "-", e.title, length,
                    e.shownName, options.length);
}

// Totals counted on the main thread after the walk, so they need no lock. Each file lands in
// exactly one of byType, refused and unnamed; disagreements overlap the first two.
struct Summary {
    size_t files = 0;
    std::map<std::string, size_t> byType;
    size_t refused = 0, unnamed = 0, disagreements = 0, unreadable = 0;
    double seconds = 0;
    unsigned threads = 0;
};

std::string SummaryJson(const Summary& s) {
    nlohmann::ordered_json json;
    json["files"] = s.files;
    json["modules"] = s.byType;
    json["refused"] = s.refused;
    json["unnamed"] = s.unnamed;
    json["unreadable_folders"] = s.unreadable;
    json["disagreements"] = s.disagreements;
    json["seconds"] = s.seconds;
    // The guard avoids a division by zero when the clock shows no time passed.
    json["files_per_second"] = s.seconds > 0 ? static_cast<double>(s.files) / s.seconds : 0.0;
    json["threads"] = s.threads;
    // The extra level makes \"summary\" the line's only key, which tells it apart from the file
    // objects.
    nlohmann::ordered_json line;
    line["summary"] = json;
    return Dump(line);
}

std::string SummaryText(const Summary& s, bool verify) {
    std::string out = "files seen: " + std::to_string(s.files) + "\n";
    for (const auto& [type, count] : s.byType) out += "  " + type + ": " + std::to_string(count) + "\n";
    out += "refused: " + std::to_string(s.refused) + "\n";
    if (s.unnamed > 0) out += "not given to the plug-in (no name it can take): " + std::to_string(s.unnamed) + "\n";
    if (verify) out += "disagreements: " + std::to_string(s.disagreements) + "\n";
    char rate[160];
    std::snprintf(rate, sizeof rate, "files per second: %.0f (%zu files in %.3f s, %u threads)\n",
                  s.seconds > 0 ? static_cast<double>(s.files) / s.seconds : 0.0, s.files, s.seconds, s.threads);
    return out + rate;
}

// A live count and rate on standard error, redrawn four times a second
// while the scan runs, when standard error is a terminal.
class ScanProgress {
public:
    // The thread starts in the constructor's body, when every member is already initialised.
    // `done` is kept by reference and must outlive this object.
    ScanProgress(const std::atomic<size_t>& done, Clock::time_point start) : done_(done), start_(start) {
        if (plat::host::IsTerminal(plat::host::Stream::Err)) thread_ = std::thread([this] { Run(); });
    }
    ~ScanProgress() {
        {
            // Setting the flag under the mutex means Run cannot miss the wake-up between testing
            // finished_ and going to sleep.
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        wake_.notify_all();
        // Without a terminal no thread was started, and joining it would throw.
        if (thread_.joinable()) thread_.join();
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        // wait_for returns the predicate's value: false after 250 ms, which draws the line, or
        // true once finished_ is set, which ends the loop without waiting out the interval.
        while (!wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return finished_; })) {
            const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
            char line[96];
            std::snprintf(line, sizeof line, "\rscanned %zu files, %.0f files/s ", done_.load(),
                          seconds > 0 ? static_cast<double>(done_.load()) / seconds : 0.0);
            std::fputs(line, stderr);
            std::fflush(stderr);
            shown_ = true;
        }
        // Returns to the line's start and erases it, so later messages begin on a clean line.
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

int RunScan(ScanOptions options) {
    if (!PluginReady()) return kExitUnreadable;
    DecoderEntries decoder;
    if ((options.verify || options.length) && !FindPluginDecoder(decoder)) return kExitNotModule;
    // hardware_concurrency may return 0 when the count is unknown; max keeps at least one thread.
    if (options.threads == 0) options.threads = std::max(1u, std::thread::hardware_concurrency());
    plat::host::CatchInterrupt();

    std::vector<fs::path> roots;
    for (const std::string& folder : options.folders) roots.push_back(plat::host::PathFromArgument(folder));
    // One list per thread lets each thread append without a lock; only the `done` counter is
    // shared.
    std::vector<std::vector<ScanEntry>> found(options.threads);
    std::atomic<size_t> done{0};
    const Clock::time_point start = Clock::now();
    std::vector<WalkProblem> problems;
    {
        // The inner scope ends the progress thread and erases its line before any problem is
        // reported below.
        ScanProgress progress(done, start);
        problems = WalkInParallel(
            roots, options.threads,
            [&](const fs::path& file, unsigned thread) {
                found[thread].push_back(ScanFile(file, options, decoder));
                ++done;
            },
            [] { return plat::host::Interrupted(); });
    }
    Summary summary;
    summary.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    summary.threads = options.threads;
    summary.unreadable = problems.size();
    for (const WalkProblem& p : problems) {
        bool exact = true;
        Complain(plat::host::PathText(p.path, exact) + ": " + p.reason);
    }

    std::vector<ScanEntry> entries;
    for (auto& list : found) std::move(list.begin(), list.end(), std::back_inserter(entries));
    // Threads finish in varying order; sorting by path makes the output the same from run to run.
    std::sort(entries.begin(), entries.end(), [](const ScanEntry& a, const ScanEntry& b) { return a.path < b.path; });
    summary.files = entries.size();

    std::string table;
    if (!options.json) table = TableRow("rc", "type", "title", "length", "file", options.length);
    for (const ScanEntry& e : entries) {
        if (options.json) {
            PrintLine(EntryJson(e, options));
        } else {
            table += EntryRow(e, options);
        }
        if (!e.named) {
            ++summary.unnamed;
            Complain(e.shownName + ": the file's name has no form in the system's code page; not given to the plug-in");
        }
        Recognised(e) ? ++summary.byType[e.check.typeName] : ++summary.refused;
        // Unnamed files were never given to the plug-in, so they cannot disagree.
        if (options.verify && e.named && Recognised(e) != Playable(e)) {
            ++summary.disagreements;
            table += "disagree: " + e.shownName + ": " +
                     (Recognised(e) ? "recognised but not playable" : "playable but refused by the file check") + "\n";
        }
    }
    if (options.json) {
        PrintLine(SummaryJson(summary));
    } else {
        Say(table + SummaryText(summary, options.verify));
    }
    // After Ctrl-C the results so far have been printed; the interrupt takes precedence over
    // unreadable folders in the status.
    if (plat::host::Interrupted()) return kExitInterrupted;
    return problems.empty() ? kExitSuccess : kExitUnreadable;
}

}  // namespace

void AddScanCommand(CLI::App& app, int& exit) {
    auto options = std::make_shared<ScanOptions>();
    CLI::App* cmd = app.add_subcommand(
        "scan",
        "Checks every file under the folders, as a player's library scan does, on all cores, and prints a "
        "table and a summary.");
    cmd->add_option("FOLDER", options->folders, "folders (or files) to scan")->required();
    cmd->add_flag("--json", options->json,
                  "JSON lines on standard output: one object per file, then {\"summary\": {...}}");
    cmd->add_flag("--length", options->length, "add each module's playing time (opens it for playback)");
    cmd->add_flag("--verify", options->verify,
                  "also open every file for playback, read one block, and report where the file check and the "
                  "engine disagree");
    cmd->add_option("--threads", options->threads, "threads that walk and check (default: the cores)")
        ->check(CLI::Range(1u, 1024u));
    // The callback runs during parsing, after this function has returned, so it shares ownership
    // of the options. `exit` is held by reference and must still exist then.
    cmd->callback([options, &exit] { exit = RunScan(*options); });
}

}  // namespace modhost
