/*
 * Splits the plug-in's information text into marked lines, then renders them as UTF-8 text or
 * sorts them into JSON values. Both outputs go through one splitter, which tracks the current
 * section and labels each line with its kind, its name list and whether it belongs to the song
 * message. The JSON builder picks a format from the type name, then uses that format's tables to
 * recognise general lines and to turn a list position into a key. The lines must be taken in
 * order, because flag blocks, name lists and the message all depend on what came before.
 */
#include "info_fields.h"

#include <charconv>
#include <cstring>

#include "terminal_text.h"

namespace modhost {

namespace {

// Both marks count only as the first byte of a line, and InfoLines strips them, so the later steps
// see the bare text.
constexpr char kSectionMark = '\x01';
constexpr char kErrorMark = '\x02';
// The one heading the plug-in never translates, of the IT song message.
constexpr char kMessageHeading[] = "Song Message";

// One bit per format, so a table row can name several: kS3m | kIt is 10, and a row applies when
// its mask and the module's bit share a bit. kAll is the four bits together.
enum Format : unsigned { kMod = 1, kS3m = 2, kXm = 4, kIt = 8, kAll = 15 };

// A list of names after the general part; each name is a line, the list
// ends with an empty line where a heading follows, and XM's sample list
// begins with one.
struct NameList {
    const char* key;
    bool leadingEmptyLine;
};
struct FormatTag {
    const char* tag;
    const char* name;
    Format format;
    // Indexed by InfoLine::detail, so the order matters: detail 0 is the instrument names for XM
    // but the sample names for IT.
    std::vector<NameList> lists;  // in the order the text gives them
};
// The brackets are part of the tag, so the letters "IT" inside another word of a type name do not
// match.
const FormatTag kFormats[] = {
    {"(MOD)", "MOD", kMod, {{"instrument_names", false}}},
    {"(S3M)", "S3M", kS3m, {{"instrument_names", false}}},
    {"(XM)", "XM", kXm, {{"instrument_names", false}, {"sample_names", true}}},
    {"(IT)", "IT", kIt, {{"sample_names", false}, {"instrument_names", false}}},
};

enum class ValueKind { Number, Text };

// "Label: value" lines of the general part.
struct ValueLabel {
    const char* label;
    const char* key;
    ValueKind kind;
    unsigned formats;
};
// Labels are matched as raw bytes at the start of a line, and the first row that fits both label
// and format wins. Two rows may share a key when their formats differ, as created_with does for
// S3M and IT.
constexpr ValueLabel kValueLabels[] = {
    {"Channels Number: ", "channels", ValueKind::Number, kAll},
    {"Patterns Number: ", "patterns", ValueKind::Number, kAll},
    {"Orders Number: ", "orders", ValueKind::Number, kAll},
    {"Instruments Number: ", "instruments", ValueKind::Number, kAll},
    {"Samples Number: ", "samples", ValueKind::Number, kIt},
    {"Created with ST: ", "created_with", ValueKind::Text, kS3m},
    {"Created with IT: ", "created_with", ValueKind::Text, kIt},
    {"Compatible with IT: ", "compatible_with", ValueKind::Text, kIt},
    {"Tracker: ", "tracker", ValueKind::Text, kXm},
    {"Version: ", "version", ValueKind::Number, kXm},
    {"File Type: ", "file_type", ValueKind::Text, kS3m},
    {"Global Volume: ", "global_volume", ValueKind::Number, kIt},
    {"Mix Volume: ", "mix_volume", ValueKind::Number, kIt},
    {"Master Volume: ", "master_volume", ValueKind::Number, kS3m},
    {"Master Multiplier: ", "master_multiplier", ValueKind::Number, kS3m},
    {"Initial Speed: ", "initial_speed", ValueKind::Number, kS3m | kIt},
    {"Initial Tempo: ", "initial_tempo", ValueKind::Number, kS3m | kXm | kIt},
    {"Initial BPM: ", "initial_bpm", ValueKind::Number, kXm},
    {"Channel Separation: ", "channel_separation", ValueKind::Number, kIt},
};

// Lines that are a yes or no of their own.
struct YesNoLine {
    const char* line;
    const char* key;
    bool value;
    unsigned formats;
};
constexpr YesNoLine kYesNoLines[] = {
    {"Samples Signed", "samples_signed", true, kS3m},
    {"Samples Unsigned", "samples_signed", false, kS3m},
    {"Song Message Attached", "message_attached", true, kIt},
};

// The block of numbered flag lines ("  0. Stereo") after this line.
constexpr char kFlagsLine[] = "Flags:";
constexpr char kFlagIndent[] = "  ";

// The result points into the static table, so it stays valid and is not the caller's to free; null
// means no known tag.
const FormatTag* FormatTagOf(const std::string& typeName) {
    for (const FormatTag& f : kFormats)
        if (typeName.find(f.tag) != std::string::npos) return &f;
    return nullptr;
}

// compare() clamps the length to what the text has, so a text shorter than `start` is simply
// unequal.
bool StartsWith(std::string_view text, std::string_view start) { return text.compare(0, start.size(), start) == 0; }

// IT song messages separate their lines with carriage returns.
std::string MessageLines(std::string_view line) {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\r') {
            out += '\n';
            // A CR LF pair counts as one line break, not two.
            if (i + 1 < line.size() && line[i + 1] == '\n') ++i;
        } else {
            out += line[i];
        }
    }
    return out;
}

// A number when the whole text is one, else the text.
nlohmann::ordered_json NumberOrText(const std::string& text) {
    long long n = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, n);
    // The whole text has to be consumed: "125" becomes the number 125, while "1.20" stops at the
    // point and stays text. An empty value, or one too large for long long, stays text too.
    if (error == std::errc() && at == end && !text.empty()) return n;
    return text;
}

// "3. Linear Slides": the text after the number, or empty when the line is no flag.
std::string FlagText(std::string_view line) {
    if (!StartsWith(line, kFlagIndent)) return {};
    line.remove_prefix(std::strlen(kFlagIndent));
    const size_t dot = line.find(". ");
    // In "  0. Stereo" the indent is dropped, ". " is found at 1 and the first non-digit is also
    // at 1, so "Stereo" is returned. The npos test is needed for a line of digits alone, where
    // both searches give npos and would compare equal.
    if (dot == 0 || dot == line.npos || line.find_first_not_of("0123456789") != dot) return {};
    return std::string(line.substr(dot + 2));
}

// Stores the line under its key if a table row of this format knows it, and otherwise leaves `out`
// untouched. A format of 0 shares no bit with any row, so nothing is stored for an unknown type.
bool GeneralValue(std::string_view line, unsigned format, CodePage page, nlohmann::ordered_json& out) {
    for (const ValueLabel& v : kValueLabels) {
        if (!(v.formats & format) || !StartsWith(line, v.label)) continue;
        const std::string value = ModuleText(line.substr(std::strlen(v.label)), page);
        out[v.key] = v.kind == ValueKind::Number ? NumberOrText(value) : nlohmann::ordered_json(value);
        return true;
    }
    for (const YesNoLine& y : kYesNoLines) {
        if (!(y.formats & format) || line != y.line) continue;
        out[y.key] = y.value;
        return true;
    }
    return false;
}

}  // namespace

std::vector<InfoLine> InfoLines(std::string_view info) {
    std::vector<InfoLine> lines;
    int detail = -1;  // the general part until its heading's successor
    bool seenGeneral = false, message = false;
    while (!info.empty()) {
        const size_t end = info.find('\n');
        std::string_view line = info.substr(0, end);
        // A line feed ends a line rather than starting another: "a\nb\n" gives two lines, not a
        // third empty one. A last line without a line feed is still taken.
        info.remove_prefix(end == info.npos ? info.size() : end + 1);
        InfoLine out{InfoLineKind::Text, {}, -1, false};
        if (!line.empty() && line[0] == kSectionMark) {
            out.kind = InfoLineKind::Heading;
            line.remove_prefix(1);
            message = line == kMessageHeading;
            // The first heading opens the general part and leaves detail at -1; each later one
            // moves to the next list. The song message heading is not counted, so the lists keep
            // their numbers wherever the message stands.
            if (!message && seenGeneral) ++detail;
            seenGeneral = true;
        } else if (!line.empty() && line[0] == kErrorMark) {
            out.kind = InfoLineKind::Error;
            line.remove_prefix(1);
        }
        out.detail = out.kind == InfoLineKind::Text && !message ? detail : -1;
        out.message = out.kind == InfoLineKind::Text && message;
        out.bytes = out.message ? MessageLines(line) : std::string(line);
        lines.push_back(std::move(out));
    }
    return lines;
}

std::string InfoTextUtf8(std::string_view info, CodePage page, bool shown) {
    using plat::host::ShownText;
    using plat::host::TextShape;
    // Applied after the conversion to UTF-8, to the text alone, so the "== " and "error: " added
    // around it stay as they are.
    const auto as = [shown](std::string text, TextShape shape) { return shown ? ShownText(text, shape) : text; };
    std::string out;
    for (const InfoLine& line : InfoLines(info)) {
        if (line.kind == InfoLineKind::Heading)
            out += "== " + as(ModuleText(line.bytes, CodePage::Windows1252), TextShape::Line) + " ==\n";
        else if (line.kind == InfoLineKind::Error)
            out += "error: " + as(ModuleText(line.bytes, CodePage::Windows1252), TextShape::Line) + "\n";
        else
            out += as(ModuleText(line.bytes, page), line.message ? TextShape::Lines : TextShape::Line) + "\n";
    }
    return out;
}

std::string FormatOf(const std::string& typeName) {
    const FormatTag* f = FormatTagOf(typeName);
    return f == nullptr ? std::string() : f->name;
}

nlohmann::ordered_json InfoFields(const CheckResult& r, CodePage page) {
    nlohmann::ordered_json out;
    const FormatTag* format = FormatTagOf(r.typeName);
    // With no known format the JSON still gets the type, title, flags, message, errors and text;
    // only the table values and name lists are left out.
    const unsigned formatBit = format == nullptr ? 0u : format->format;
    out["type"] = ModuleText(r.typeName, CodePage::Windows1252);
    out["format"] = format == nullptr ? nlohmann::ordered_json() : nlohmann::ordered_json(format->name);
    out["title"] = ModuleText(TitleText(r), page);
    out["charset"] = CharsetName(page);
    nlohmann::ordered_json flags = nlohmann::ordered_json::array(), errors = nlohmann::ordered_json::array();
    std::string message;
    bool inFlags = false, hasMessage = false;
    // Points into `out`, whose members sit in a vector and may move when a key is added. It is
    // therefore fetched anew for each name and dropped at a heading, and no other key is added in
    // between.
    nlohmann::ordered_json* list = nullptr;
    for (const InfoLine& line : InfoLines(r.info)) {
        if (line.kind == InfoLineKind::Heading) {
            // Each list the plug-in ends with an empty line when a heading follows.
            if (list != nullptr && !list->empty() && list->back() == "") list->erase(list->size() - 1);
            list = nullptr;
        } else if (line.kind == InfoLineKind::Error) {
            errors.push_back(ModuleText(line.bytes, CodePage::Windows1252));
        } else if (line.message) {
            // The separator depends on hasMessage, not on the text being non-empty, so empty lines
            // at the start of the message are kept.
            message += (hasMessage ? "\n" : "") + ModuleText(line.bytes, page);
            hasMessage = true;
        } else if (line.kind == InfoLineKind::Text && line.detail >= 0 && format != nullptr &&
                   static_cast<size_t>(line.detail) < format->lists.size()) {
            const NameList& names = format->lists[static_cast<size_t>(line.detail)];
            list = &out[names.key];
            const bool first = list->is_null();
            if (first) *list = nlohmann::ordered_json::array();
            // Only an empty line that is the very first of the list is skipped; later ones are
            // unnamed entries and must stay, so that a name's position still matches its number.
            if (!(first && names.leadingEmptyLine && line.bytes.empty())) list->push_back(ModuleText(line.bytes, page));
        } else if (line.kind == InfoLineKind::Text && line.detail < 0) {
            const std::string flag = inFlags ? FlagText(line.bytes) : std::string();
            if (!flag.empty()) {
                flags.push_back(flag);
                continue;
            }
            // The first line that is no flag ends the block and is then tried as an ordinary
            // value, so a value line right after the flags is not lost.
            inFlags = line.bytes == kFlagsLine;
            if (!inFlags) GeneralValue(line.bytes, formatBit, page, out);
        }
    }
    // The flags and message keys appear only when the text has them, while errors is written even
    // when empty.
    if (!flags.empty()) out["flags"] = flags;
    if (hasMessage) {
        while (!message.empty() && message.back() == '\n') message.pop_back();
        out["message"] = message;
    }
    out["errors"] = errors;
    out["info"] = InfoTextUtf8(r.info, page, false);
    return out;
}

}  // namespace modhost
