// What tells one piece of music from another whatever file it is in: the
// song as played (the order list without its markers, and in each pattern
// it plays the notes and instruments of every cell; effects differ between
// formats and are left out) and each sample's PCM in one canonical form
// (sample_pcm.h: signed, deltas and compression undone).  A MOD converted
// to XM with its samples kept has the same fingerprint as the MOD.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "module_structure.h"

namespace collection {

struct Fingerprint {
    std::string musicHash;                   // the song and its samples
    std::vector<std::string> patternHashes;  // each pattern the song plays, once, in order of first play
    std::vector<std::string> sampleHashes;   // each sample with data, by number
};

Fingerprint TakeFingerprint(const structure::ModuleStructure& module, std::string_view file);

}  // namespace collection
