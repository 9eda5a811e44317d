// Groups of stored modules that are one another's duplicates, each with
// what makes them so and what still tells them apart:
//   same file   byte-equal: the same hash of the whole file;
//   same music  the same fingerprint (fingerprint.h): the song as played
//               and every sample's PCM, whatever the title, the format or
//               the effects; a group whose members are all one file is
//               left to the same-file group;
//   similar     not the same music, but at least `share` of the patterns
//               the smaller song plays, or of the samples the smaller one
//               holds, are in the other too.  A pattern or sample found in
//               more than kCommonPartLimit modules (silence, a stock drum)
//               is left out of the count.
#pragma once

#include <string>
#include <vector>

#include "catalog.h"

namespace collection {

enum class DuplicateKind { SameFile, SameMusic, Similar };
const char* DuplicateKindName(DuplicateKind kind);  // "same file", "same music", "similar"

constexpr size_t kCommonPartLimit = 32;

struct DuplicateGroup {
    DuplicateKind kind = DuplicateKind::SameFile;
    std::vector<StoredModule> members;  // by path
    std::vector<std::string> equal;     // what is the same, for people: "song: 3 patterns", ...
    std::vector<std::string> differs;   // "title: A | B", "format: MOD | XM", ...
};

struct DuplicateSettings {
    double share = 0.5;
    std::vector<std::string> folders;  // the system's bytes; empty: every stored module
};

std::vector<DuplicateGroup> FindDuplicates(const std::vector<StoredModule>& modules, const DuplicateSettings& settings);

}  // namespace collection
