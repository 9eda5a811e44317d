// The song message a module carries, where its format has one: IT's
// message (the header's special flag bit 0, its length at 0x36 and offset
// at 0x38), lines ended by CR.  MOD, S3M and XM have none.
#pragma once

#include <string>
#include <string_view>

#include "module_structure.h"

namespace collection {

// The message's bytes as stored, each CR turned into a line feed; empty
// when there is none.
std::string SongMessage(const structure::ModuleStructure& module, std::string_view file);

}  // namespace collection
