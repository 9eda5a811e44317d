/*
 * Reads a module's structure, walks its song and reports the outcome as lines for people or as
 * JSON keys. ReadSongFacts gets the structure from ReadStructureOf and copies what the walk finds
 * into a SongFacts, whose read flag stays false when there was no structure. Of the two writers
 * only AddSongFacts looks at that flag.
 */
#include "song_facts.h"

#include <system_error>

#include "host.h"
#include "module_file.h"
#include "module_structure.h"
#include "song_walk.h"

namespace modhost {

namespace {

const char* EndingCode(structure::SongEnd end) {
    switch (end) {
        case structure::SongEnd::kLoops:
            return "loops";
        case structure::SongEnd::kEndMarker:
            return "end-marker";
        case structure::SongEnd::kMissingPattern:
            return "missing-pattern";
        case structure::SongEnd::kEndOfOrders:
            return "end-of-orders";
        case structure::SongEnd::kWalkLimit:
            return "walk-limit";
    }
    // Reached only by a value outside the enumerators; with no default case, compilers can warn
    // when a new ending is not handled.
    return "";
}

}  // namespace

std::optional<structure::ModuleStructure> ReadStructureOf(const std::filesystem::path& path,
                                                          const std::string& platformName, structure::CellsKept kept) {
    std::error_code error;
    // The overload with an error code makes a missing file an empty result instead of an
    // exception. The size comes from path and the bytes from platformName, so both must name the
    // same file.
    const auto size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    PlatformFile file(platformName.c_str());
    if (!file.IsOpen()) return std::nullopt;
    return structure::ReadModuleStructure(file, static_cast<int64_t>(size), kept);
}

SongFacts ReadSongFacts(const std::filesystem::path& path, const std::string& platformName) {
    SongFacts facts;
    const auto module = ReadStructureOf(path, platformName, structure::CellsKept::kTiming);
    if (!module) return facts;
    const structure::SongWalk walk = structure::WalkSong(*module);
    facts.read = true;
    // Relies on the walk giving at least one subsong, as front() on an empty vector is undefined.
    const structure::Subsong& first = walk.subsongs.front();
    facts.lengthMs = first.Milliseconds();
    facts.ending = structure::SongEndText(first);
    facts.endingCode = EndingCode(first.end);
    for (const structure::Subsong& song : walk.subsongs)
        facts.subsongs.push_back({song.firstOrder, song.Milliseconds()});
    return facts;
}

std::string SongFactsLines(const SongFacts& song) {
    std::string lines = "Ending: " + song.ending + "\n";
    lines += "Subsongs: " + std::to_string(song.subsongs.size());
    // A single subsong gives just "Subsongs: 1"; with more, each one's first order and playing
    // time follow in brackets.
    if (song.subsongs.size() > 1) {
        lines += " (";
        for (size_t s = 0; s < song.subsongs.size(); ++s)
            lines += (s ? ", " : "") + std::string("order ") + std::to_string(song.subsongs[s].firstOrder) + ": " +
                     DurationText(static_cast<uint64_t>(song.subsongs[s].lengthMs));
        lines += ")";
    }
    return lines + "\n";
}

void AddSongFacts(const SongFacts& song, nlohmann::ordered_json& json) {
    if (!song.read) return;
    // Kept apart from the scan's length_ms, which can be the engine's time.
    json["song_length_ms"] = song.lengthMs;
    json["song_end"] = song.endingCode;
    json["song_end_text"] = song.ending;
    // Made an array explicitly, so that an empty list is written as [] and not null.
    nlohmann::ordered_json subsongs = nlohmann::ordered_json::array();
    for (const SubsongFacts& s : song.subsongs)
        subsongs.push_back({{"first_order", s.firstOrder}, {"length_ms", s.lengthMs}});
    json["subsongs"] = subsongs;
}

}  // namespace modhost
