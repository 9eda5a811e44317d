/*
 * Runs the plug-in's file check on a module and turns the record it fills into JSON or readable
 * text. CheckFile copies the record into a CheckResult, whose flags and return code later decide
 * which fields CheckJson writes. Texts stay raw bytes in the result and are decoded only when
 * shown. For that, ModuleCharset picks a code page from the format tag in the type name and, for
 * some formats, from the first bytes of the file that FileHeader reads.
 */
#include "check_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "host.h"
#include "info_fields.h"
#include "owned.h"
#include "platform.h"
#include "terminal_text.h"

namespace modhost {

namespace {

struct FlagName {
    const char* name;
    uint32_t bit;
};
constexpr FlagName kFlagNames[] = {{"typename", cfTypeName}, {"info", cfInfo}, {"title", cfTitle}};

struct CharsetAlias {
    const char* name;
    CodePage page;
};
// Order matters: CharsetName returns the first name listed for a page, so Cp437 is reported as
// cp437 and never as ibm437, while ParseCharset accepts both.
constexpr CharsetAlias kCharsetNames[] = {
    {"cp437", CodePage::Cp437},       {"ibm437", CodePage::Cp437},       {"latin1", CodePage::Latin1},
    {"iso-8859-1", CodePage::Latin1}, {"cp1252", CodePage::Windows1252}, {"windows-1252", CodePage::Windows1252},
};

// The start of the tracker name field that FastTracker II, the DOS tracker
// the XM format comes from, writes.
constexpr char kDosXmTracker[] = "FastTracker";

// Header fields the charset is chosen by.
constexpr size_t kXmTrackerName = 38;
constexpr size_t kXmTrackerWidth = 20;
constexpr size_t kCreatedWith = 40;          // S3M and IT: Cwt/v
constexpr size_t kItCompatible = 42;         // IT: Cmwt
constexpr uint16_t kWindowsItMark = 0x0888;  // Cwt/v or Cmwt of IT files from an early Windows tracker
// Enough for the furthest field read: the XM tracker name ends at 38 + 20 = 58.
constexpr size_t kHeaderBytes = 64;

// Reads little-endian, so the bytes 88 08 give 0x0888. The casts to uint8_t stop bytes from 0x80
// up being sign-extended where char is signed. A header too short for the field gives 0, which
// leads both S3mCharset and ItCharset to Cp437.
uint16_t U16At(std::string_view bytes, size_t at) {
    if (bytes.size() < at + 2) return 0;
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

bool FormatIs(const std::string& typeName, const char* tag) { return typeName.find(tag) != std::string::npos; }

// The top four bits of the field decide: 0x5128 gives 5 and so Windows1252, 0x3320 gives 3 and so
// Cp437.
CodePage S3mCharset(std::string_view header) {
    const unsigned tracker = U16At(header, kCreatedWith) >> 12;
    return tracker == 5 || tracker == 6 ? CodePage::Windows1252 : CodePage::Cp437;
}

// A field of spaces and zero bytes names no tracker.
bool NamesNoTracker(std::string_view field) {
    // The length 2 is explicit because the view would otherwise end at the zero byte and search
    // for spaces only.
    return field.find_first_not_of(std::string_view(" \0", 2)) == field.npos;
}

CodePage XmCharset(std::string_view header) {
    if (header.size() < kXmTrackerName + kXmTrackerWidth) return CodePage::Cp437;
    const std::string_view tracker = header.substr(kXmTrackerName, kXmTrackerWidth);
    // Compares just the prefix, so whatever follows the name in the field makes no difference.
    const bool dos = tracker.compare(0, std::strlen(kDosXmTracker), kDosXmTracker) == 0;
    return dos || NamesNoTracker(tracker) ? CodePage::Cp437 : CodePage::Windows1252;
}

CodePage ItCharset(std::string_view header) {
    const uint16_t createdWith = U16At(header, kCreatedWith);
    const bool windowsVersion = createdWith >> 12 == 5;
    // The mark counts in either field, whatever the top four bits of the first one say.
    const bool windowsMark = createdWith == kWindowsItMark || U16At(header, kItCompatible) == kWindowsItMark;
    return windowsVersion || windowsMark ? CodePage::Windows1252 : CodePage::Cp437;
}

std::string TypeNameOf(const CheckResult& r) { return r.typeName.empty() ? std::string("?") : r.typeName; }

// Each byte as the code point of the same value.
std::string BytesAsCodePoints(const std::string& bytes) { return plat::host::DecodeToUtf8(bytes, CodePage::Latin1); }

}  // namespace

// Despite the name it does not exit: it reports the reason and returns the exit code for the
// caller to use.
int ReadableOrExit(const std::string& file) {
    const std::string reason = UnreadableReason(file);
    if (reason.empty()) return kExitSuccess;
    Complain(file + ": " + reason);
    return kExitUnreadable;
}

CheckResult CheckFile(const std::string& path, uint32_t flags) {
    CheckResult result;
    result.flags = flags;
    // Looked up once: dlsym takes the dynamic loader's global lock, which
    // a scan's threads would otherwise queue on for every file.
    static const TEntryPoint check = Plugin().entry("inCheckFile");
    // Without the entry point the result holds just the flags, and its other members keep their
    // defaults.
    if (check == nullptr) return result;
    auto rec = std::make_unique<TCheckFileRec>();
    // Zeroed so that a field the check leaves alone reads as empty text, and InfoMark as 0.
    std::memset(rec.get(), 0, sizeof *rec);
    rec->FileName = path.c_str();
    rec->Flags = flags;
    result.rc = check(rec.get());
    // Texts are taken only on success and only if asked for; InfoMark below is copied whatever the
    // return code.
    if (result.rc == rcOK) {
        if (flags & cfTypeName) result.typeName = FieldText(rec->TypeName);
        if (flags & cfInfo) result.info = FieldText(rec->Info);
        if (flags & cfTitle) result.title = FieldText(rec->Title);
    }
    result.infoMark = rec->InfoMark;
    return result;
}

// Names are matched exactly and their bits combined, so "typename,title" sets two bits. An empty
// item, as in "info,,title", counts as unknown. On false, flags may already hold the bits of
// earlier items, so the caller must not use it.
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
    nlohmann::ordered_json json;
    json["rc"] = r.rc;
    if (r.rc == rcOK) {
        if (r.flags & cfTypeName) json["typename"] = BytesAsCodePoints(r.typeName);
        if (r.flags & cfInfo) json["info"] = BytesAsCodePoints(r.info);
        if (r.flags & cfTitle) json["title"] = BytesAsCodePoints(r.title);
    }
    if (r.flags & cfInfo) json["infomark"] = r.infoMark;
    return json.dump(-1, ' ', true);
}

std::string TitleText(const CheckResult& r) {
    return r.title.compare(0, 6, "title=") == 0 ? r.title.substr(6) : r.title;
}

std::string CharsetName(CodePage page) {
    for (const CharsetAlias& c : kCharsetNames)
        if (c.page == page) return c.name;
    return {};
}

// On an unknown name, page is left unchanged.
bool ParseCharset(const std::string& name, CodePage& page) {
    for (const CharsetAlias& c : kCharsetNames)
        if (name == c.name) return page = c.page, true;
    return false;
}

// Only S3M, XM and IT look at the header, and an empty one gives Cp437 for all three.
CodePage ModuleCharset(const std::string& typeName, std::string_view header) {
    if (FormatIs(typeName, "(MOD)")) return CodePage::Latin1;
    if (FormatIs(typeName, "(S3M)")) return S3mCharset(header);
    if (FormatIs(typeName, "(XM)")) return XmCharset(header);
    if (FormatIs(typeName, "(IT)")) return ItCharset(header);
    return CodePage::Cp437;
}

std::string ModuleTitle(const CheckResult& r, const std::string& path) {
    const std::string title = TitleText(r);
    const bool ascii = std::all_of(title.begin(), title.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
    // Bytes below 0x80 need no decoding, so a plain title costs no second opening of the file. MOD
    // skips it too, as its page does not depend on the header.
    if (ascii) return title;
    const CodePage page =
        FormatIs(r.typeName, "(MOD)") ? CodePage::Latin1 : ModuleCharset(r.typeName, FileHeader(path));
    return ModuleText(title, page);
}

// Opened as the plug-in opens a module (plat::OpenForReading): only a disk
// file, and never a wait, so a file swapped for a FIFO or a device since the
// plug-in's check gives no header instead of a hang.
std::string FileHeader(const std::string& path) {
    char bytes[kHeaderBytes];
    plat::OwnedFile file(plat::OpenForReading(path.c_str()));
    if (!file) return {};
    const int32_t n = plat::ReadFileAt(file.get(), 0, bytes, static_cast<int32_t>(sizeof bytes));
    // A count of zero or less gives an empty header, and a short file a shorter one; the charset
    // functions check the length themselves.
    return std::string(bytes, static_cast<size_t>(n > 0 ? n : 0));
}

std::string ModuleText(std::string_view bytes, CodePage page) { return plat::host::DecodeToUtf8(bytes, page); }

std::string HumanView(const std::string& path, const CheckResult& r, CodePage moduleCharset) {
    using plat::host::ShownText;
    using plat::host::TextShape;
    // The type name is decoded as Windows1252 whatever the module's charset, which applies to the
    // title and information text.
    const std::string type = ModuleText(TypeNameOf(r), CodePage::Windows1252);
    return "File:  " + plat::host::ShownPath(plat::host::PathFromArgument(path)) +
           "\nType:  " + ShownText(type, TextShape::Line) +
           "\nTitle: " + ShownText(ModuleText(TitleText(r), moduleCharset), TextShape::Line) + "\n\n" +
           InfoTextUtf8(r.info, moduleCharset, true);
}

}  // namespace modhost
