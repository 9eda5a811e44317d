// modhost index FOLDER...: remembers every file under the folders in the
// collection index (collection/catalog.h), reading only what is new or
// changed since the last run, and says what changed: new, changed, gone,
// moved.  --status says what the index holds.
//
// Only one index run writes a database at a time: a second one is refused
// at once with a message (exit status 5), rather than waiting or
// interleaving its batches with the first.  A search may read meanwhile.
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands.h"
#include "host.h"
#include "host_platform.h"
#include "index_support.h"
#include "indexer.h"
#include "terminal_text.h"

namespace modhost {

namespace {

namespace fs = std::filesystem;

struct IndexOptions {
    std::vector<std::string> folders;
    std::string db;
    bool status = false;
    // Matters for the text output only: with --json each change is printed whether or not this is
    // set.
    bool list = false;
    bool json = false;
    // 0 means the option was not given, since the command line accepts only 1 to 1024.
    unsigned threads = 0;
};

// The -1 keeps the object on one line, as JSON lines need. The replace handler turns invalid
// UTF-8, which a file name can contain, into the replacement character instead of throwing.
std::string Dump(const nlohmann::ordered_json& json) {
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string StatusText(const collection::Catalog& catalog, const collection::CatalogStatus& s) {
    std::string out = "index: " + catalog.file() + " (schema " + std::to_string(s.schemaVersion) + ")\n";
    out += "modules: " + std::to_string(s.modules) + "\n";
    // An empty format name is shown as "other" here, while StatusJson keeps it as an empty key.
    for (const auto& [format, count] : s.byFormat)
        out += "  " + (format.empty() ? std::string("other") : format) + ": " + std::to_string(count) + "\n";
    out += "other files: " + std::to_string(s.otherFiles) + "\n";
    out += s.folders.empty() ? "no folder indexed yet\n" : "folders, last scanned:\n";
    for (const collection::FolderStatus& f : s.folders)
        out += "  " + UtcText(f.scannedAt) + "  " + std::to_string(f.files) + (f.files == 1 ? " file  " : " files  ") +
               plat::host::ShownText(f.shownPath, plat::host::TextShape::Line) + "\n";
    return out;
}

std::string StatusJson(const collection::Catalog& catalog, const collection::CatalogStatus& s) {
    nlohmann::ordered_json json;
    json["index"] = catalog.file();
    json["schema"] = s.schemaVersion;
    json["modules"] = s.modules;
    // Starting from an explicit object makes an index without formats give {} and not null; the
    // explicit array for the folders does the same with [].
    nlohmann::ordered_json formats = nlohmann::ordered_json::object();
    for (const auto& [format, count] : s.byFormat) formats[format] = count;
    json["by_format"] = formats;
    json["other_files"] = s.otherFiles;
    json["folders"] = nlohmann::ordered_json::array();
    for (const collection::FolderStatus& f : s.folders)
        json["folders"].push_back({{"folder", f.shownPath}, {"scanned_at", UtcText(f.scannedAt)}, {"files", f.files}});
    return Dump(json);
}

// Takes no lock and does not ask for the plug-in, since it only reads what the catalog holds.
// OpenCatalog gets true here and false in RunIndex, which writes.
int ShowStatus(const IndexOptions& options) {
    std::unique_ptr<collection::Catalog> catalog = OpenCatalog(options.db, true);
    if (!catalog) return kExitIndex;
    // A catalog that opens can still fail while it is read; that becomes a message and the index
    // exit status, not an exception leaving the command.
    try {
        const collection::CatalogStatus status = catalog->Status();
        options.json ? PrintLine(StatusJson(*catalog, status)) : Say(StatusText(*catalog, status));
    } catch (const collection::CatalogError& e) {
        Complain(std::string("the index cannot be read: ") + e.what());
        return kExitIndex;
    }
    return kExitSuccess;
}

std::string ChangeLine(const collection::Change& c) {
    std::string line = std::string(collection::ChangeName(c.kind)) + "  " +
                       plat::host::ShownText(c.shownPath, plat::host::TextShape::Line);
    if (c.kind == collection::ChangeKind::Moved)
        line += "  (was " + plat::host::ShownText(c.movedFrom, plat::host::TextShape::Line) + ")";
    return line + "\n";
}

// The "was" key is present only for a move, so a reader of the lines must not expect it on other
// changes.
std::string ChangeJson(const collection::Change& c) {
    nlohmann::ordered_json json;
    json["change"] = collection::ChangeName(c.kind);
    json["file"] = c.shownPath;
    if (c.kind == collection::ChangeKind::Moved) json["was"] = c.movedFrom;
    return Dump(json);
}

std::string ReportText(const collection::IndexReport& r) {
    char rate[200];
    // 500 files in 2 s give 250 files per second; a run measured as 0 s shows 0 rather than
    // dividing by zero. snprintf cuts the line at the buffer's size, so a longer text in this
    // format needs a larger buffer.
    std::snprintf(rate, sizeof rate, "files: %zu in %.3f s (%.0f files per second), %zu read, %zu unchanged\n", r.files,
                  r.seconds, r.seconds > 0 ? static_cast<double>(r.files) / r.seconds : 0.0, r.opened, r.unchanged);
    std::string out = rate;
    out += "new: " + std::to_string(r.added) + ", changed: " + std::to_string(r.changed) +
           ", moved: " + std::to_string(r.moved) + ", gone: " + std::to_string(r.gone) + "\n";
    // This count and the next are shown only when above zero; ReportJson gives both in every case.
    if (r.touched > 0) out += "touched (new time, same bytes): " + std::to_string(r.touched) + "\n";
    if (r.refreshed > 0)
        out += "read again for what this version of the index keeps: " + std::to_string(r.refreshed) + "\n";
    if (!r.complete) out += "stopped before the walk ended: nothing was taken out of the index\n";
    return out;
}

std::string ReportJson(const collection::IndexReport& r) {
    nlohmann::ordered_json json;
    json["files"] = r.files;
    json["read"] = r.opened;
    json["unchanged"] = r.unchanged;
    json["touched"] = r.touched;
    json["refreshed"] = r.refreshed;
    json["new"] = r.added;
    json["changed"] = r.changed;
    json["moved"] = r.moved;
    json["gone"] = r.gone;
    json["complete"] = r.complete;
    // Only the number of problems is given here, not their paths or reasons.
    json["unreadable"] = r.problems.size();
    json["seconds"] = r.seconds;
    // The counts sit under a single "summary" key so that a reader can tell this last line from
    // the change objects, which start with "change".
    nlohmann::ordered_json line;
    line["summary"] = json;
    return Dump(line);
}

// The order of the checks matters: --status needs no folders, a missing folder is a usage error
// before the plug-in is asked for, and the lock comes before the database.
int RunIndex(const IndexOptions& options) {
    if (options.status) return ShowStatus(options);
    if (options.folders.empty()) {
        Complain("index: name the folders to index (or --status)");
        return kExitUsage;
    }
    if (!PluginReady()) return kExitUnreadable;
    plat::host::ExclusiveFileLock lock;
    // The lock is held before the database is opened, so a second run is turned away before it
    // touches the file. Declared first, the lock object also outlives the catalog.
    if (!LockCatalog(CatalogFile(options.db), lock)) return kExitIndex;
    std::unique_ptr<collection::Catalog> catalog = OpenCatalog(options.db, false);
    if (!catalog) return kExitIndex;
    collection::IndexReport report;
    if (const int status = RunIndexOver(*catalog, options.folders, options.threads, report); status != kExitSuccess)
        return status;
    std::string text;
    // In text mode without --list the changes are passed over here and show up only as counts in
    // the report.
    for (const collection::Change& c : report.changes) {
        if (options.json) {
            PrintLine(ChangeJson(c));
        } else if (options.list) {
            text += ChangeLine(c);
        }
    }
    options.json ? PrintLine(ReportJson(report)) : Say(text + ReportText(report));
    // Tested after the report is out, so an interrupted run still says what it did. It also
    // outranks unreadable files in the exit status.
    if (plat::host::Interrupted()) return kExitInterrupted;
    return report.problems.empty() ? kExitSuccess : kExitUnreadable;
}

}  // namespace

void AddIndexCommand(CLI::App& app, int& exit) {
    auto options = std::make_shared<IndexOptions>();
    CLI::App* cmd = app.add_subcommand(
        "index",
        "Remembers every module under the folders in the collection index, reading only files that are new or "
        "changed since the last run, and says what changed (new, changed, moved, gone).");
    // Not marked as required, because --status works without a folder; RunIndex makes the check
    // itself.
    cmd->add_option("FOLDER", options->folders, "folders (or files) to index");
    cmd->add_option("--db", options->db, "the index's file (default: " + collection::DefaultCatalogFile() + ")");
    cmd->add_flag("--status", options->status, "say what the index holds and when each folder was last scanned");
    cmd->add_flag("--list", options->list, "one line for each new, changed, moved or gone file");
    cmd->add_flag("--json", options->json,
                  "JSON lines: one object a change, then {\"summary\": {...}} (with --status: one object)");
    cmd->add_option("--threads", options->threads, "threads that walk and read (default: the cores)")
        ->check(CLI::Range(1u, 1024u));
    // The options are shared with the callback because it runs after this function has returned.
    cmd->callback([options, &exit] { exit = RunIndex(*options); });
}

}  // namespace modhost
