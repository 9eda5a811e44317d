// modhost scan FOLDER...: checks every regular file under the folders as a
// player's library scan does, walking and checking on all cores at once
// (the file check shares no state), then prints a table and a summary.
//
// --json writes JSON lines on standard output and nothing else: one object
// per file, sorted by path, then one object whose only key is "summary".
// Strings are UTF-8: file names as the system gives them (POSIX names are
// bytes, taken as UTF-8; a byte that is no UTF-8 becomes U+FFFD and the
// object then carries "file_bytes", the name's bytes in hexadecimal),
// titles decoded from the module's charset.  On Windows a file whose name
// has no ANSI form is given to the plug-in by its short (8.3) name, which
// the object then carries as "plugin_name"; one without even that is not
// given at all (its status says so, and the summary counts it as
// "unnamed").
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
#include "scan_files.h"

namespace modhost {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct ScanOptions {
    std::vector<std::string> folders;
    bool json = false;
    ScanSettings settings;
};

std::string Dump(const nlohmann::ordered_json& json) {
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The playing time: the song walk's, or with --engine-length the engine's.
// Without --length, none.  verify also compares the two: the engine gives
// whole seconds, so only a difference of more than a second is one.
bool LengthShown(const ScanEntry& e, const ScanSettings& settings, uint32_t& ms) {
    if (!settings.length) return false;
    if (settings.engineLength) {
        ms = e.lengthMs;
        return e.opened && e.openRc == rcOK;
    }
    ms = static_cast<uint32_t>(e.song.lengthMs);
    return e.song.read;
}

bool LengthsDisagree(const ScanEntry& e) {
    if (!e.song.read || !e.opened || e.openRc != rcOK) return false;
    const int64_t difference = e.song.lengthMs - static_cast<int64_t>(e.lengthMs);
    return difference > 1000 || difference < -1000;
}

std::string EntryJson(const ScanEntry& e, const ScanOptions& options) {
    nlohmann::ordered_json json;
    json["file"] = e.shownName;
    if (!e.nameExact) json["file_bytes"] = HexBytes(e.pluginName);
    if (e.nameForm == plat::host::NameForm::ShortName) json["plugin_name"] = e.pluginName;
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
    uint32_t ms = 0;
    if (LengthShown(e, options.settings, ms)) json["length_ms"] = ms;
    if (options.settings.length) AddSongFacts(e.song, json);
    if (options.settings.verify && LengthsDisagree(e)) json["engine_length_ms"] = e.lengthMs;
    if (options.settings.verify) {
        json["playable"] = Playable(e);
        json["open_status"] = e.openRc;
        if (e.openRc == rcOK) json["read_status"] = e.readRc;
    }
    return Dump(json);
}

// `text` and blanks up to `width` columns of the terminal.
std::string Padded(const std::string& text, size_t width) {
    const size_t shown = plat::host::DisplayWidth(text);
    return text + std::string(shown < width ? width - shown : 1, ' ');
}

std::string TableRow(const std::string& rc, const std::string& type, const std::string& title,
                     const std::string& length, const std::string& file, bool withLength) {
    return Padded(rc, 5) + Padded(type, 28) + Padded(title, 30) + (withLength ? Padded(length, 9) : "") + file + "\n";
}

std::string EntryRow(const ScanEntry& e, const ScanOptions& options) {
    uint32_t ms = 0;
    const std::string length = LengthShown(e, options.settings, ms) ? DurationText(ms) : "-";
    return TableRow(e.named ? std::to_string(e.check.rc) : "-", Recognised(e) ? e.check.typeName : "-", e.title, length,
                    e.shownName, options.settings.length);
}

struct Summary {
    size_t files = 0;
    std::map<std::string, size_t> byType;
    size_t refused = 0, unnamed = 0, shortNamed = 0, disagreements = 0, unreadable = 0, lengthDisagreements = 0;
    double seconds = 0;
    unsigned threads = 0;
};

std::string SummaryJson(const Summary& s) {
    nlohmann::ordered_json json;
    json["files"] = s.files;
    json["modules"] = s.byType;
    json["refused"] = s.refused;
    json["unnamed"] = s.unnamed;
    json["short_names"] = s.shortNamed;
    json["unreadable_folders"] = s.unreadable;
    json["disagreements"] = s.disagreements;
    json["length_disagreements"] = s.lengthDisagreements;
    json["seconds"] = s.seconds;
    json["files_per_second"] = s.seconds > 0 ? static_cast<double>(s.files) / s.seconds : 0.0;
    json["threads"] = s.threads;
    nlohmann::ordered_json line;
    line["summary"] = json;
    return Dump(line);
}

std::string SummaryText(const Summary& s, bool verify) {
    std::string out = "files seen: " + std::to_string(s.files) + "\n";
    for (const auto& [type, count] : s.byType) out += "  " + type + ": " + std::to_string(count) + "\n";
    out += "refused: " + std::to_string(s.refused) + "\n";
    if (s.unnamed > 0) out += "not given to the plug-in (no name it can take): " + std::to_string(s.unnamed) + "\n";
    if (s.shortNamed > 0) out += "given to the plug-in by their short names: " + std::to_string(s.shortNamed) + "\n";
    if (verify) out += "disagreements: " + std::to_string(s.disagreements) + "\n";
    if (verify) out += "playing times that differ by more than 1 s: " + std::to_string(s.lengthDisagreements) + "\n";
    char rate[160];
    std::snprintf(rate, sizeof rate, "files per second: %.0f (%zu files in %.3f s, %u threads)\n",
                  s.seconds > 0 ? static_cast<double>(s.files) / s.seconds : 0.0, s.files, s.seconds, s.threads);
    return out + rate;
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

int RunScan(ScanOptions options) {
    if (!PluginReady()) return kExitUnreadable;
    DecoderEntries decoder;
    if (options.settings.engineLength) options.settings.length = true;
    if ((options.settings.verify || options.settings.engineLength) && !FindPluginDecoder(decoder))
        return kExitNotModule;
    plat::host::CatchInterrupt();

    std::vector<fs::path> roots;
    for (const std::string& folder : options.folders) roots.push_back(plat::host::PathFromArgument(folder));
    std::atomic<size_t> done{0};
    ScanResult scan;
    {
        ScanProgress progress(done, Clock::now());
        scan = ScanFiles(roots, options.settings, decoder, done, [] { return plat::host::Interrupted(); });
    }
    Summary summary;
    summary.seconds = scan.seconds;
    summary.threads = ScanThreads(options.settings);
    summary.unreadable = scan.problems.size();
    for (const WalkProblem& p : scan.problems) {
        bool exact = true;
        Complain(plat::host::PathText(p.path, exact) + ": " + p.reason);
    }
    const std::vector<ScanEntry>& entries = scan.entries;
    summary.files = entries.size();

    std::string table;
    if (!options.json) table = TableRow("rc", "type", "title", "length", "file", options.settings.length);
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
        if (e.nameForm == plat::host::NameForm::ShortName) ++summary.shortNamed;
        Recognised(e) ? ++summary.byType[e.check.typeName] : ++summary.refused;
        if (options.settings.verify && e.named && Recognised(e) != Playable(e)) {
            ++summary.disagreements;
            table += "disagree: " + e.shownName + ": " +
                     (Recognised(e) ? "recognised but not playable" : "playable but refused by the file check") + "\n";
        }
        if (options.settings.verify && LengthsDisagree(e)) {
            ++summary.lengthDisagreements;
            table += "length: " + e.shownName + ": the song's walk gives " +
                     DurationText(static_cast<uint64_t>(e.song.lengthMs)) + ", the engine " + DurationText(e.lengthMs) +
                     "\n";
        }
    }
    if (options.json) {
        PrintLine(SummaryJson(summary));
    } else {
        Say(table + SummaryText(summary, options.settings.verify));
    }
    if (plat::host::Interrupted()) return kExitInterrupted;
    return scan.problems.empty() ? kExitSuccess : kExitUnreadable;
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
    cmd->add_flag("--length", options->settings.length,
                  "add each module's playing time, ending and subsongs, from a walk of its orders and patterns");
    cmd->add_flag("--engine-length", options->settings.engineLength,
                  "add each module's playing time as the engine gives it (opens it for playback)");
    cmd->add_flag("--verify", options->settings.verify,
                  "also open every file for playback, read one block, and report where the file check and the "
                  "engine disagree, and where the song's walk and the engine differ in playing time by more than 1 s");
    cmd->add_option("--threads", options->settings.threads, "threads that walk and check (default: the cores)")
        ->check(CLI::Range(1u, 1024u));
    cmd->callback([options, &exit] { exit = RunScan(*options); });
}

}  // namespace modhost
