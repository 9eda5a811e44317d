/*
 * Finds and loads the plug-in, and gives the commands their common ways of printing text and
 * wording failures. The first call to Plugin() does the loading and leaves either a library handle
 * or the facts for a message, which PluginReady() words. Text for a person goes through ShownText
 * before it is written, while PrintLine passes its bytes on unchanged.
 */
#include "host.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "host_platform.h"
#include "platform.h"
#include "render_stream.h"
#include "terminal_text.h"

namespace modhost {

namespace {

// Empty for a bare name and also for a file directly in the root, where the cut is at 0; the
// constructor takes both as an unknown place.
std::string FolderOf(const std::string& path) {
    size_t cut = path.find_last_of(plat::PathSeparator());
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

}  // namespace

PluginHost::PluginHost() {
    char buffer[4096] = {};
    constexpr uint32_t kCapacity = sizeof buffer - 1;
    const uint32_t n = plat::ModuleFileName(nullptr, buffer, kCapacity);
    // A name that fills the buffer may be cut: as unknown as no name.
    const std::string self = n > 0 && n < kCapacity ? std::string(buffer, n) : std::string();
    const std::string bin = FolderOf(self);
    if (self.empty() || bin.empty()) {
        failure_ = "the system does not say where this program is, so its plugins folder is unknown";
        return;
    }
    const char sep = plat::PathSeparator();
    // With "/" as separator, /opt/mh/bin/modhost has the bin folder /opt/mh/bin, so the path
    // becomes /opt/mh/plugins/module.dec.
    path_ = FolderOf(bin) + sep + "plugins" + sep + "module.dec";
    library_ = plat::LoadLibraryFromPath(path_.c_str());
}

TEntryPoint PluginHost::entry(const char* name) const {
    return reinterpret_cast<TEntryPoint>(plat::FindExport(library_, name));
}

// The static is built on the first call, and threads that arrive meanwhile wait for it, so one
// load serves the whole run.
const PluginHost& Plugin() {
    static const PluginHost host;
    return host;
}

bool PluginReady() {
    if (Plugin().loaded()) return true;
    if (!Plugin().failure().empty()) {
        Complain("cannot load the plug-in: " + Plugin().failure());
        return false;
    }
    const std::string reason = UnreadableReason(Plugin().path());
    Complain("cannot load the plug-in " + Plugin().path() + ": " +
             (reason.empty() ? "not a loadable library" : reason));
    return false;
}

void Say(const std::string& utf8) {
    plat::host::WriteText(plat::host::Stream::Out, plat::host::ShownText(utf8, plat::host::TextShape::Lines));
}

void Complain(const std::string& utf8) {
    // Output still buffered goes out first, so that a message follows the rows printed before it.
    std::fflush(stdout);
    const std::string shown = plat::host::ShownText(utf8, plat::host::TextShape::Line);
    plat::host::WriteText(plat::host::Stream::Err, "modhost: " + shown + "\n");
}

void PrintLine(const std::string& bytes) { plat::host::WriteBytes(plat::host::Stream::Out, bytes + "\n"); }

std::string ShownName(const std::string& argument) {
    return plat::host::ShownPath(plat::host::PathFromArgument(argument));
}

std::string HexBytes(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, because a byte above 0x7f must not become a negative index; 0xe9 gives "e9".
    for (unsigned char c : bytes) out += {kDigits[c >> 4], kDigits[c & 15]};
    return out;
}

std::string UnreadableReason(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path p = plat::host::PathFromArgument(path);
    const fs::file_status status = fs::status(p, ec);
    if (ec) return ec.message();
    if (fs::is_directory(status)) return std::make_error_code(std::errc::is_a_directory).message();
    if (!fs::is_regular_file(status)) return "not a regular file";
    // fopen need not set errno, so a value left by an earlier call could pass for the reason.
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return errno != 0 ? std::generic_category().message(errno) : "cannot be opened";
    std::fclose(file);
    return {};
}

std::string CheckStatusText(TStatus status) {
    return status == rcNotSupported ? "not a MOD, S3M, XM or IT module" : OpenStatusText(status);
}

std::string OpenStatusText(TStatus status) { return StatusText(status); }

std::string DurationText(uint64_t ms) {
    // Rounded before the form is chosen: 59500 ms gives "1:00", and 3599500 ms gives "1:00:00",
    // not "60:00".
    const uint64_t seconds = (ms + 500) / 1000;
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                      static_cast<unsigned long long>(seconds / 60 % 60),
                      static_cast<unsigned long long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                      static_cast<unsigned long long>(seconds % 60));
    }
    return text;
}

}  // namespace modhost
