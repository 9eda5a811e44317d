// A modshim.dll without decSeek, for the plug-in's tests: the plug-in must
// not take it for modshim, so none of its entry points may ever be called
// (partialCalls counts them; each returns a status no real one gives).
#include <atomic>
#include <cstdint>

#include "plugin_abi.h"

namespace {
std::atomic<int32_t> g_calls{0};

TStatus Called(TStatus status) {
    g_calls.fetch_add(1);
    return status;
}
}  // namespace

extern "C" PLUGIN_EXPORT TStatus PLUGIN_CALL decOpen(void*) { return Called(77); }
extern "C" PLUGIN_EXPORT TStatus PLUGIN_CALL decRead(void*) { return Called(78); }
extern "C" PLUGIN_EXPORT TStatus PLUGIN_CALL decClose(void*) { return Called(79); }
extern "C" PLUGIN_EXPORT int32_t partialCalls() { return g_calls.load(); }
