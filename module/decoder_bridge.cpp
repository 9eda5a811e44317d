// decOpen, decRead, decSeek and decClose of the plug-in: forwarded to the
// exports of the same name in modshim.
#include "decoder_bridge.h"

#include <algorithm>
#include <cstring>

#include "read_record.h"

namespace decoder_bridge {
namespace {

constexpr size_t kNoSeparator = static_cast<size_t>(-1);

bool IsSeparator(char c, const PathSyntax& syntax) {
    return c == syntax.separator || (c != '\0' && std::strchr(syntax.alsoSeparators, c) != nullptr);
}

bool IsLeadByte(char c, const PathSyntax& syntax) {
    return syntax.isLeadByte != nullptr && syntax.isLeadByte(static_cast<unsigned char>(c));
}

ModshimLibrary g_modshim;

}  // namespace

const PathSyntax& HostPaths() { return plat::PathSeparator() == '\\' ? kWindowsPaths : kPosixPaths; }

// Walks forward so that the second byte of a double-byte character is never
// taken for a separator, nor for the separator a later one follows.
size_t FolderPartLength(const char* path, size_t length, const PathSyntax& syntax) {
    size_t last = kNoSeparator;
    bool lastFollowsSeparator = false;
    bool previousIsSeparator = false;
    for (size_t i = 0; i < length; ++i) {
        if (IsLeadByte(path[i], syntax) && i + 1 < length) {
            ++i;
            previousIsSeparator = false;
            continue;
        }
        bool separator = IsSeparator(path[i], syntax);
        if (separator) {
            last = i;
            lastFollowsSeparator = previousIsSeparator;
        }
        previousIsSeparator = separator;
    }
    if (last == kNoSeparator) return 0;
    bool keepSeparator = path[last] != syntax.separator || last == 0 || lastFollowsSeparator;
    return keepSeparator ? last + 1 : last;
}

ModshimPath ModshimPathFor(const char* path, size_t length, const PathSyntax& syntax) {
    length = std::min(length, kExecutablePathCapacity);
    size_t folder = FolderPartLength(path, FolderPartLength(path, length, syntax), syntax);
    ModshimPath result{};
    std::memcpy(result.text, path, folder);
    for (size_t i = 0; i + 1 < sizeof kModshimPlace; ++i)
        result.text[folder + i] = kModshimPlace[i] == '\\' ? syntax.separator : kModshimPlace[i];
    return result;
}

TEntryPoint ModshimLibrary::Open() {
    TEntryPoint open = Entry(kOpen);
    return open != nullptr ? open : Load();
}

// The executable's path is the buffer's bytes up to the first 0 byte, or all
// of them when the platform cut the name.  No path at all (the platform call
// failed) gives no place to look: not loaded.
TEntryPoint ModshimLibrary::Load() {
    char executable[kExecutablePathCapacity] = {};
    if (plat::ModuleFileName(nullptr, executable, sizeof executable) == 0) return nullptr;
    size_t length = static_cast<size_t>(std::find(executable, executable + sizeof executable, '\0') - executable);
    ModshimPath path = ModshimPathFor(executable, length, HostPaths());
    return reinterpret_cast<TEntryPoint>(cache_.Load(path.text, kExportNames));
}

TStatus ForwardOpen(ModshimLibrary& modshim, TDecOpenRec* rec) {
    TEntryPoint open = modshim.Open();
    return open != nullptr ? open(rec) : rcNoLibrary;
}

// Before modshim is loaded there is no stream to read: the call reports the
// end of the stream the way modshim reports it (BytesWritten 0, the format
// fields written), the one answer to decRead that every host handles by
// stopping.  A failure code that decRead never returns would leave a host
// guessing.
TStatus ForwardRead(const ModshimLibrary& modshim, TDecReadRec* rec) {
    TEntryPoint read = modshim.Read();
    if (read != nullptr) return read(rec);
    return rec != nullptr ? read_record::FinishRead(*rec, 0) : rcEndOfStream;
}

// Before modshim is loaded there is nothing to seek or close: rcOK, the only
// result these two ever give.
TStatus ForwardSeek(const ModshimLibrary& modshim, void* request) {
    TEntryPoint seek = modshim.Seek();
    return seek != nullptr ? seek(request) : rcOK;
}

TStatus ForwardClose(const ModshimLibrary& modshim, TDecCloseRec* rec) {
    TEntryPoint close = modshim.Close();
    return close != nullptr ? close(rec) : rcOK;
}

}  // namespace decoder_bridge

// Any thread.  The first call loads modshim (and modshim the engine).
extern "C" PLUGIN_EXPORT TStatus PLUGIN_CALL decOpen(TDecOpenRec* rec) {
    return decoder_bridge::ForwardOpen(decoder_bridge::g_modshim, rec);
}

// The stream's thread, as for every call of one stream.
extern "C" PLUGIN_EXPORT TStatus PLUGIN_CALL decRead(TDecReadRec* rec) {
    return decoder_bridge::ForwardRead(decoder_bridge::g_modshim, rec);
}

extern "C" PLUGIN_EXPORT TStatus PLUGIN_CALL decSeek(void* request) {
    return decoder_bridge::ForwardSeek(decoder_bridge::g_modshim, request);
}

extern "C" PLUGIN_EXPORT TStatus PLUGIN_CALL decClose(TDecCloseRec* rec) {
    return decoder_bridge::ForwardClose(decoder_bridge::g_modshim, rec);
}
