/*
 * Looks up a text by its id through the platform, passing along the English wording from a fixed
 * table.
 */
#include "local_texts.h"

#include "platform.h"

namespace {

struct TextEntry {
    LocalText id;
    const char* english;
};

// Resource ids are the enum values; module.rc uses the same numbers.
constexpr TextEntry kTexts[] = {
    {LocalText::GeneralInfo, "General Info"},
    {LocalText::Samples, "Samples"},
    {LocalText::Instruments, "Instruments"},
    {LocalText::UnexpectedEof, "Unexpected EOF"},
};

const char* EnglishText(LocalText id) {
    for (const TextEntry& entry : kTexts)
        if (entry.id == id) return entry.english;
    // Reached only by an id without a row in kTexts.
    return "";
}

}  // namespace

std::string LocalizedText(LocalText id) {
    // Initialized once, on the first call, even when several threads arrive together.
    static const plat::LibraryHandle self = plat::OwnLibrary();
    char buffer[256];
    size_t n = plat::LocalizedString(self, static_cast<unsigned>(id), "module", EnglishText(id), buffer, sizeof buffer);
    return std::string(buffer, n);
}
