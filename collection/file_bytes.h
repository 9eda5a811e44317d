// A whole file in memory: modules are small (a few MiB at most), and the
// structure reader, the sample decoder and the hashes all read the same
// bytes.
#pragma once

#include <filesystem>
#include <string>

namespace collection {

// The whole file into `bytes`; false when it cannot be read.
bool ReadWholeFile(const std::filesystem::path& path, std::string& bytes);

}  // namespace collection
