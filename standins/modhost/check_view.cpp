/*
 * Asks the plug-in's check entry about a file and presents the answer as JSON or as text for a
 * terminal. CheckFile fills a CheckResult, which keeps the requested flags beside the texts so
 * that CheckJson can tell a field not asked for from an empty one. HumanView sends its texts
 * through ToTerminal, which maps each byte to a Unicode code point and then to what the locale can
 * show. The two parsers turn option text into the flags and charsets these functions take.
 */
#include "check_view.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include "host.h"

namespace modhost {

namespace {

struct FlagName {
    const char* name;
    uint32_t bit;
};
constexpr FlagName kFlagNames[] = {{"typename", cfTypeName}, {"info", cfInfo}, {"title", cfTitle}};

// CP437 0x80..0xFF as Unicode code points.
constexpr uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC,
    0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310,
    0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF,
    0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2,
    0x25A0, 0x00A0,
};

// Windows-1252 0x80..0x9F (the rest is ISO-8859-1); 0 where undefined.
constexpr uint16_t kCp1252C1[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

// Byte 0x81 gives 0xFC in Cp437, 0x81 in Latin1 and 0 in Cp1252, where it is undefined. The caller
// must replace that 0.
uint32_t CodePoint(unsigned char c, Charset charset) {
    if (c < 0x80) return c;
    switch (charset) {
        case Charset::Cp437: return kCp437High[c - 0x80];
        case Charset::Cp1252: return c < 0xA0 ? kCp1252C1[c - 0x80] : c;
        case Charset::Latin1: return c;
    }
    return '?';
}

// The first variable that is set and not empty decides alone: LC_ALL=C gives false even when LANG
// names UTF-8.
bool TerminalIsUtf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        std::string v = value;
        // The cast to unsigned char matters: tolower is undefined for negative values other than
        // EOF.
        for (char& ch : v) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return v.find("utf-8") != std::string::npos || v.find("utf8") != std::string::npos;
    }
    return false;
}

// Three bytes are enough because the tables hold 16-bit values. For example, 0x2592 becomes E2 96
// 92.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string TypeNameOf(const CheckResult& r) { return r.typeName.empty() ? std::string("?") : r.typeName; }

// IT song messages separate their lines with carriage returns.
std::string MessageLines(const std::string& line) {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\r') {
            out += '\n';
            // Skips the line feed of a CR LF pair, so that the pair makes one line break instead
            // of two.
            if (i + 1 < line.size() && line[i + 1] == '\n') ++i;
        } else {
            out += line[i];
        }
    }
    return out;
}

}  // namespace

CheckResult CheckFile(const std::string& path, uint32_t flags) {
    CheckResult result;
    result.flags = flags;
    TEntryPoint check = Plugin().entry("inCheckFile");
    if (check == nullptr) return result;
    auto rec = std::make_unique<TCheckFileRec>();
    std::memset(rec.get(), 0, sizeof *rec);
    // The record borrows the path's characters, so path must stay unchanged until the check
    // returns.
    rec->FileName = path.c_str();
    rec->Flags = flags;
    result.rc = check(rec.get());
    // The texts are read only after success and only where they were requested; InfoMark is taken
    // whatever the result.
    if (result.rc == rcOK) {
        if (flags & cfTypeName) result.typeName = FieldText(rec->TypeName);
        if (flags & cfInfo) result.info = FieldText(rec->Info);
        if (flags & cfTitle) result.title = FieldText(rec->Title);
    }
    result.infoMark = rec->InfoMark;
    return result;
}

// Names are matched exactly, and an empty item as in "info,,title" is refused. On false, flags may
// already hold the names before the bad one: "info,foo" leaves cfInfo set.
bool ParseCheckFlags(const std::string& text, uint32_t& flags) {
    flags = 0;
    if (text == "none" || text.empty()) return true;
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        bool known = false;
        for (const FlagName& f : kFlagNames)
            if (item == f.name) flags |= f.bit, known = true;
        if (!known) return false;
    }
    return true;
}

std::string CheckJson(const CheckResult& r) {
    std::string out = "{\"rc\":" + std::to_string(r.rc);
    if (r.rc == rcOK) {
        if (r.flags & cfTypeName) out += ",\"typename\":\"" + JsonBytes(r.typeName) + "\"";
        if (r.flags & cfInfo) out += ",\"info\":\"" + JsonBytes(r.info) + "\"";
        if (r.flags & cfTitle) out += ",\"title\":\"" + JsonBytes(r.title) + "\"";
    }
    // Stands outside the rcOK block, so a failed check still reports its mark when info was
    // requested.
    if (r.flags & cfInfo) out += ",\"infomark\":" + std::to_string(r.infoMark);
    return out + "}";
}

// The match is case-sensitive, and charset is left untouched when the name is unknown.
bool ParseCharset(const std::string& name, Charset& charset) {
    struct Entry {
        const char* name;
        Charset charset;
    };
    static constexpr Entry kNames[] = {{"cp437", Charset::Cp437},      {"ibm437", Charset::Cp437},
                                       {"latin1", Charset::Latin1},    {"iso-8859-1", Charset::Latin1},
                                       {"cp1252", Charset::Cp1252},    {"windows-1252", Charset::Cp1252}};
    for (const Entry& e : kNames)
        if (name == e.name) return charset = e.charset, true;
    return false;
}

// Any type name without "(MOD)", an empty one included, falls to Cp437.
Charset ModuleCharset(const std::string& typeName) {
    return typeName.find("(MOD)") != std::string::npos ? Charset::Latin1 : Charset::Cp437;
}

std::string ToTerminal(const std::string& bytes, Charset charset) {
    const bool utf8 = TerminalIsUtf8();
    std::string out;
    for (unsigned char c : bytes) {
        // Newline is kept; other bytes below 0x20, and 0x7F, become dots, so an escape byte in a
        // song's text does not start a terminal sequence.
        uint32_t cp = c == '\n' ? '\n' : (c < 0x20 || c == 0x7F) ? '.' : CodePoint(c, charset);
        if (cp == 0) cp = '?';
        // Without UTF-8, code points below 0x100 go out as one byte and the rest as '?'. Cp437
        // 0x81 becomes 0xFC, while the shade block 0xB1 (0x2592) becomes '?'.
        if (utf8)
            AppendUtf8(out, cp);
        else
            out += cp < 0x100 ? static_cast<char>(cp) : '?';
    }
    return out;
}

std::string HumanView(const std::string& path, const CheckResult& r, Charset moduleCharset) {
    std::string out = "File:  " + path + "\nType:  " + TypeNameOf(r) + "\nTitle: ";
    // Drops the six characters of a leading "title="; a shorter title cannot match and stays
    // whole.
    const std::string title = r.title.compare(0, 6, "title=") == 0 ? r.title.substr(6) : r.title;
    out += ToTerminal(title, moduleCharset) + "\n\n";
    std::stringstream lines(r.info);
    std::string line;
    bool inMessage = false;
    while (std::getline(lines, line)) {
        // A first byte of 1 marks a heading and 2 an error line. Both are shown without the marker
        // and read as Cp1252, unlike the module's own text.
        if (!line.empty() && line[0] == '\x01') {
            const std::string heading = line.substr(1);
            // Holds until the next heading, so carriage returns are turned into line breaks only
            // within the song message; an error line does not end it.
            inMessage = heading == "Song Message";
            out += "== " + ToTerminal(heading, Charset::Cp1252) + " ==\n";
        } else if (!line.empty() && line[0] == '\x02') {
            out += "error: " + ToTerminal(line.substr(1), Charset::Cp1252) + "\n";
        } else {
            out += ToTerminal(inMessage ? MessageLines(line) : line, moduleCharset) + "\n";
        }
    }
    return out;
}

}  // namespace modhost
