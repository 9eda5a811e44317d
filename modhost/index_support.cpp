/*
 * Opens and locks the collection index and fills its records. RunIndexOver hands DescribeForIndex
 * to collection::IndexFolders as the function that describes one file. That function asks the
 * plug-in first, and only a file it accepts goes on to AddStructure, which takes texts, playing
 * time, lint findings and fingerprints from the bytes already in memory. Both steps write into the
 * same FileRecord, so a file that drops out early keeps whatever was set until then.
 */
#include "index_support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <system_error>

#include "check_view.h"
#include "fingerprint.h"
#include "host.h"
#include "host_platform.h"
#include "lint.h"
#include "module_structure.h"
#include "render_progress.h"
#include "song_message.h"
#include "song_walk.h"

namespace modhost {

namespace fs = std::filesystem;

std::string CatalogFile(const std::string& option) {
    return option.empty() ? collection::DefaultCatalogFile() : option;
}

namespace {

// Does not report a failure; the callers go on to use a file in that folder. A bare file name has
// an empty parent, and nothing is made for it.
void MakeFolderOf(const std::string& file) {
    std::error_code ec;
    const fs::path folder = plat::host::PathFromArgument(file).parent_path();
    if (!folder.empty() && !fs::is_directory(folder, ec)) fs::create_directories(folder, ec);
}

}  // namespace

// The lock is a file of its own beside the index ("a.db" gets "a.db.index-lock"), so its folder
// must be there first. The caller owns the lock object, which therefore outlives this call.
bool LockCatalog(const std::string& file, plat::host::ExclusiveFileLock& lock) {
    MakeFolderOf(file);
    if (lock.Acquire(plat::host::PathFromArgument(file + ".index-lock"))) return true;
    Complain(file + ": another modhost index is writing this index; try again when it has finished");
    return false;
}

std::unique_ptr<collection::Catalog> OpenCatalog(const std::string& option, bool mustExist) {
    const std::string file = CatalogFile(option);
    std::error_code ec;
    // Tested before MakeFolderOf, so that a search with a mistyped --db leaves no new folder
    // behind. An error from exists counts as no index.
    if (mustExist && !fs::exists(plat::host::PathFromArgument(file), ec)) {
        Complain(file + ": no index there yet (modhost index FOLDER... makes one)");
        return nullptr;
    }
    MakeFolderOf(file);
    try {
        return std::make_unique<collection::Catalog>(file);
    } catch (const collection::CatalogError& e) {
        Complain(std::string("the index cannot be opened: ") + e.what());
        return nullptr;
    }
}

int RunIndexOver(collection::Catalog& catalog, const std::vector<std::string>& folders, unsigned threads,
                 collection::IndexReport& report) {
    // Comes before the work starts, since the function given to IndexFolders below learns of an
    // interrupt only by asking Interrupted().
    plat::host::CatchInterrupt();
    std::vector<fs::path> roots;
    for (const std::string& folder : folders) roots.push_back(plat::host::PathFromArgument(folder));
    std::atomic<size_t> done{0};
    const auto start = std::chrono::steady_clock::now();
    try {
        // Declared inside the try so that it is destroyed before the messages below are written,
        // on success and on failure alike.
        ProgressLine progress;
        report = collection::IndexFolders(
            catalog, roots, {threads, 256}, DescribeForIndex, done, [] { return plat::host::Interrupted(); },
            [&] {
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                char line[96];
                std::snprintf(line, sizeof line, "indexed %zu files, %.0f files/s", done.load(),
                              seconds > 0 ? static_cast<double>(done.load()) / seconds : 0.0);
                progress.Show(line);
            });
    } catch (const collection::CatalogError& e) {
        Complain(std::string("the index cannot be written: ") + e.what());
        return kExitIndex;
    }
    // Folders that could not be read are named here but leave the status at success; the caller
    // still has them in `report`.
    for (const WalkProblem& p : report.problems) {
        bool exact = true;
        Complain(plat::host::PathText(p.path, exact) + ": " + p.reason);
    }
    return kExitSuccess;
}

// The last brackets count, so "Some (old) name (XM)" gives "XM". Missing brackets, or a last ")"
// that stands before the last "(", give an empty string.
std::string FormatOfType(const std::string& typeName) {
    const size_t open = typeName.rfind('(');
    const size_t close = typeName.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return {};
    return typeName.substr(open + 1, close - open - 1);
}

namespace {

void AddStructure(const std::string& bytes, CodePage page, collection::FileRecord& record) {
    MemoryImage image(bytes.data(), bytes.size());
    const std::optional<structure::ModuleStructure> module =
        structure::ReadModuleStructure(image, static_cast<int64_t>(bytes.size()));
    // The record then keeps the type, title and info that the plug-in's check gave.
    if (!module) return;
    using collection::TextField;
    // Numbers are stored from 1, so samples[0] becomes 1. The message below gets 0, and search
    // prints a number only when it is above 0.
    for (size_t i = 0; i < module->samples.size(); ++i)
        record.texts.push_back({TextField::Sample, static_cast<int>(i + 1), ModuleText(module->samples[i].name, page)});
    for (size_t i = 0; i < module->instruments.size(); ++i)
        record.texts.push_back(
            {TextField::Instrument, static_cast<int>(i + 1), ModuleText(module->instruments[i].name, page)});
    record.texts.push_back({TextField::Message, 0, ModuleText(collection::SongMessage(*module, bytes), page)});
    const structure::SongWalk walk = structure::WalkSong(*module);
    // Length and ending are the first subsong's alone, while `subsongs` counts them all. Without a
    // subsong the three fields stay as they came.
    if (!walk.subsongs.empty()) {
        record.lengthMs = walk.subsongs[0].Milliseconds();
        record.subsongs = static_cast<int64_t>(walk.subsongs.size());
        record.ending = structure::SongEndText(walk.subsongs[0]);
    }
    for (const structure::Finding& f : structure::LintModule(*module, walk)) {
        const std::string code = f.code->code;
        // The blanks on both sides make whole codes match: with "loop-end" already listed, "loop"
        // is still added, and a second "loop" is not. This relies on codes that hold no blank.
        if ((" " + record.lintCodes + " ").find(" " + code + " ") == std::string::npos)
            record.lintCodes += (record.lintCodes.empty() ? "" : " ") + code;
        // Keeps the highest severity by its number, the same cast that search applies to --lint
        // for its minimum.
        record.lintSeverity = std::max<int64_t>(record.lintSeverity, static_cast<int64_t>(f.code->severity));
    }
    collection::Fingerprint fingerprint = collection::TakeFingerprint(*module, bytes);
    record.musicHash = std::move(fingerprint.musicHash);
    record.patternHashes = std::move(fingerprint.patternHashes);
    record.sampleHashes = std::move(fingerprint.sampleHashes);
}

}  // namespace

// A file whose name has no form for the plug-in returns with the record untouched; one that the
// check turns down gets only `module` set to false.
void DescribeForIndex(const fs::path& path, const std::string& bytes, collection::FileRecord& record) {
    std::string pluginName;
    if (plat::host::PluginFileName(path, pluginName) == plat::host::NameForm::None) return;
    const CheckResult check = CheckFile(pluginName, cfTypeName | cfInfo | cfTitle);
    record.module = check.rc == rcOK;
    if (!record.module) return;
    record.type = check.typeName;
    record.format = FormatOfType(check.typeName);
    // One code page, chosen from the type name and at most the first 64 bytes, serves the title
    // and all the texts, so it must be known before either is converted. A shorter file just gives
    // fewer bytes.
    const CodePage page = ModuleCharset(check.typeName, bytes.substr(0, 64));
    record.title = ModuleText(TitleText(check), page);
    record.info = check.info;
    AddStructure(bytes, page, record);
}

std::string UtcText(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    // gmtime returns null for a time it cannot represent, and `parts` then stays zeroed. 0 seconds
    // gives "1970-01-01 00:00:00 UTC".
    if (const std::tm* utc = std::gmtime(&t)) parts = *utc;
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

}  // namespace modhost
