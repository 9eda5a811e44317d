// The MOD, S3M and IT summaries exactly as the formats' walks describe them,
// read by read and without any bound, on plain strings: the references that
// the summaries' bounded walks are checked against.  They make the same
// choices for a file cut short inside its header (missing fields read as 0)
// and for a song message cut by the end of the file (the bytes read, up to
// the first 0 byte).  Only for test images: their work has no limit.
#pragma once

#include <string>

#include "module_file.h"

namespace inspection_test {

// The information text as the full walk gives it: general text, LF, detail
// text.
std::string ModReferenceText(ModuleFile& file);
std::string S3mReferenceText(ModuleFile& file);
std::string ItReferenceText(ModuleFile& file);

// What the host's Info field shows of a text: all of it when it fits in the
// field's 4095 visible bytes, else its longest run of whole lines that does.
std::string AsTheHostSeesIt(const std::string& text);

}  // namespace inspection_test
