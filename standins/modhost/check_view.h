// What modhost shows of the file check: the host's view (exact bytes) and
// the human view (headings, error marks, the module's charset converted).
#pragma once

#include <cstdint>
#include <string>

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

// Calls inCheckFile with exactly these request bits.
CheckResult CheckFile(const std::string& path, uint32_t flags);

// "typename,info,title" (any subset, or "none") to request bits; false for an unknown name.
bool ParseCheckFlags(const std::string& text, uint32_t& flags);

// One JSON object: rc, each requested field, infomark when info was asked.
std::string CheckJson(const CheckResult& result);

// Character sets of module text.
enum class Charset { Cp437, Latin1, Cp1252 };
bool ParseCharset(const std::string& name, Charset& charset);
// The charset a module's own bytes are in, by the type name: CP437 for
// S3M, XM and IT, ISO-8859-1 for MOD.
Charset ModuleCharset(const std::string& typeName);
// Bytes of `charset` converted to the terminal's (UTF-8 when the locale says
// so, else ISO-8859-1 with '?' for what it lacks).  Control bytes other than
// line feeds show as '.'.
std::string ToTerminal(const std::string& bytes, Charset charset);

// The human view of one checked file.
std::string HumanView(const std::string& path, const CheckResult& result, Charset moduleCharset);

}  // namespace modhost
