/*
 * Checks every file under the given roots on several threads and produces a text row for each,
 * plus totals. ScanFiles hands the walk a visit that runs ScanFile, counts the entry in its
 * thread's own tally and appends the row to the batch's text. In path order those texts go
 * straight to the caller's `write`; for other sorts SortedRows collects them and writes once the
 * walk is over. The tallies are merged only after the walk returns, so counting needs no lock.
 */
#include "scan_files.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "host_platform.h"
#include "scan_rows.h"

namespace modhost {

namespace {

namespace fs = std::filesystem;

// Opens the file for playback as a player starts it: the length, and with
// `readOne` one block.
void OpenForPlayback(ScanEntry& entry, const DecoderEntries& decoder, bool readOne) {
    // Means that an open was tried; openRc tells whether it worked, so readers must test both.
    entry.opened = true;
    TDecOpenRec openRec{};
    openRec.FileName = entry.pluginName.c_str();
    entry.openRc = decoder.open(&openRec);
    // A failed open leaves no stream, so there is nothing to read or close.
    if (entry.openRc != rcOK) return;
    entry.lengthMs = openRec.LengthMs;
    if (readOne) {
        std::vector<int16_t> block(1024 * kStreamChannels);
        TDecReadRec readRec{};
        readRec.Handle = openRec.Handle;
        readRec.Buffer = block.data();
        readRec.Frames = 1024;
        // A failing read is only recorded, and the stream is closed below either way.
        entry.readRc = decoder.read(&readRec);
    }
    TDecCloseRec closeRec{openRec.Handle};
    decoder.close(&closeRec);
}

// What one thread counts, on a cache line of its own, so the threads never
// share one.
struct alignas(64) ThreadTally {
    ScanTally tally;
};

// --sort title, type or length: each row goes through the walk's ordered
// texts as its key's length, its key and its text, so the rows arrive in
// path order and a stable sort by key leaves rows of equal keys in it.
void AppendKeyed(std::string& out, const std::string& key, const std::string& row) {
    // Lengths instead of a separator let key and row hold any byte. They are raw size_t values,
    // fit only for Take in the same process: with 8-byte sizes, a key of 3 and a row of 10 take 16
    // + 13 = 29 bytes.
    const size_t sizes[] = {key.size(), row.size()};
    out.append(reinterpret_cast<const char*>(sizes), sizeof sizes);
    out += key;
    out += row;
}

class SortedRows {
public:
    // Expects whole records, as AppendKeyed makes them; a text cut inside a record would break the
    // prefix arithmetic. The walk calls it on one thread, so rows_ needs no lock.
    void Take(std::string_view text) {
        while (text.size() >= sizeof(size_t[2])) {
            size_t sizes[2];
            // Copied out because a record may start at any offset, where a size_t could not be
            // read in place.
            std::memcpy(sizes, text.data(), sizeof sizes);
            text.remove_prefix(sizeof sizes);
            rows_.push_back({std::string(text.substr(0, sizes[0])), std::string(text.substr(sizes[0], sizes[1]))});
            text.remove_prefix(sizes[0] + sizes[1]);
        }
    }

    // Sorted, to `write` in texts of about 64 KiB.
    void Write(const WalkWrite& write) {
        std::stable_sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
        std::string text;
        for (Row& row : rows_) {
            text += row.text;
            // Swapping frees the row's memory at once, which clear() need not do. Write can
            // therefore run only once per set of rows.
            std::string().swap(row.text);
            if (text.size() >= 64 * 1024) {
                write(text);
                text.clear();
            }
        }
        if (!text.empty()) write(text);
    }

private:
    struct Row {
        std::string key;
        std::string text;
    };
    std::vector<Row> rows_;
};

}  // namespace

ScanEntry ScanFile(const fs::path& path, const ScanSettings& settings, const DecoderEntries& decoder) {
    ScanEntry e;
    e.path = path;
    e.shownName = plat::host::PathText(path, e.nameExact);
    e.nameForm = plat::host::PluginFileName(path, e.pluginName);
    e.named = e.nameForm != plat::host::NameForm::None;
    // The check and the engine both take the plug-in name, so without one the entry ends here with
    // its defaults.
    if (!e.named) return e;
    e.check = CheckFile(e.pluginName, cfTypeName | cfInfo | cfTitle);
    // Title and size are taken before the information text is released below.
    if (e.check.rc == rcOK) e.title = ModuleTitle(e.check, e.pluginName);
    e.infoBytes = e.check.info.size();
    std::string().swap(e.check.info);  // only its size is shown
    // With verify even a file the check refused is opened, so the two answers can be compared; the
    // engine's length alone is asked only for files that passed.
    if (settings.verify || (settings.engineLength && e.check.rc == rcOK)) OpenForPlayback(e, decoder, settings.verify);
    if ((settings.length || settings.verify) && e.check.rc == rcOK) e.song = ReadSongFacts(path, e.pluginName);
    return e;
}

// Go by the result, not by `ms`, which may be set even when false is returned.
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
    // Signed, so that a longer engine length gives a negative number instead of wrapping. A
    // difference of exactly 1000 ms still agrees; 1001 does not.
    const int64_t difference = e.song.lengthMs - static_cast<int64_t>(e.lengthMs);
    return difference > 1000 || difference < -1000;
}

void ScanTally::Count(const ScanEntry& e, const ScanSettings& settings) {
    ++files;
    if (!e.named) {
        ++unnamed;
        unnamedFiles.push_back(e.shownName);
    }
    if (e.nameForm == plat::host::NameForm::ShortName) ++shortNamed;
    // Each file lands in exactly one of the two, so the byType counts and `refused` add up to
    // `files`.
    Recognised(e) ? ++byType[e.check.typeName] : ++refused;
    if (Disagrees(e, settings)) ++disagreements;
    if (settings.verify && LengthsDisagree(e)) ++lengthDisagreements;
}

void ScanTally::Add(const ScanTally& other) {
    files += other.files;
    for (const auto& [type, count] : other.byType) byType[type] += count;
    refused += other.refused;
    unnamed += other.unnamed;
    shortNamed += other.shortNamed;
    disagreements += other.disagreements;
    lengthDisagreements += other.lengthDisagreements;
    unnamedFiles.insert(unnamedFiles.end(), other.unnamedFiles.begin(), other.unnamedFiles.end());
}

unsigned ScanThreads(const ScanSettings& settings) {
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of one.
    return settings.threads > 0 ? settings.threads : std::max(1u, std::thread::hardware_concurrency());
}

ScanReport ScanFiles(const std::vector<fs::path>& roots, const ScanSettings& settings, const DecoderEntries& decoder,
                     std::atomic<size_t>& done, const std::function<bool()>& stop, const WalkWrite& write) {
    using Clock = std::chrono::steady_clock;
    ScanReport report;
    report.threads = ScanThreads(settings);
    // One slot per walk thread, indexed by the `thread` a visit receives, so its size must match
    // the count passed to the walk.
    std::vector<ThreadTally> tallies(report.threads);
    const bool sorted = settings.sort != ScanSort::Path;
    SortedRows rows;
    const Clock::time_point start = Clock::now();
    report.problems = WalkInPathOrder(
        roots, report.threads,
        [&](const fs::path& file, unsigned thread, std::string& out) {
            // The walk's threads live for this walk only, and a check
            // opens and closes its files within the call.
            thread_local const bool ownFiles = (plat::host::UseOwnFileTable(), true);
            (void)ownFiles;
            const ScanEntry e = ScanFile(file, settings, decoder);
            tallies[thread].tally.Count(e, settings);
            const std::string row = ScanRow(e, settings);
            if (!sorted)
                out += row;
            else if (!row.empty())
                AppendKeyed(out, SortKey(e, settings), row);
            // Atomic because all the walk's threads add to it; it continues from the caller's
            // value and is not reset here.
            ++done;
        },
        sorted ? WalkWrite([&rows](std::string_view text) { rows.Take(text); }) : write, stop);
    // Nothing reaches `write` before this point when sorting. After an early stop, the rows
    // collected so far are still sorted and written.
    if (sorted) rows.Write(write);
    report.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const ThreadTally& t : tallies) report.tally.Add(t.tally);
    // Which thread met which file varies between runs; sorting makes the list the same each time.
    std::sort(report.tally.unnamedFiles.begin(), report.tally.unnamedFiles.end());
    return report;
}

}  // namespace modhost
