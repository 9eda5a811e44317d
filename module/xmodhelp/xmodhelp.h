// XMODHelp: module inspection.  Recognises MOD, S3M, XM and IT files by their
// signatures, reads their titles and builds their information texts from
// small positioned reads of their headers.  Nothing here loads a file whole
// or touches the playback engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "info_text.h"
#include "module_file.h"
#include "plugin_abi.h"

// A summary sets the position itself and appends the general text, then
// (after text.StartDetail()) the detail text; it gives no result.  Every walk
// stops once the text is full: what the host sees is the same as if the walk
// had gone to its end.
using SummaryBuilder = void (*)(ModuleFile& file, InfoText& text);

// A format's signature: `length` bytes at `offset`, equal to `text`, or, when
// text is null, bytes that `matches` accepts.
struct FormatSignature {
    int64_t offset;
    size_t length;
    const char* text;
    bool (*matches)(const uint8_t* bytes);
};

// A fixed-width title field, read up to its first 0 byte.
struct TitleField {
    int64_t offset;
    size_t length;
};

// One row of the format table (module_formats.h): everything the file check
// knows of a format.
struct ModuleFormat {
    TModuleType type;
    const char* typeName;  // written into TypeName
    FormatSignature signature;
    TitleField title;
    SummaryBuilder summary;
};

// The first format of the table, in its order, whose signature the file
// holds; null when none does.  A signature counts only when the read at its
// offset delivered all of its bytes; one read at an offset serves every
// signature there.  Moves the position.
const ModuleFormat* DetectModuleFormat(ModuleFile& file);
// The row of a type; null for mtUnknown.
const ModuleFormat* FormatOfType(TModuleType type);
// DetectModuleFormat's type; mtUnknown when no format matched.
TModuleType DetectModuleType(ModuleFile& file);

// The format's title field up to its first 0 byte, from the bytes the read
// delivered.  Moves the position.
std::string ReadModuleTitle(const ModuleFormat& format, ModuleFile& file);
// The same by type; empty for mtUnknown, read nothing then.
std::string ReadModuleTitle(TModuleType type, ModuleFile& file);

// The summaries, each a SummaryBuilder: a short read inside a walk over
// instruments, samples or patterns ends the walk with the error line as the
// last line of the detail text.
void ModSummary(ModuleFile& file, InfoText& text);
void S3mSummary(ModuleFile& file, InfoText& text);
void ItSummary(ModuleFile& file, InfoText& text);
void XmSummary(ModuleFile& file, InfoText& text);
