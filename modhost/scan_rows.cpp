/*
 * Turns one checked file's entry into the text written for it, and a finished report into the
 * closing summary, keeping no state between calls. ScanRow asks RowShown first, then builds a JSON
 * line or a table row; a table row is converted to the terminal's charset last. SortKey makes the
 * text that rows are ordered by when that order is not the path's. Column, JSON key and sort key
 * all take the playing time from LengthShown, so they agree on whether a file has one.
 */
#include "scan_rows.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "host.h"
#include "terminal_text.h"

namespace modhost {

namespace {

// --type's names and the tag each format's type name carries.
struct FormatTag {
    const char* name;
    const char* tag;
};
constexpr FormatTag kFormatTags[] = {{"mod", "(MOD)"}, {"s3m", "(S3M)"}, {"xm", "(XM)"}, {"it", "(IT)"}};

// The tag may stand anywhere in the type name: "xm" looks for "(XM)", whatever text surrounds it.
// A type that is not in the table matches no file.
bool OfType(const ScanEntry& e, const std::string& type) {
    for (const FormatTag& f : kFormatTags)
        if (type == f.name) return e.check.typeName.find(f.tag) != std::string::npos;
    return false;
}

std::string Dump(const nlohmann::ordered_json& json) {
    // Indent -1 keeps the object on one line, as JSON lines need. The replace handler matters for
    // names that are no valid UTF-8: the default one would throw on them.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// "1 file", "2 files".
std::string Count(size_t n, const char* one, const char* many) {
    return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

// --- the playing time: its column, its JSON key and its sort key -----------

constexpr size_t kLengthWidth = 9;

std::string LengthCell(const ScanEntry& e, const ScanSettings& s) {
    uint32_t ms = 0;
    return LengthShown(e, s, ms) ? DurationText(ms) : "-";
}

// length_ms, the song's facts, and where verify finds the engine's playing
// time another, engine_length_ms.
void AddLengthJson(nlohmann::ordered_json& json, const ScanEntry& e, const ScanSettings& s) {
    uint32_t ms = 0;
    if (LengthShown(e, s, ms)) json["length_ms"] = ms;
    // A song walked for verify alone does not bring its facts into the object; they need length.
    if (s.length) AddSongFacts(e.song, json);
    if (s.verify && LengthsDisagree(e)) json["engine_length_ms"] = e.lengthMs;
}

// verify's line for a playing time the walk and the engine disagree on.
std::string LengthDisagreement(const ScanEntry& e, const std::string& file) {
    return "length: " + file + ": the song's walk gives " + DurationText(static_cast<uint64_t>(e.song.lengthMs)) +
           ", the engine " + DurationText(e.lengthMs) + "\n";
}

// Milliseconds, zero-padded to sort as text; files without a length last.
std::string LengthKey(const ScanEntry& e, const ScanSettings& s) {
    uint32_t ms = 0;
    // "~" comes after the digits in ASCII, which puts these files last.
    if (!LengthShown(e, s, ms)) return "~";
    char key[16];
    // Ten digits hold the largest 32-bit value, 4294967295. 95000 becomes "0000095000" and sorts
    // before "0000100000"; without the zeros "95000" would come after "100000".
    std::snprintf(key, sizeof key, "%010lu", static_cast<unsigned long>(ms));
    return key;
}

// --- the table ---------------------------------------------------------------

// `text` and blanks up to `width` columns of the terminal.
std::string Padded(const std::string& text, size_t width) {
    // Columns, not bytes: a UTF-8 letter can take several bytes and still fill one column.
    const size_t shown = plat::host::DisplayWidth(text);
    // Text that fills or overruns its column is not cut but still gets one blank, so two cells
    // never run together; a 34-column title in a width of 30 shifts the rest of its row by five.
    return text + std::string(shown < width ? width - shown : 1, ' ');
}

std::string TableRow(const std::string& rc, const std::string& type, const std::string& title,
                     const std::string& length, const std::string& file, bool withLength) {
    // The file name comes last because it is the one cell of open length, so it needs no padding.
    return Padded(rc, 5) + Padded(type, 28) + Padded(title, 30) + (withLength ? Padded(length, kLengthWidth) : "") +
           file + "\n";
}

// Names and titles as a terminal may show them (ShownText: no control
// acted on, no line broken).
std::string EntryRow(const ScanEntry& e, const ScanSettings& s) {
    using plat::host::ShownText;
    using plat::host::TextShape;
    const std::string file = ShownText(e.shownName, TextShape::Line);
    std::string row = TableRow(e.named ? std::to_string(e.check.rc) : "-",
                               Recognised(e) ? ShownText(e.check.typeName, TextShape::Line) : "-",
                               ShownText(e.title, TextShape::Line), LengthCell(e, s), file, s.length);
    // The extra lines belong to the row's own string, so they stay under their row wherever
    // sorting puts it. Here exactly one of Recognised and Playable holds, so asking the first is
    // enough to choose the words.
    if (Disagrees(e, s))
        row += "disagree: " + file + ": " +
               (Recognised(e) ? "recognised but not playable" : "playable but refused by the file check") + "\n";
    if (s.verify && LengthsDisagree(e)) row += LengthDisagreement(e, file);
    return row;
}

std::string EntryJson(const ScanEntry& e, const ScanSettings& s) {
    nlohmann::ordered_json json;
    json["file"] = e.shownName;
    if (!e.nameExact) json["file_bytes"] = HexBytes(e.pluginName);
    if (e.nameForm == plat::host::NameForm::ShortName) json["plugin_name"] = e.pluginName;
    // The object ends here for such a file, without rc, length or playable keys.
    if (!e.named) {
        json["status"] = "the file's name has no form the plug-in can be given";
        return Dump(json) + "\n";
    }
    json["status"] = Recognised(e) ? "module" : CheckStatusText(e.check.rc);
    json["rc"] = e.check.rc;
    if (Recognised(e)) {
        json["type"] = e.check.typeName;
        json["title"] = e.title;
        json["info_bytes"] = e.infoBytes;
    }
    AddLengthJson(json, e, s);
    if (s.verify) {
        json["playable"] = Playable(e);
        json["open_status"] = e.openRc;
        // Present only after a successful open, since otherwise there was no read to report.
        if (e.openRc == rcOK) json["read_status"] = e.readRc;
    }
    return Dump(json) + "\n";
}

}  // namespace

// The filters add up: a row must pass each one that is set. An unnamed file counts as not
// recognised, so refusedOnly lets it through.
bool RowShown(const ScanEntry& e, const ScanSettings& s) {
    if (s.quiet) return false;
    if (s.modulesOnly && !Recognised(e)) return false;
    if (s.refusedOnly && Recognised(e)) return false;
    if (s.types.empty()) return true;
    // One matching type is enough, but the file must be recognised too, so types together with
    // refusedOnly show nothing.
    for (const std::string& type : s.types)
        if (Recognised(e) && OfType(e, type)) return true;
    return false;
}

std::string ScanRow(const ScanEntry& e, const ScanSettings& s) {
    if (!RowShown(e, s)) return {};
    if (s.json) return EntryJson(e, s);
    // Encoding comes after the padding, which measures the text while it is still UTF-8. JSON
    // lines are never encoded.
    return s.encodeRows ? plat::host::EncodeText(EntryRow(e, s)) : EntryRow(e, s);
}

// Built by the same function as the rows, so the head keeps their column widths and drops the
// length column when they do.
std::string ScanTableHead(const ScanSettings& s) { return TableRow("rc", "type", "title", "length", "file", s.length); }

std::string ScanSummaryJson(const ScanReport& r) {
    const ScanTally& t = r.tally;
    nlohmann::ordered_json json;
    json["files"] = t.files;
    json["modules"] = t.byType;
    json["refused"] = t.refused;
    json["unnamed"] = t.unnamed;
    json["short_names"] = t.shortNamed;
    json["unreadable_folders"] = r.problems.size();
    json["disagreements"] = t.disagreements;
    json["length_disagreements"] = t.lengthDisagreements;
    json["seconds"] = r.seconds;
    // The test avoids a division by zero, whose result JSON has no number for.
    json["files_per_second"] = r.seconds > 0 ? static_cast<double>(t.files) / r.seconds : 0.0;
    json["threads"] = r.threads;
    nlohmann::ordered_json line;
    line["summary"] = json;
    return Dump(line) + "\n";
}

std::string ScanSummaryText(const ScanReport& r, const ScanSettings& s) {
    const ScanTally& t = r.tally;
    std::string out = "files seen: " + std::to_string(t.files) + "\n";
    for (const auto& [type, count] : t.byType) out += "  " + type + ": " + std::to_string(count) + "\n";
    out += "refused: " + std::to_string(t.refused) + "\n";
    if (t.unnamed > 0) out += "not given to the plug-in (no name it can take): " + std::to_string(t.unnamed) + "\n";
    if (t.shortNamed > 0) out += "given to the plug-in by their short names: " + std::to_string(t.shortNamed) + "\n";
    if (!r.problems.empty()) out += "folders that could not be read: " + std::to_string(r.problems.size()) + "\n";
    if (s.verify) out += "disagreements: " + std::to_string(t.disagreements) + "\n";
    if (s.verify) out += "playing times that differ by more than 1 s: " + std::to_string(t.lengthDisagreements) + "\n";
    char rate[64];
    std::snprintf(rate, sizeof rate, "%.0f", r.seconds > 0 ? static_cast<double>(t.files) / r.seconds : 0.0);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f s", r.seconds);
    return out + "files per second: " + rate + " (" + Count(t.files, "file", "files") + " in " + seconds + ", " +
           Count(r.threads, "thread", "threads") + ")\n";
}

std::string SortKey(const ScanEntry& e, const ScanSettings& s) {
    switch (s.sort) {
        case ScanSort::Title: {
            // Without folding, "Zoo" would sort before "apple". Bytes above ASCII are left alone,
            // so multi-byte letters stay whole.
            std::string key = e.title;  // capitals folded, ASCII only: the key is UTF-8
            for (char& c : key)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            return key;
        }
        case ScanSort::Type:
            // "~" sorts after letters, so files without a recognised type follow the modules.
            return Recognised(e) ? e.check.typeName : std::string("~");
        case ScanSort::Length:
            return LengthKey(e, s);
        case ScanSort::Path:
            break;
    }
    // Path order needs no key.
    return {};
}

}  // namespace modhost
