// The heart of modhost scan: every regular file under some folders checked
// as a player's library scan checks it, walking, checking and formatting
// each file's row on all threads at once (the file check shares no state),
// the rows written in path order as they are done.  The command and the
// scan benchmark both run it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "check_view.h"
#include "host_platform.h"
#include "parallel_walk.h"
#include "render_stream.h"
#include "song_facts.h"

namespace modhost {

// The order of the rows.  Path is the walk's own and costs nothing; the
// others hold every row until the walk ends, then sort (ties by path).
enum class ScanSort { Path, Title, Type, Length };

struct ScanSettings {
    bool verify = false;        // open each file for playback and read one block
    bool length = false;        // each module's playing time, ending and subsongs, from the song's walk
    bool engineLength = false;  // the playing time from the engine instead (opens each module for playback)
    unsigned threads = 0;       // 0: one a core
    // What is written: JSON lines or the table, which rows, in which order.
    bool json = false;
    bool quiet = false;              // the summary only
    bool modulesOnly = false;        // rows of recognised modules only
    bool refusedOnly = false;        // rows of the files the check refused only
    std::vector<std::string> types;  // "mod", "s3m", "xm", "it": rows of these formats only
    ScanSort sort = ScanSort::Path;
    // Table rows as the bytes of the terminal's charset (EncodeText), made
    // on the threads that check; false leaves them UTF-8 (a Windows
    // console, converted when written).
    bool encodeRows = false;
};

// settings.threads, with 0 taken as the number of cores.
unsigned ScanThreads(const ScanSettings& settings);

struct ScanEntry {
    std::filesystem::path path;
    std::string shownName;  // UTF-8
    bool nameExact = true;
    std::string pluginName;  // what the plug-in was given
    plat::host::NameForm nameForm = plat::host::NameForm::Path;
    bool named = true;  // false: the file has no name the plug-in can take
    CheckResult check;  // without its info text: only its size is shown
    std::string title;  // UTF-8
    size_t infoBytes = 0;
    bool opened = false;
    TStatus openRc = rcNoLibrary;
    TStatus readRc = rcNoLibrary;
    uint32_t lengthMs = 0;  // the engine's, when opened
    SongFacts song;         // with length or verify
};

inline bool Recognised(const ScanEntry& e) { return e.named && e.check.rc == rcOK; }
inline bool Playable(const ScanEntry& e) { return e.openRc == rcOK && (e.readRc == rcOK || e.readRc == rcEndOfStream); }
// --verify: the file check and the engine disagree on the file.
inline bool Disagrees(const ScanEntry& e, const ScanSettings& s) {
    return s.verify && e.named && Recognised(e) != Playable(e);
}

// The playing time shown, in `ms`: the song walk's, or with engineLength
// the engine's; false when there is none (or no --length).
bool LengthShown(const ScanEntry& e, const ScanSettings& settings, uint32_t& ms);
// --verify: the song's walk and the engine differ in playing time by more
// than a second (the engine gives whole seconds).
bool LengthsDisagree(const ScanEntry& e);

// Checks one file (and opens it for playback, and walks its song, when the
// settings ask).
ScanEntry ScanFile(const std::filesystem::path& path, const ScanSettings& settings, const DecoderEntries& decoder);

// The summary's counts, kept by each thread for the files it checked and
// added up at the end.
struct ScanTally {
    size_t files = 0;
    std::map<std::string, size_t> byType;  // the plug-in's type names
    size_t refused = 0, unnamed = 0, shortNamed = 0, disagreements = 0, lengthDisagreements = 0;
    std::vector<std::string> unnamedFiles;  // UTF-8, for the warnings

    void Count(const ScanEntry& e, const ScanSettings& settings);
    void Add(const ScanTally& other);
};

struct ScanReport {
    ScanTally tally;
    std::vector<WalkProblem> problems;  // folders that could not be read, in path order
    double seconds = 0;                 // the walk, the checks and the rows written
    unsigned threads = 0;
};

// Scans `roots` on ScanThreads(settings) threads and hands `write` the text
// of the rows (table rows, or JSON lines, as ScanRow makes them) in the
// order settings.sort asks, on the calling thread; the table's head and the
// summary are the caller's.  `done` counts the files as they are checked
// (for a progress line), `stop` is asked between batches.  `decoder` is
// used only with verify or engineLength.  An exception in any thread (out of
// memory) ends the scan once every thread has ended, and is thrown here.
ScanReport ScanFiles(const std::vector<std::filesystem::path>& roots, const ScanSettings& settings,
                     const DecoderEntries& decoder, std::atomic<size_t>& done, const std::function<bool()>& stop,
                     const WalkWrite& write);

}  // namespace modhost
