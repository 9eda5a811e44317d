// modshim.dll: the four decoder entry points over the engine library MPP.DLL.
// Loaded by module.dec on its first decOpen and never unloaded.
#include "engine_streams.h"
#include "platform.h"
#include "plugin_abi.h"

namespace {
modshim::EngineLibrary g_engine;
}  // namespace

#if defined(_WIN32)
// Process attach (reason 1) only switches thread notifications off; nothing
// else happens before the first decOpen.
extern "C" int __stdcall DllMain(void* instance, unsigned long reason, void*) {
    if (reason == 1) plat::DisableThreadNotifications(instance);
    return 1;
}
#endif

// Any thread; the first call loads MPP.DLL from this library's folder.
extern "C" PLUGIN_EXPORT TStatus PLUGIN_CALL decOpen(TDecOpenRec* rec) { return modshim::OpenStream(g_engine, rec); }

// The stream's thread; no allocation, one engine call.
extern "C" PLUGIN_EXPORT TStatus PLUGIN_CALL decRead(TDecReadRec* rec) { return modshim::ReadStream(rec); }

extern "C" PLUGIN_EXPORT TStatus PLUGIN_CALL decSeek(void* request) { return modshim::SeekStream(request); }

// Ends the stream: its handle is dead afterwards.
extern "C" PLUGIN_EXPORT TStatus PLUGIN_CALL decClose(TDecCloseRec* rec) { return modshim::CloseStream(rec); }
