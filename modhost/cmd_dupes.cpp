// modhost dupes [FOLDER...]: groups of indexed modules that are the same
// file, the same music under another title or in another format, or
// similar (collection/duplicates.h says what each means), each with what
// is equal and what differs.  With folders, they are indexed first (a
// rescan reads only what changed) and only modules under them are grouped.
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands.h"
#include "duplicates.h"
#include "host.h"
#include "host_platform.h"
#include "index_support.h"
#include "terminal_text.h"

namespace modhost {

namespace {

struct DupesOptions {
    std::vector<std::string> folders;
    std::string db;
    // A whole percentage from 1 to 100, held to that by the range check in AddDupesCommand;
    // RunDupes turns it into a fraction.
    unsigned sharePercent = 50;
    bool json = false;
};

// Each path and text passes through ShownText as a single line before it is shown; GroupJson takes
// the same values as they are.
std::string GroupText(const collection::DuplicateGroup& g) {
    std::string out = std::string(collection::DuplicateKindName(g.kind)) + ":\n";
    for (const collection::StoredModule& m : g.members)
        out += "  " + plat::host::ShownText(m.shownPath, plat::host::TextShape::Line) + "\n";
    for (const std::string& e : g.equal)
        out += "    equal: " + plat::host::ShownText(e, plat::host::TextShape::Line) + "\n";
    for (const std::string& d : g.differs)
        out += "    differs: " + plat::host::ShownText(d, plat::host::TextShape::Line) + "\n";
    return out;
}

// Bytes that are not valid UTF-8 become the replacement character, because dump would otherwise
// throw on them.
std::string GroupJson(const collection::DuplicateGroup& g) {
    nlohmann::ordered_json json;
    json["group"] = collection::DuplicateKindName(g.kind);
    json["files"] = nlohmann::ordered_json::array();
    for (const collection::StoredModule& m : g.members)
        json["files"].push_back({{"file", m.shownPath}, {"type", m.type}, {"title", m.title}});
    json["equal"] = g.equal;
    json["differs"] = g.differs;
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

int RunDupes(const DupesOptions& options) {
    // Indexing the folders first: the lock is taken before the database is
    // opened, as by index.
    plat::host::ExclusiveFileLock lock;
    // Grouping alone only reads the index, so the lock is taken just when folders are to be
    // indexed. It is declared before the catalog and is therefore destroyed after it.
    if (!options.folders.empty() && !LockCatalog(CatalogFile(options.db), lock)) return kExitIndex;
    std::unique_ptr<collection::Catalog> catalog = OpenCatalog(options.db, options.folders.empty());
    if (!catalog) return kExitIndex;
    collection::DuplicateSettings settings;
    // Dividing by 100.0 keeps the fraction: 50 gives 0.5, where integer division would give 0.
    settings.share = options.sharePercent / 100.0;
    if (!options.folders.empty()) {
        // Only indexing needs the plug-in; without folders the groups come from what the catalog
        // already holds.
        if (!PluginReady()) return kExitUnreadable;
        collection::IndexReport report;
        if (const int status = RunIndexOver(*catalog, options.folders, 0, report); status != kExitSuccess)
            return status;
        // An interrupted run stops here rather than grouping an index that may be only partly up
        // to date.
        if (plat::host::Interrupted()) return kExitInterrupted;
        // The filter takes each folder in the form IndexedPath gives, not as typed. Without
        // folders the list stays empty.
        for (const std::string& folder : options.folders)
            settings.folders.push_back(collection::IndexedPath(plat::host::PathFromArgument(folder)).string());
    }
    std::vector<collection::DuplicateGroup> groups;
    try {
        groups = collection::FindDuplicates(catalog->Modules(), settings);
    } catch (const collection::CatalogError& e) {
        Complain(std::string("the index cannot be read: ") + e.what());
        return kExitIndex;
    }
    std::string text;
    // JSON goes out group by group, while the readable text is gathered and said once, ending with
    // the count. The void cast is needed because both arms of a conditional must be void when one
    // is.
    for (const collection::DuplicateGroup& g : groups)
        options.json ? PrintLine(GroupJson(g)) : void(text += GroupText(g) + "\n");
    if (!options.json) Say(text + std::to_string(groups.size()) + (groups.size() == 1 ? " group\n" : " groups\n"));
    return kExitSuccess;
}

}  // namespace

void AddDupesCommand(CLI::App& app, int& exit) {
    auto options = std::make_shared<DupesOptions>();
    CLI::App* cmd = app.add_subcommand(
        "dupes",
        "Groups the indexed modules that are the same file, the same music (another title or format: the "
        "song as played and the samples' PCM are equal), or similar (a share of patterns or samples in common).");
    cmd->add_option("FOLDER", options->folders, "index these folders first and group only the modules under them");
    cmd->add_option("--db", options->db, "the index's file (default: " + collection::DefaultCatalogFile() + ")");
    cmd->add_option("--share", options->sharePercent,
                    "similar: at least this percentage of the smaller module's patterns or samples in the other "
                    "(default 50)")
        ->check(CLI::Range(1u, 100u));
    cmd->add_flag("--json", options->json, "JSON lines: one object a group");
    // The callback runs during parsing, after this function has returned, so it shares ownership
    // of the options; exit is held by reference and must outlive the parse.
    cmd->callback([options, &exit] { exit = RunDupes(*options); });
}

}  // namespace modhost
