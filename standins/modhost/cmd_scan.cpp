// modhost scan DIR... [--json] [--verify]: checks every regular file under
// the folders as a player's library scan does, on all cores (the file check
// shares no state), then prints a summary.  --verify also opens each file for
// playback and reads one block, and reports where the file check and the
// engine disagree.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "check_view.h"
#include "host.h"

namespace modhost {

namespace {

namespace fs = std::filesystem;

struct ScanEntry {
    std::string path;
    CheckResult check;
    bool verified = false;
    TStatus openRc = rcNoLibrary;
    TStatus readRc = rcNoLibrary;
};

// Regular files only; the status test never opens a file, so FIFOs and
// devices are skipped without blocking.  Folder links are not followed.
std::vector<std::string> RegularFiles(const Args& folders) {
    std::vector<std::string> files;
    for (const std::string& folder : folders) {
        std::error_code ec;
        if (fs::is_regular_file(folder, ec)) {
            files.push_back(folder);
            continue;
        }
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code statusError;
            if (it->is_regular_file(statusError)) files.push_back(it->path().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Plays the file as a player would start it: open, one block, close.
void VerifyPlayback(ScanEntry& entry) {
    TEntryPoint open = Plugin().entry("decOpen");
    TEntryPoint read = Plugin().entry("decRead");
    TEntryPoint close = Plugin().entry("decClose");
    if (open == nullptr || read == nullptr || close == nullptr) return;
    entry.verified = true;
    TDecOpenRec openRec{};
    openRec.FileName = entry.path.c_str();
    entry.openRc = open(&openRec);
    if (entry.openRc != rcOK) return;
    std::vector<int16_t> block(1024 * 2);
    TDecReadRec readRec{};
    readRec.Handle = openRec.Handle;
    readRec.Buffer = block.data();
    readRec.Frames = 1024;
    entry.readRc = read(&readRec);
    TDecCloseRec closeRec{openRec.Handle};
    close(&closeRec);
}

bool Recognised(const ScanEntry& e) { return e.check.rc == rcOK; }
bool Playable(const ScanEntry& e) { return e.openRc == rcOK && (e.readRc == rcOK || e.readRc == rcEndOfStream); }

std::string EntryJson(const ScanEntry& e) {
    std::string out = "{\"file\":\"" + JsonBytes(e.path) + "\",\"rc\":" + std::to_string(e.check.rc);
    if (Recognised(e)) {
        out += ",\"typename\":\"" + JsonBytes(e.check.typeName) + "\",\"title\":\"" + JsonBytes(e.check.title) +
               "\",\"infobytes\":" + std::to_string(e.check.info.size());
    }
    if (e.verified) out += ",\"decOpen\":" + std::to_string(e.openRc) + ",\"decRead\":" + std::to_string(e.readRc);
    return out + "}";
}

void PrintTableRow(const ScanEntry& e) {
    std::string title = e.check.title.size() > 6 ? e.check.title.substr(6) : "";
    std::printf("%-4d %-28s %-30s %s\n", e.check.rc, Recognised(e) ? e.check.typeName.c_str() : "-",
                ToTerminal(title, ModuleCharset(e.check.typeName)).c_str(), e.path.c_str());
}

}  // namespace

int ScanCommand(Args args) {
    const bool json = TakeFlag(args, "--json");
    const bool verify = TakeFlag(args, "--verify");
    if (args.empty()) {
        std::fprintf(stderr, "usage: modhost scan DIR... [--json] [--verify]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> files = RegularFiles(args);
    std::vector<ScanEntry> entries(files.size());
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i = next++; i < entries.size(); i = next++) {
            entries[i].path = files[i];
            entries[i].check = CheckFile(files[i], cfTypeName | cfInfo | cfTitle);
            if (verify) VerifyPlayback(entries[i]);
        }
    };
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
    for (std::thread& t : pool) t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (!json) std::printf("%-4s %-28s %-30s %s\n", "rc", "type", "title", "file");
    std::map<std::string, size_t> byType;
    size_t refused = 0, disagreements = 0;
    for (const ScanEntry& e : entries) {
        if (json)
            std::printf("%s\n", EntryJson(e).c_str());
        else
            PrintTableRow(e);
        Recognised(e) ? ++byType[e.check.typeName] : ++refused;
    }
    if (verify) {
        for (const ScanEntry& e : entries) {
            if (!e.verified || Recognised(e) == Playable(e)) continue;
            ++disagreements;
            std::printf("disagree: %s: %s\n", e.path.c_str(),
                        Recognised(e) ? "recognised but not playable" : "playable but refused by the file check");
        }
    }
    std::printf("files seen: %zu\n", entries.size());
    for (const auto& [type, count] : byType) std::printf("  %s: %zu\n", type.c_str(), count);
    std::printf("refused: %zu\n", refused);
    if (verify) std::printf("disagreements: %zu\n", disagreements);
    std::printf("files per second: %.0f (%zu files in %.3f s, %u threads)\n",
                seconds > 0 ? static_cast<double>(entries.size()) / seconds : 0.0, entries.size(), seconds, threads);
    return 0;
}

}  // namespace modhost
