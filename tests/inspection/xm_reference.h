// The XM summary exactly as the format's walk describes it, read by read and
// without any bound: the reference that XmSummary's bounded walk is checked
// against.  It makes the same choices for a header cut short (missing fields
// read as 0, the walk starting at 60 + header size) and the same 32-bit
// signed steps.  Only for small files: its work has no limit.
#pragma once

#include <string>

#include "module_file.h"

namespace inspection_test {

void XmReferenceSummary(ModuleFile& file, std::string& general, std::string& detail);

}  // namespace inspection_test
