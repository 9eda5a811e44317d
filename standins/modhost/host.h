// modhost: a small host that loads module.dec as a player does and uses its
// entry points.  A stand-in outside the system.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "plugin_abi.h"

namespace modhost {

using Args = std::vector<std::string>;

// The plug-in, loaded from <folder of modhost>/../plugins/module.dec.
class PluginHost {
public:
    PluginHost();
    bool loaded() const { return library_ != nullptr; }
    const std::string& path() const { return path_; }
    // Null when the plug-in lacks the export.
    TEntryPoint entry(const char* name) const;

private:
    std::string path_;
    void* library_ = nullptr;
};

// The plug-in loaded once for the whole run; commands share it.
const PluginHost& Plugin();

// A record's text field: its bytes up to the first 0 byte, all of them
// when it holds none.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// Text as JSON string content where every byte is the code point of the same
// value (0x01 is \u0001, 0xE9 is \u00e9): the host's view, byte for byte.
std::string JsonBytes(const std::string& bytes);

// True when `flag` is among args (and removes it).
bool TakeFlag(Args& args, const std::string& flag);
// The value after `option` (and removes both), or `fallback`.
std::string TakeOption(Args& args, const std::string& option, const std::string& fallback);

struct DecoderEntries;
// The plug-in's decOpen, decRead and decClose; false, after saying so on
// standard error, when one of them is missing.
bool FindPluginDecoder(DecoderEntries& decoder);

// Commands: each gets the arguments after its name and returns the exit status.
int PluginInfoCommand(Args args);
int AboutCommand(Args args);
int CheckCommand(Args args);
int InfoCommand(Args args);
int ScanCommand(Args args);
int RenderCommand(Args args);
int PlayCommand(Args args);

}  // namespace modhost
