// The identity of a file's bytes: XXH3's 128-bit hash (Debian's libxxhash),
// as 32 hexadecimal digits.  Two files with the same hash are taken as the
// same bytes (for a rename, or a byte-equal copy).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace collection {

// Empty when the file cannot be read whole.
std::string FileContentHash(const std::filesystem::path& path);
std::string BytesHash(std::string_view bytes);

}  // namespace collection
