// XMODHelp: module inspection.  Recognises MOD, S3M, XM and IT files by their
// signatures, reads their titles and builds their information texts from
// small positioned reads of their headers.  Nothing here loads a file whole
// or touches the playback engine.
#pragma once

#include <cstddef>
#include <string>

#include "info_text.h"
#include "module_file.h"
#include "plugin_abi.h"

// The bytes of an information text that reach the host: its Info field less
// the 0 byte.  The file check hands over general + LF + detail cut to the
// longest run of whole lines within this many bytes.
inline constexpr size_t kHostInfoTextLimit = 4095;

// The type of an open file from the signatures, tested in this order: "SCRM"
// at 44 (S3M), "IMPM" at 0 (IT), "Extended Module:" at 0 (XM), a MOD
// signature at 1080.  A signature counts only when its own read delivered all
// of its bytes.  Moves the position.
TModuleType DetectModuleType(ModuleFile& file);

// The title field of the type (MOD 0/20, S3M 0/28, XM 17/20, IT 4/26) up to
// its first 0 byte, from the bytes the read delivered; empty for mtUnknown.
// Moves the position.
std::string ReadModuleTitle(TModuleType type, ModuleFile& file);

// The summaries.  Each sets the position itself, appends to the general and
// the detail text and gives no result: a short read inside a walk over
// instruments, samples or patterns ends the walk with the error line as the
// last line of the detail text.
void ModSummary(ModuleFile& file, std::string& general, std::string& detail);
void S3mSummary(ModuleFile& file, std::string& general, std::string& detail);
void ItSummary(ModuleFile& file, std::string& general, std::string& detail);
// The XM summary as the host sees it: XmSummary with kHostInfoTextLimit.
void XmSummary(ModuleFile& file, std::string& general, std::string& detail);
// visibleLimit: how many leading bytes of general + LF + detail must come out
// exactly as the full walk gives them; see xm_summary.cpp for what the bound
// saves and why it shows nothing different within that many bytes.
void XmSummary(ModuleFile& file, std::string& general, std::string& detail, size_t visibleLimit);
