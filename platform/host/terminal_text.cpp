/*
 * Rewrites text so that a terminal displays its control characters instead of obeying them.
 * ShownText copies runs of printable ASCII whole and decodes the rest one code point at a time,
 * then keeps, replaces or spells out each. Emphasized has to run on its result, because the ESC
 * bytes it adds would otherwise be spelled out as "\x1B".
 */
#include "terminal_text.h"

#include <cstdint>
#include <cstdio>

#include "host_platform.h"
#include "utf8_text.h"

namespace plat::host {

namespace {

bool IsControl(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// Formatting characters a terminal shows as a line break or that reverse
// the order of the characters around them.
bool IsLayoutControl(uint32_t cp) {
    return cp == 0x2028 || cp == 0x2029 || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

std::string StandIn(uint32_t cp) {
    char text[16];  // sized for any unsigned, as -Wformat-truncation checks
    if (cp <= 0xFF)
        std::snprintf(text, sizeof text, "\\x%02X", static_cast<unsigned>(cp));
    else
        std::snprintf(text, sizeof text, "\\u%04X", static_cast<unsigned>(cp));
    return text;
}

}  // namespace

std::string ShownText(std::string_view text, TextShape shape) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        // Printable ASCII, most of any text, is copied a run at a time.
        size_t plain = 0;
        while (plain < text.size() && text[plain] >= 0x20 && text[plain] < 0x7F) ++plain;
        out.append(text.data(), plain);
        text.remove_prefix(plain);
        if (text.empty()) break;
        const CodePointAt at = DecodeUtf8At(text);
        const uint32_t cp = at.codePoint;
        if (!at.valid)
            out += kReplacementCharacter;
        else if (cp == '\n' && shape == TextShape::Lines)
            out += '\n';
        else if (IsControl(cp) || IsLayoutControl(cp))
            out += StandIn(cp);
        else
            out.append(text.data(), at.length);
        // The length is at least 1 for text that is not empty, even at an invalid byte, so the
        // loop always advances.
        text.remove_prefix(at.length);
    }
    return out;
}

std::string Emphasized(std::string_view shown) {
    constexpr std::string_view kStart = kEmphasisStart, kEnd = kEmphasisEnd;
    std::string out;
    out.reserve(shown.size());
    while (!shown.empty()) {
        // substr stops at the end of the text, so a tail shorter than the mark simply compares
        // unequal.
        if (shown.substr(0, kStart.size()) == kStart) {
            out += "\033[1m";
            shown.remove_prefix(kStart.size());
        } else if (shown.substr(0, kEnd.size()) == kEnd) {
            out += "\033[0m";
            shown.remove_prefix(kEnd.size());
        } else {
            out += shown[0];
            shown.remove_prefix(1);
        }
    }
    return out;
}

std::string ShownPath(const std::filesystem::path& path) {
    bool exact = true;
    return ShownText(PathText(path, exact), TextShape::Line);
}

}  // namespace plat::host
