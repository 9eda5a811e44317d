// modhost: a small host that loads module.dec as a player does and uses its
// entry points.  A stand-in outside the system.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "plugin_abi.h"

namespace modhost {

// The exit status of every command, the same on both targets.
enum ExitStatus : int {
    kExitSuccess = 0,
    kExitNotModule = 1,   // not a module, the engine refused it, or a file was not overwritten
    kExitUsage = 2,       // the command line is wrong
    kExitNoAudio = 3,     // no audio output to play through
    kExitNoWindow = 3,    // about: no window can be shown (the same kind of lack)
    kExitUnreadable = 4,  // a file or folder (or the plug-in itself) could not be read
    kExitIndex = 5,       // the collection index cannot be used (busy, damaged, newer, or not in this build)
    kExitFailed = 6,      // the command could not go on (out of memory, or another failure of the system)
    kExitInterrupted = 130,
};

// The exit status of a run over several files: the first failure's, so
// that "could not be read" outranks "not a module" only when it came first.
inline int CombineExit(int sofar, int next) { return sofar != kExitSuccess ? sofar : next; }

// The plug-in, loaded from <folder of modhost>/../plugins/module.dec.  When
// the system cannot say where modhost itself is (or its path does not fit),
// nothing is loaded at all: a plug-in looked for in a folder guessed from
// an empty path (the root's /plugins) would be one nobody installed.
class PluginHost {
public:
    PluginHost();
    bool loaded() const { return library_ != nullptr; }
    // Empty when the plug-in's path is not known (see failure()).
    const std::string& path() const { return path_; }
    // Why no plug-in was looked for; empty when one was.
    const std::string& failure() const { return failure_; }
    // Null when the plug-in lacks the export.
    TEntryPoint entry(const char* name) const;

private:
    std::string path_;
    std::string failure_;
    void* library_ = nullptr;
};

// The plug-in loaded once for the whole run; commands share it.
const PluginHost& Plugin();
// True when the plug-in is loaded; else says why on standard error.
bool PluginReady();

// A record's text field: its bytes up to the first 0 byte, all of them
// when it holds none.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// Text for a person: UTF-8, shown as lines (plat::host::ShownText: no
// control but its line feeds reaches the terminal), converted for the
// terminal or the console.  A file name or one-line field inside it is
// shown as a Line by its caller, so that it cannot break the line.
void Say(const std::string& utf8);
// "modhost: " and the text, shown as one Line, and a line end, on standard
// error: a file name in the message needs nothing more.
void Complain(const std::string& utf8);
// One line of machine-readable output (JSON), as UTF-8 bytes.
void PrintLine(const std::string& bytes);

// A file name as given on the command line, as a person reads it in a
// message (plat::host::ShownPath: UTF-8, no control characters).
std::string ShownName(const std::string& argument);

// The bytes in lower-case hexadecimal: a file name's own bytes in JSON
// (key "file_bytes") where they are no UTF-8.
std::string HexBytes(std::string_view bytes);

// Why `path` cannot be handed to the plug-in as a module file, in the
// system's words ("No such file or directory", "Is a directory", "not a
// regular file", "Permission denied"); empty when it is a readable regular
// file.  Never opens anything but a regular file, so FIFOs never block.
std::string UnreadableReason(const std::string& path);

struct DecoderEntries;
// The plug-in's decOpen, decRead and decClose; false, after saying so on
// standard error, when one of them is missing.
bool FindPluginDecoder(DecoderEntries& decoder);

// What a status of the plug-in means to a user, by the entry point that
// returned it: "not a MOD, S3M, XM or IT module", "the engine could not
// load it", "the decoder library could not be loaded".
std::string CheckStatusText(TStatus status);
std::string OpenStatusText(TStatus status);

// "m:ss" playing time for a length in milliseconds (h:mm:ss past an hour).
std::string DurationText(uint64_t ms);

}  // namespace modhost
