// What modhost tells of a song without the engine: its playing time, how it
// ends and its subsongs, from the structure reader's walk (structure/).
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "module_structure.h"

namespace modhost {

struct SubsongFacts {
    uint16_t firstOrder = 0;
    int64_t lengthMs = 0;
};

struct SongFacts {
    bool read = false;            // the file is a module the reader took
    int64_t lengthMs = 0;         // the first subsong's
    std::string ending;           // how it ends, in words
    const char* endingCode = "";  // the same for scripts: "loops", "end-marker", ...
    std::vector<SubsongFacts> subsongs;
};

// The structure of the module at path, opened through the platform layer
// by platformName (the name the plug-in would be given); nothing when the
// file cannot be read or is no module the reader takes.
std::optional<structure::ModuleStructure> ReadStructureOf(const std::filesystem::path& path,
                                                          const std::string& platformName, structure::CellsKept kept);

// The song of the file at path, opened as ReadStructureOf opens it.
SongFacts ReadSongFacts(const std::filesystem::path& path, const std::string& platformName);

// "Ending: ..." and "Subsongs: ..." lines of the human views.
std::string SongFactsLines(const SongFacts& song);

// song_length_ms, song_end, song_end_text, subsongs: [{first_order, length_ms}].
void AddSongFacts(const SongFacts& song, nlohmann::ordered_json& json);

}  // namespace modhost
