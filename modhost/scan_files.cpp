#include "scan_files.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>

#include "host_platform.h"

namespace modhost {

namespace {

namespace fs = std::filesystem;

// Opens the file for playback as a player starts it: the length, and with
// `readOne` one block.
void OpenForPlayback(ScanEntry& entry, const DecoderEntries& decoder, bool readOne) {
    entry.opened = true;
    TDecOpenRec openRec{};
    openRec.FileName = entry.pluginName.c_str();
    entry.openRc = decoder.open(&openRec);
    if (entry.openRc != rcOK) return;
    entry.lengthMs = openRec.LengthMs;
    if (readOne) {
        std::vector<int16_t> block(1024 * kStreamChannels);
        TDecReadRec readRec{};
        readRec.Handle = openRec.Handle;
        readRec.Buffer = block.data();
        readRec.Frames = 1024;
        entry.readRc = decoder.read(&readRec);
    }
    TDecCloseRec closeRec{openRec.Handle};
    decoder.close(&closeRec);
}

ScanEntry ScanFile(const fs::path& path, const ScanSettings& settings, const DecoderEntries& decoder) {
    ScanEntry e;
    e.path = path;
    e.shownName = plat::host::PathText(path, e.nameExact);
    e.nameForm = plat::host::PluginFileName(path, e.pluginName);
    e.named = e.nameForm != plat::host::NameForm::None;
    if (!e.named) return e;
    e.check = CheckFile(e.pluginName, cfTypeName | cfInfo | cfTitle);
    if (e.check.rc == rcOK) {
        const CodePage page = ModuleCharset(e.check.typeName, FileHeader(e.pluginName));
        e.title = ModuleText(TitleText(e.check), page);
    }
    e.infoBytes = e.check.info.size();
    e.check.info = std::string();
    if (settings.verify || (settings.engineLength && e.check.rc == rcOK)) OpenForPlayback(e, decoder, settings.verify);
    if ((settings.length || settings.verify) && e.check.rc == rcOK) e.song = ReadSongFacts(path, e.pluginName);
    return e;
}

}  // namespace

unsigned ScanThreads(const ScanSettings& settings) {
    return settings.threads > 0 ? settings.threads : std::max(1u, std::thread::hardware_concurrency());
}

ScanResult ScanFiles(const std::vector<fs::path>& roots, const ScanSettings& settings, const DecoderEntries& decoder,
                     std::atomic<size_t>& done, const std::function<bool()>& stop) {
    using Clock = std::chrono::steady_clock;
    const unsigned threads = ScanThreads(settings);
    // One list a thread (no lock per file), each on a cache line of its own.
    struct alignas(64) ThreadEntries {
        std::vector<ScanEntry> list;
    };
    std::vector<ThreadEntries> found(threads);
    ScanResult result;
    const Clock::time_point start = Clock::now();
    result.problems = WalkInParallel(
        roots, threads,
        [&](const fs::path& file, unsigned thread) {
            found[thread].list.push_back(ScanFile(file, settings, decoder));
            ++done;
        },
        stop);
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (ThreadEntries& t : found) std::move(t.list.begin(), t.list.end(), std::back_inserter(result.entries));
    std::sort(result.entries.begin(), result.entries.end(),
              [](const ScanEntry& a, const ScanEntry& b) { return a.path < b.path; });
    return result;
}

}  // namespace modhost
