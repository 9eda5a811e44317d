// The plug-in's four localizable texts.  English defaults; a translation
// comes from the string resources on Windows (module.rc) and from the gettext
// catalog of the domain "module" on POSIX (po/), always single-byte.
#pragma once

#include <string>

enum class LocalText : unsigned {
    GeneralInfo = 1,
    Samples = 2,
    Instruments = 3,
    UnexpectedEof = 4,
};

// The current text in the user's language.
std::string LocalizedText(LocalText id);
