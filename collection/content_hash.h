// The identity of a file's bytes (and of a sample's or a pattern's): XXH3's 128-bit hash (Debian's libxxhash),
// as 32 hexadecimal digits.  Two files with the same hash are taken as the
// same bytes (for a rename, or a byte-equal copy).
#pragma once

#include <string>
#include <string_view>

namespace collection {

std::string BytesHash(std::string_view bytes);

}  // namespace collection
