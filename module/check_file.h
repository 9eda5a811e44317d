// The file check: recognises a module and fills the host's TCheckFileRec.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "plugin_abi.h"

class ModuleFile;

// The information text (general text, one line feed, detail text) as it
// goes into a field of `capacity` bytes: a text that does not fit with its
// 0 byte is cut after the last line feed that does, so the field still
// holds whole lines only and ends with a line feed and its 0 byte.
size_t InfoLengthThatFits(std::string_view info, size_t capacity);

// Fills the requested fields of rec from an open file: information text,
// type name, title tag, in that order.  rcNotSupported for a file of no known
// type, the record then untouched.  The file's reads are held to the read
// budget (module_file.h).  inCheckFile is this over the platform file; the
// fuzz target runs it over an in-memory image.
TStatus CheckOpenFile(ModuleFile& file, TCheckFileRec& rec);
