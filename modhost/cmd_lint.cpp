// modhost lint FILE|FOLDER...: the structural faults of every module under
// the paths, found by the structure reader (structure/) on all cores; the
// plug-in and the engine are not used.  A table of findings and a count of
// each code, or with --json one object a finding, sorted by file, then one
// object whose only key is "summary".  Files that are no module are counted
// and not listed.
//
// Exit status 0 when no finding at or above --level (default: warning) was
// made, 1 otherwise; findings below the level are not shown.
#include <algorithm>
#include <atomic>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "host.h"
#include "host_platform.h"
#include "lint.h"
#include "parallel_walk.h"
#include "song_facts.h"

namespace modhost {

namespace {

namespace fs = std::filesystem;

struct LintOptions {
    std::vector<std::string> paths;
    bool json = false;
    // Kept as typed; RunLint parses it and refuses an unknown name before any file is read.
    std::string level = "warning";
    unsigned threads = 0;
};

// What one worker hands back for one file. With module false the findings are empty and the file
// is only counted; otherwise they hold just what reached the level.
struct LintedFile {
    fs::path path;
    std::string shownName;
    bool module = false;
    std::vector<structure::Finding> findings;
};

// Runs on the walking threads, so it builds its result from its arguments and locals alone. The
// path is filled in first because RunLint sorts by it, files that are no module included.
LintedFile LintFile(const fs::path& path, structure::Severity level) {
    LintedFile linted;
    linted.path = path;
    bool exact = true;
    linted.shownName = plat::host::PathText(path, exact);
    std::string name;
    // A path that cannot be given as a plug-in file name ends here as no module, without a
    // message.
    if (plat::host::PluginFileName(path, name) == plat::host::NameForm::None) return linted;
    const auto module = ReadStructureOf(path, name, structure::CellsKept::kAll);
    if (!module) return linted;
    linted.module = true;
    // Findings below the level are dropped here, so the table, the counts and the exit status all
    // follow --level without testing it again.
    for (structure::Finding& f : structure::LintModule(*module, structure::WalkSong(*module)))
        if (f.code->severity >= level) linted.findings.push_back(std::move(f));
    return linted;
}

// "pattern 3, row 12, channel 2, offset 0x4A0": the fields that apply.
std::string PlaceText(const structure::Place& p) {
    std::string text;
    // A negative value marks a field that does not apply. 0 is a real place, such as the first
    // row, and is printed.
    auto add = [&text](const char* name, int64_t value) {
        if (value < 0) return;
        text += (text.empty() ? "" : ", ") + std::string(name) + " " + std::to_string(value);
    };
    add("order", p.order);
    add("pattern", p.pattern);
    add("row", p.row);
    add("channel", p.channel);
    add("sample", p.sample);
    add("instrument", p.instrument);
    // The offset is written in hexadecimal, unlike the other fields: 1184 becomes 0x4A0. At most
    // 16 digits, the prefix and the ending 0 byte make 19 characters, which fit the buffer.
    if (p.offset >= 0) {
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(p.offset));
        text += (text.empty() ? "offset " : ", offset ") + std::string(hex);
    }
    // A finding with no place at all concerns the module as a whole.
    return text.empty() ? "the song" : text;
}

std::string FindingJson(const LintedFile& file, const structure::Finding& f) {
    nlohmann::ordered_json json;
    json["file"] = file.shownName;
    json["code"] = f.code->code;
    json["severity"] = structure::SeverityName(f.code->severity);
    const structure::Place& p = f.place;
    // Fields that do not apply are left out rather than written as null or -1. The offset is a
    // plain decimal number here: 1184, where PlaceText gives 0x4A0.
    const std::pair<const char*, int64_t> fields[] = {
        {"offset", p.offset},   {"order", p.order},   {"pattern", p.pattern},      {"row", p.row},
        {"channel", p.channel}, {"sample", p.sample}, {"instrument", p.instrument}};
    for (const auto& [name, value] : fields)
        if (value >= 0) json[name] = value;
    json["sentence"] = f.sentence;
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// files counts each file the walk handed over, modules only those whose structure was read, and
// filesWithFindings the modules with at least one finding at the level. byCode counts findings, so
// one module can add several.
struct LintSummary {
    size_t files = 0;
    size_t modules = 0;
    size_t filesWithFindings = 0;
    std::map<std::string, size_t> byCode;
};

std::string SummaryJson(const LintSummary& s) {
    nlohmann::ordered_json json;
    json["files"] = s.files;
    json["modules"] = s.modules;
    json["files_with_findings"] = s.filesWithFindings;
    json["findings"] = s.byCode;
    nlohmann::ordered_json line;
    line["summary"] = json;
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string SummaryText(const LintSummary& s) {
    std::string out = "files: " + std::to_string(s.files) + ", modules: " + std::to_string(s.modules) +
                      ", modules with findings: " + std::to_string(s.filesWithFindings) + "\n";
    // Going through the code table, not the map, lists the counts in the table's order;
    // SummaryJson has them sorted by code. Codes that were never found are skipped.
    for (size_t i = 0; i < structure::kLintCodeCount; ++i) {
        const auto found = s.byCode.find(structure::kLintCodes[i].code);
        if (found == s.byCode.end()) continue;
        out += "  " + std::string(structure::SeverityName(structure::kLintCodes[i].severity)) + " " + found->first +
               ": " + std::to_string(found->second) + "\n";
    }
    return out;
}

int RunLint(const LintOptions& options) {
    structure::Severity level = structure::Severity::kWarning;
    if (!structure::ParseSeverity(options.level, level)) {
        Complain("--level " + options.level + ": the levels are info, warning and error");
        return kExitUsage;
    }
    // Set up before the walk, so that an interrupt is noticed by the stop test given to
    // WalkInParallel and what was found so far is still reported.
    plat::host::CatchInterrupt();
    std::vector<fs::path> roots;
    for (const std::string& path : options.paths) roots.push_back(plat::host::PathFromArgument(path));
    // hardware_concurrency may return 0 when the number of cores is unknown, so at least one
    // thread is asked for.
    const unsigned threads = options.threads > 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    // Aligned to 64 bytes, a common cache line size, so that threads appending to neighbouring
    // lists do not slow each other down by sharing a line.
    struct alignas(64) ThreadFiles {
        std::vector<LintedFile> list;
    };
    // One slot a thread, made before the walk and never resized during it. Each worker appends
    // only to the slot of its own number, so no lock is needed.
    std::vector<ThreadFiles> found(threads);
    const std::vector<WalkProblem> problems = WalkInParallel(
        roots, threads,
        [&](const fs::path& file, unsigned thread) { found[thread].list.push_back(LintFile(file, level)); },
        [] { return plat::host::Interrupted(); });
    // Problems go out as messages and do not stop the report; they are remembered for the exit
    // status below.
    for (const WalkProblem& p : problems) {
        bool exact = true;
        Complain(plat::host::PathText(p.path, exact) + ": " + p.reason);
    }
    std::vector<LintedFile> files;
    for (ThreadFiles& t : found) std::move(t.list.begin(), t.list.end(), std::back_inserter(files));
    // Which thread gets which file differs from run to run, so sorting by path is what makes the
    // output come in the same order each time.
    std::sort(files.begin(), files.end(), [](const LintedFile& a, const LintedFile& b) { return a.path < b.path; });

    LintSummary summary;
    std::string table;
    for (const LintedFile& file : files) {
        // Counted before the module test, so files that are no module still appear in the total.
        ++summary.files;
        if (!file.module) continue;
        ++summary.modules;
        if (!file.findings.empty()) ++summary.filesWithFindings;
        for (const structure::Finding& f : file.findings) {
            ++summary.byCode[f.code->code];
            // JSON findings are printed one by one, while the table is gathered and said together
            // with the summary.
            if (options.json) {
                PrintLine(FindingJson(file, f));
            } else {
                table += std::string(structure::SeverityName(f.code->severity)) + " " + f.code->code + " " +
                         file.shownName + ": " + PlaceText(f.place) + ": " + f.sentence + "\n";
            }
        }
    }
    if (options.json) {
        PrintLine(SummaryJson(summary));
    } else {
        Say(table + SummaryText(summary));
    }
    // The order sets which status wins: an interrupt first, then unreadable paths, then findings.
    // A run with both findings and an unreadable path therefore does not report the findings in
    // its status.
    if (plat::host::Interrupted()) return kExitInterrupted;
    if (!problems.empty()) return kExitUnreadable;
    // kExitNotModule stands for "something was found" in this command; files that are no module do
    // not lead to it.
    return summary.filesWithFindings > 0 ? kExitNotModule : kExitSuccess;
}

// The codes and what they mean, for --help.
std::string CodesText() {
    std::string text = "Codes (severity, code, meaning):\n";
    for (size_t i = 0; i < structure::kLintCodeCount; ++i) {
        const structure::LintCode& c = structure::kLintCodes[i];
        // Padding to fixed widths lines up the columns: "error" gets three spaces to fill 8.
        // resize also cuts, so a code of 23 characters or more would lose its gap or its end, and
        // the width must grow with it.
        std::string severity = structure::SeverityName(c.severity);
        severity.resize(8, ' ');
        std::string code = c.code;
        code.resize(23, ' ');
        text += "  " + severity + code + c.meaning + "\n";
    }
    return text +
           "Places: orders, patterns and rows from 0; channels, samples and instruments from 1; offsets in the "
           "file.\nExit status: 0 when nothing at or above --level was found, 1 when something was, 4 when a path "
           "could not be read.\n";
}

}  // namespace

void AddLintCommand(CLI::App& app, int& exit) {
    auto options = std::make_shared<LintOptions>();
    CLI::App* cmd = app.add_subcommand(
        "lint",
        "Finds the structural faults of modules (damaged data, what plays otherwise than written, unused parts), "
        "on all cores, without the engine.");
    cmd->add_option("PATH", options->paths, "module files, or folders to search")->required();
    cmd->add_flag("--json", options->json,
                  "JSON lines on standard output: one object per finding, then {\"summary\": {...}}");
    // The default shown in the help is written out here and must be kept equal to the one in
    // LintOptions.
    cmd->add_option("--level", options->level, "the least severity shown and counted: info, warning or error")
        ->default_str("warning");
    cmd->add_option("--threads", options->threads, "threads that walk and read (default: the cores)")
        ->check(CLI::Range(1u, 1024u));
    // The text is built when the command is registered, from the same table that SummaryText uses,
    // so a code added there shows up in the help too.
    cmd->footer(CodesText());
    cmd->callback([options, &exit] { exit = RunLint(*options); });
}

}  // namespace modhost
