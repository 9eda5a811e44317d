// What modhost shows of the file check: the host's view (exact bytes) and
// the human view (headings, error marks, the module's text in its charset).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host_platform.h"
#include "plugin_abi.h"

namespace modhost {

struct CheckResult {
    TStatus rc = rcNotSupported;
    uint32_t flags = 0;
    std::string typeName;  // bytes up to the 0 byte, when asked
    std::string info;
    std::string title;     // the whole "title=" tag
    int32_t infoMark = 0;  // as the record holds it after the call (pre-set 0)
};

// Exit status 4 after saying why on standard error, when `file` is no
// readable regular file; else 0.
int ReadableOrExit(const std::string& file);

// Calls inCheckFile with exactly these request bits.
CheckResult CheckFile(const std::string& path, uint32_t flags);

// "typename,info,title" (any subset, or "none") to request bits; false for an unknown name.
bool ParseCheckFlags(const std::string& text, uint32_t& flags);

// One JSON object: rc, each requested field, infomark when info was asked.
// Every byte of a text is the code point of the same value, so that the
// host's bytes can be read back exactly.
std::string CheckJson(const CheckResult& result);

// The title without its "title=" tag.
std::string TitleText(const CheckResult& result);

using plat::host::CodePage;

// "cp437", "cp1252", "latin1" (and their other usual names) to a code page.
bool ParseCharset(const std::string& name, CodePage& page);
// The charset's first name in that list: "cp437", "latin1", "cp1252".
std::string CharsetName(CodePage page);

// The charset a module's own texts (title, names, message) are in, chosen
// by the format and, where the format records it, the tracker that wrote
// the file.  `header` is the file's first bytes (64 suffice).
//
//   format  tracker id                              charset
//   MOD     (none recorded; Amiga trackers)         ISO-8859-1
//   S3M     Cwt/v 0x1xxx Scream Tracker,            CP437
//           0x3xxx Impulse Tracker, 0x2xxx, 0x4xxx
//           and the other DOS-era or later values
//   S3M     Cwt/v 0x5xxx or 0x6xxx (Windows         Windows-1252
//           trackers)
//   XM      tracker name field "FastTracker..."     CP437
//           (the DOS original) or blank
//   XM      any other tracker name: nearly every    Windows-1252
//           other program that writes XM files
//           runs on Windows or a later system
//   IT      Cwt/v 0x5xxx, or Cwt/v or Cmwt 0x0888   Windows-1252
//           (Windows trackers)
//   IT      Impulse Tracker and all other values    CP437
//
// `typeName` is the plug-in's type name, whose "(MOD)", "(S3M)", "(XM)" or
// "(IT)" names the format; an unknown format is taken as CP437.
CodePage ModuleCharset(const std::string& typeName, std::string_view header);
// The first 64 bytes of a file (fewer when it is shorter; none when it is
// not a disk file or cannot be opened), read as the plug-in reads it.
std::string FileHeader(const std::string& path);
// The checked module's title as UTF-8, decoded from its charset.  The
// charsets agree on every byte up to 0x7F, so the file's header (a second
// open of the file) is read only for a title with a byte above, and only
// where the format records the tracker.
std::string ModuleTitle(const CheckResult& result, const std::string& path);

// Module bytes as UTF-8, every byte decoded (controls too): how a person
// sees the result is ShownText's to decide.
std::string ModuleText(std::string_view bytes, CodePage page);

// The human view of one checked file, as UTF-8 ready to be shown: the file
// name and the title as single lines, the information text line by line
// (ShownText).  Headings and error lines are the plug-in's own texts, in
// Windows-1252 (its catalog's charset).
std::string HumanView(const std::string& path, const CheckResult& result, CodePage moduleCharset);

}  // namespace modhost
