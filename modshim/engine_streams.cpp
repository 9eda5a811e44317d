#include "engine_streams.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "owned.h"
#include "read_record.h"

namespace modshim {
namespace {

using read_record::FinishRead;
using read_record::kBitsPerSample;
using read_record::kBytesPerFrame;
using read_record::kChannels;
using read_record::kSampleRate;

constexpr char kEngineFileName[] = "MPP.DLL";
constexpr uint32_t kOpenAux = 2;
constexpr uint32_t kMsPerSecond = 1000;

struct EngineObjectTraits {
    using Value = ModApi*;
    static Value None() { return nullptr; }
    static bool Valid(Value v) { return v != nullptr; }
    static void LetGo(Value v) { v->methods->Release(v); }
};

// The members of OpenStream are declared in the order they are taken, so
// they are let go in reverse order on every path.
using EngineObject = plat::Owned<EngineObjectTraits>;

// The buffer size handed to Render for a request of `frames`.  Frames x 4
// does not fit in 32 bits from 2^30 frames on; such a request asks for the
// most whole frames that do fit, so the stream goes on instead of ending
// (a product of 0) or rendering a few frames (a wrapped product).  It is
// never more than the host's buffer holds.
constexpr uint32_t kMaxRequestFrames = UINT32_MAX / kBytesPerFrame;
constexpr uint32_t RequestBytes(uint32_t frames) { return std::min(frames, kMaxRequestFrames) * kBytesPerFrame; }

// The factory's result is not looked at; the pointer is preset so that a
// factory that stores nothing leaves null (no object), not stack garbage.
EngineObject NewEngineObject(ModApiFactory factory) {
    ModApi* object = nullptr;
    factory(&object);
    return EngineObject(object);
}

// Hands the whole file to the engine through a read-only view and, when the
// engine accepts it, fixes the output format and fills the record.  The view,
// the mapping and the file are gone when this returns; the engine keeps its
// own copy.
//
// The engine gets the smaller of the file size and the view's length: a file
// that shrank between the two (others may write it meanwhile) must not make
// the engine read past the view.  Nothing mapped means nothing to load; the
// engine is never asked to load 0 bytes.
//
// The view is watched while it is mapped: when the file is shortened (or its
// pages cannot be read) while the engine loads, the faulting read is mended
// in place and runs again, and the engine finishes over bytes that are no
// longer the file.  What it loaded is then not the module: the open fails,
// as for a file that changed while it opened, and the engine object is
// released.  A view that cannot be watched is not handed over.
bool LoadModuleFile(ModApi* object, TDecOpenRec& rec) {
    plat::OwnedFile file(plat::OpenForReading(rec.FileName));
    if (!file) return false;
    uint32_t size = plat::FileSize(file.get());
    plat::OwnedMapping mapping(plat::CreateReadOnlyMapping(file.get()));
    if (!mapping) return false;
    plat::OwnedView view(plat::MapReadOnlyView(mapping.get()));
    if (!view) return false;
    uint32_t usable = static_cast<uint32_t>(std::min<size_t>(size, view.get().length));
    if (usable == 0) return false;
    plat::WatchedView watched(std::move(view), file.get());
    if (!watched.watching()) return false;

    const ModApiMethods& engine = *object->methods;
    if (engine.LoadFromMemory(object, watched.view().data, usable) != 0) return false;
    if (watched.mended()) return false;
    engine.SetMixFormat(object, kSampleRate, kChannels, kBitsPerSample);
    uint32_t seconds = engine.GetLength(object);
    rec.OpenAux = kOpenAux;
    rec.Handle = object;
    rec.LengthMs = seconds * kMsPerSecond;  // a 32-bit product, as the record holds it
    return true;
}

}  // namespace

bool EnginePathFromOwnName(char* name, uint32_t capacity, uint32_t length, char separator) {
    if (length == 0 || length >= capacity) return false;
    char* last = nullptr;
    for (char* p = name; p != name + length; ++p)
        if (*p == separator) last = p;
    if (last == nullptr) return false;
    size_t folder = static_cast<size_t>(last + 1 - name);
    if (folder + sizeof kEngineFileName > capacity) return false;
    std::memcpy(name + folder, kEngineFileName, sizeof kEngineFileName);
    return true;
}

ModApiFactory EngineLibrary::Factory() {
    auto factory = reinterpret_cast<ModApiFactory>(cache_.Export(0));
    return factory != nullptr ? factory : Load();
}

// The bridge's folder is that of the library this code runs in, found by
// its own address: a lookup by the name "MODSHIM.DLL" would find whichever
// library of that name was loaded first, which may be another program's
// bridge in another folder, with another engine beside it.  Should the
// system not tell (no handle), the platform names the host executable, and
// MPP.DLL is looked for beside the host.  A library without MPP_GetModAPI
// counts as not loaded.
ModApiFactory EngineLibrary::Load() {
    char path[kOwnNameCapacity] = {};
    plat::LibraryHandle self = plat::OwnLibrary();
    uint32_t length = plat::ModuleFileName(self, path, sizeof path);
    if (!EnginePathFromOwnName(path, sizeof path, length, plat::PathSeparator())) return nullptr;
    return reinterpret_cast<ModApiFactory>(cache_.Load(path, kExportNames));
}

// A null record cannot name a file: rcOpenFailed, before anything is loaded.
// A factory that stores no object: rcOpenFailed, nothing to release.
TStatus OpenStream(EngineLibrary& engine, TDecOpenRec* rec) {
    if (rec == nullptr) return rcOpenFailed;
    ModApiFactory factory = engine.Factory();
    if (factory == nullptr) return rcNoLibrary;
    EngineObject object = NewEngineObject(factory);
    if (!object) return rcOpenFailed;
    if (!LoadModuleFile(object.get(), *rec)) return rcOpenFailed;
    object.Give();  // now the host's stream handle, ended by decClose
    return rcOK;
}

// A null Handle (no stream) reads as the end of the stream: rcEndOfStream
// with BytesWritten 0 and the format fields written, which every host
// already handles by stopping and closing.  No engine call is made.
TStatus ReadStream(TDecReadRec* rec) {
    if (rec == nullptr) return rcEndOfStream;
    auto* object = static_cast<ModApi*>(rec->Handle);
    uint32_t bytes = object != nullptr ? object->methods->Render(object, rec->Buffer, RequestBytes(rec->Frames)) : 0;
    return FinishRead(*rec, bytes);
}

TStatus SeekStream(void*) { return rcOK; }

// A null Handle has nothing to release: rcOK, as for every close.
TStatus CloseStream(TDecCloseRec* rec) {
    auto* object = rec != nullptr ? static_cast<ModApi*>(rec->Handle) : nullptr;
    if (object != nullptr) EngineObjectTraits::LetGo(object);
    return rcOK;
}

}  // namespace modshim
