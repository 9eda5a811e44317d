// UTF-8 decoding by the rules of RFC 3629 (no overlong forms, no
// surrogates, nothing past U+10FFFF): the one reader of UTF-8 for the host
// platform on both targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plat::host {

inline constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";  // U+FFFD

// The code point at the start of `text` and the bytes it takes; a byte that
// begins no valid sequence decodes as U+FFFD and takes 1 byte.
struct CodePointAt {
    uint32_t codePoint;
    size_t length;
    bool valid;
};

inline CodePointAt DecodeUtf8At(std::string_view text) {
    const CodePointAt invalid{0xFFFD, 1, false};
    if (text.empty()) return {0, 0, false};
    const auto byte = [&text](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(0);
    if (lead < 0x80) return {lead, 1, true};
    size_t length = 0;
    uint32_t cp = 0, least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1Fu, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0Fu, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07u, least = 0x10000;
    } else {
        return invalid;
    }
    if (text.size() < length) return invalid;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return invalid;
        cp = (cp << 6) | (byte(i) & 0x3Fu);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return invalid;
    return {cp, length, true};
}

// Bytes the sequence at the start of `text` takes (1 for an invalid byte).
inline size_t Utf8SequenceLength(std::string_view text) {
    const CodePointAt at = DecodeUtf8At(text);
    return at.length == 0 ? 1 : at.length;
}

template <typename Visit>
void ForEachCodePoint(std::string_view text, Visit visit) {
    while (!text.empty()) {
        const CodePointAt at = DecodeUtf8At(text);
        visit(at.codePoint);
        text.remove_prefix(at.length);
    }
}

// `bytes` with every byte that begins no valid sequence replaced by U+FFFD;
// *exact (when given) tells whether none was.
inline std::string ValidUtf8(std::string_view bytes, bool* exact) {
    std::string out;
    out.reserve(bytes.size());
    bool all = true;
    while (!bytes.empty()) {
        const CodePointAt at = DecodeUtf8At(bytes);
        if (at.valid) {
            out.append(bytes.data(), at.length);
        } else {
            out += kReplacementCharacter;
            all = false;
        }
        bytes.remove_prefix(at.length);
    }
    if (exact != nullptr) *exact = all;
    return out;
}

}  // namespace plat::host
