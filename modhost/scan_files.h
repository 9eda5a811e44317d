// The heart of modhost scan: every regular file under some folders checked
// as a player's library scan checks it, walking and checking on all threads
// at once (the file check shares no state).  The command and the scan
// benchmark both run it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "check_view.h"
#include "host_platform.h"
#include "parallel_walk.h"
#include "render_stream.h"
#include "song_facts.h"

namespace modhost {

struct ScanSettings {
    bool verify = false;        // open each file for playback and read one block
    bool length = false;        // each module's playing time, ending and subsongs, from the song's walk
    bool engineLength = false;  // the playing time from the engine instead (opens each module for playback)
    unsigned threads = 0;       // 0: one a core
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
    CheckResult check;  // without its info text: a large scan keeps none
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

struct ScanResult {
    std::vector<ScanEntry> entries;  // sorted by path
    std::vector<WalkProblem> problems;
    double seconds = 0;  // the walk and the checks, not the sort
};

// Scans `roots` on settings.threads threads; `done` counts the files as
// they are checked (for a progress line), `stop` is asked between batches.
// `decoder` is used only with verify or engineLength.
ScanResult ScanFiles(const std::vector<std::filesystem::path>& roots, const ScanSettings& settings,
                     const DecoderEntries& decoder, std::atomic<size_t>& done, const std::function<bool()>& stop);

}  // namespace modhost
