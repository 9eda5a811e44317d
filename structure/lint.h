// The structural faults of a module, found from its structure and its walk:
// each finding has a stable code, a severity, a place and one sentence.
//
// Severities: an error means the file is damaged (something it names is not
// there); a warning, that it plays, but not as written; info, that something
// is worth knowing (unused parts, a song that never ends).
//
// Places are numbered as trackers show them: orders, patterns and rows from
// 0, channels, samples and instruments from 1.  A field that does not apply
// is -1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "module_structure.h"
#include "song_walk.h"

namespace structure {

enum class Severity : uint8_t { kInfo, kWarning, kError };

// "info", "warning", "error".
const char* SeverityName(Severity severity);
// The severity of that name; false for any other text.
bool ParseSeverity(std::string_view name, Severity& severity);

struct LintCode {
    const char* code;  // stable: scripts may rely on it
    Severity severity;
    const char* meaning;  // one line for --help and the README
};

// Every code, in the order findings are listed.
extern const LintCode kLintCodes[];
extern const size_t kLintCodeCount;

struct Place {
    int64_t offset = -1;  // in the file
    int32_t order = -1;
    int32_t pattern = -1;
    int32_t row = -1;
    int32_t channel = -1;
    int32_t sample = -1;
    int32_t instrument = -1;
};

struct Finding {
    const LintCode* code;
    Place place;
    std::string sentence;
};

// Findings in code order, then by place.
std::vector<Finding> LintModule(const ModuleStructure& module, const SongWalk& walk);

}  // namespace structure
