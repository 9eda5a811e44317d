// The format table: one row per format, in detection order (S3M's signature
// at 44 is tested first, as an S3M file may begin with the text of another
// format's signature; MOD's at 1080 last).  A new format is one row here
// plus its summary.
#pragma once

#include <algorithm>
#include <iterator>

#include "mod_signatures.h"
#include "xmodhelp.h"

// clang-format off
inline constexpr ModuleFormat kModuleFormats[] = {
    // type  type name                     signature: offset, length, text or test          title     summary
    {mtS3M, "ScreamTracker Module (S3M)", {44,   4,  "SCRM",             nullptr},        {0, 28},  S3mSummary},
    {mtIT,  "ImpulseTracker Module (IT)", {0,    4,  "IMPM",             nullptr},        {4, 26},  ItSummary},
    {mtXM,  "FastTracker II Module (XM)", {0,    16, "Extended Module:", nullptr},        {17, 20}, XmSummary},
    {mtMOD, "ProTracker Module (MOD)",    {1080, 4,  nullptr,            IsModSignature}, {0, 20},  ModSummary},
};
// clang-format on

// The longest read that any signature at `offset` needs.
constexpr size_t LongestSignatureAt(int64_t offset) {
    size_t longest = 0;
    for (const ModuleFormat& format : kModuleFormats)
        if (format.signature.offset == offset) longest = std::max(longest, format.signature.length);
    return longest;
}

constexpr size_t LongestSignature() {
    size_t longest = 0;
    for (const ModuleFormat& format : kModuleFormats) longest = std::max(longest, format.signature.length);
    return longest;
}

constexpr size_t LongestTitle() {
    size_t longest = 0;
    for (const ModuleFormat& format : kModuleFormats) longest = std::max(longest, format.title.length);
    return longest;
}

static_assert(std::size(kModuleFormats) == mtUnknown, "one row for each type but mtUnknown");
