// The hostile module files of tests/regressions/hostile, as they were first
// built: counts at their extremes, sizes that step backwards or past 2^31,
// stored positions that wrap, names of control bytes, colliding signatures,
// files of a few bytes and files cut at record boundaries.  The committed
// files are the regression tests; this only says how each one was made, and
// writes them again with write_hostile_files.
#pragma once

#include <string>
#include <vector>

#include "fixtures.h"

namespace hostile {

struct NamedFile {
    std::string name;  // file name in tests/regressions/hostile
    fixtures::Bytes bytes;
};

std::vector<NamedFile> HostileFiles();

// 22 (or any width of) name bytes without a 0 byte, cycling through the
// control bytes that look like line ends and marks: 0x01, 0x02, 0x0A, 0x0D,
// 0xFF.
std::string ControlName(size_t width);

// The 26-character title "ABC...Z", the IT title field filled whole.
inline const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

}  // namespace hostile
