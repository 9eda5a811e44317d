#include "scan_files.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>

#include "host_platform.h"
#include "scan_rows.h"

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

// A row held for --sort title, type or length.
struct SortedRow {
    std::string key;
    fs::path path;
    std::string text;
};

// What one thread keeps: its counts and, when sorting, its rows.  Each on
// a cache line of its own, so the threads never share one.
struct alignas(64) ThreadResults {
    ScanTally tally;
    std::vector<SortedRow> rows;
};

// Every thread's rows, sorted, to `write` in texts of about 64 KiB.
void WriteSorted(std::vector<ThreadResults>& results, const WalkWrite& write) {
    std::vector<SortedRow> rows;
    for (ThreadResults& t : results) {
        std::move(t.rows.begin(), t.rows.end(), std::back_inserter(rows));
        std::vector<SortedRow>().swap(t.rows);
    }
    std::sort(rows.begin(), rows.end(),
              [](const SortedRow& a, const SortedRow& b) { return a.key != b.key ? a.key < b.key : a.path < b.path; });
    std::string text;
    for (SortedRow& row : rows) {
        text += row.text;
        std::string().swap(row.text);
        if (text.size() >= 64 * 1024) {
            write(text);
            text.clear();
        }
    }
    if (!text.empty()) write(text);
}

}  // namespace

ScanEntry ScanFile(const fs::path& path, const ScanSettings& settings, const DecoderEntries& decoder) {
    ScanEntry e;
    e.path = path;
    e.shownName = plat::host::PathText(path, e.nameExact);
    e.nameForm = plat::host::PluginFileName(path, e.pluginName);
    e.named = e.nameForm != plat::host::NameForm::None;
    if (!e.named) return e;
    e.check = CheckFile(e.pluginName, cfTypeName | cfInfo | cfTitle);
    if (e.check.rc == rcOK) {
        e.title = ModuleText(TitleText(e.check), FileCharset(e.check.typeName, e.pluginName));
    }
    e.infoBytes = e.check.info.size();
    std::string().swap(e.check.info);  // only its size is shown
    if (settings.verify || (settings.length && e.check.rc == rcOK)) OpenForPlayback(e, decoder, settings.verify);
    return e;
}

void ScanTally::Count(const ScanEntry& e, const ScanSettings& settings) {
    ++files;
    if (!e.named) {
        ++unnamed;
        unnamedFiles.push_back(e.shownName);
    }
    if (e.nameForm == plat::host::NameForm::ShortName) ++shortNamed;
    Recognised(e) ? ++byType[e.check.typeName] : ++refused;
    if (Disagrees(e, settings)) ++disagreements;
}

void ScanTally::Add(const ScanTally& other) {
    files += other.files;
    for (const auto& [type, count] : other.byType) byType[type] += count;
    refused += other.refused;
    unnamed += other.unnamed;
    shortNamed += other.shortNamed;
    disagreements += other.disagreements;
    unnamedFiles.insert(unnamedFiles.end(), other.unnamedFiles.begin(), other.unnamedFiles.end());
}

unsigned ScanThreads(const ScanSettings& settings) {
    return settings.threads > 0 ? settings.threads : std::max(1u, std::thread::hardware_concurrency());
}

ScanReport ScanFiles(const std::vector<fs::path>& roots, const ScanSettings& settings, const DecoderEntries& decoder,
                     std::atomic<size_t>& done, const std::function<bool()>& stop, const WalkWrite& write) {
    using Clock = std::chrono::steady_clock;
    ScanReport report;
    report.threads = ScanThreads(settings);
    std::vector<ThreadResults> results(report.threads);
    const bool sorted = settings.sort != ScanSort::Path;
    const Clock::time_point start = Clock::now();
    report.problems = WalkInPathOrder(
        roots, report.threads,
        [&](const fs::path& file, unsigned thread, std::string& out) {
            const ScanEntry e = ScanFile(file, settings, decoder);
            ThreadResults& mine = results[thread];
            mine.tally.Count(e, settings);
            std::string row = ScanRow(e, settings);
            if (!sorted)
                out += row;
            else if (!row.empty())
                mine.rows.push_back({SortKey(e, settings.sort), e.path, std::move(row)});
            ++done;
        },
        sorted ? WalkWrite([](std::string_view) {}) : write, stop);
    if (sorted) WriteSorted(results, write);
    report.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const ThreadResults& t : results) report.tally.Add(t.tally);
    std::sort(report.tally.unnamedFiles.begin(), report.tally.unnamedFiles.end());
    return report;
}

}  // namespace modhost
