// The demo tune, "Harbour Lights": instruments, patterns and order list.
#pragma once

#include "it_file.h"

namespace compose {

ItModule DemoSong();

// "C-5" -> 60, "A#4" -> 58; C-0 is 0.  -1 for anything else.
int NoteNumber(const char* text);

}  // namespace compose
