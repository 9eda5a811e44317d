// libFuzzer target: the decoder path of modshim over the libopenmpt engine.
// The input is the module file.  modshim's streams run over the tests' fake
// platform table, which serves the input from memory as the file's read-only
// view, so no disk is touched; the engine's code is linked in and found as
// MPP_GetModAPI.
// Each input is opened, rendered for a few blocks, seeked and closed, and
// every record, block and platform resource is checked for what a host
// relies on.  How many frames a block asks for, how many blocks are read and
// whether the host's buffer lies at an odd address all follow from a hash of
// the input, so a corpus file is a plain module file and replays the same.
//
// Also built into decoder_regressions_test, which replays
// tests/regressions/decoder through it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine_streams.h"
#include "fake_platform.h"
#include "modapi.h"
#include "platform.h"
#include "plugin_abi.h"
#include "read_record.h"

extern "C" int32_t PLUGIN_CALL MPP_GetModAPI(ModApi** object);

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

constexpr char kFileName[] = "memory:module";
constexpr char kOwnName[] = "memory:/moddll/modshim.dll";
constexpr char kEnginePath[] = "memory:/moddll/MPP.DLL";

uint32_t Fnv1a(const uint8_t* data, size_t size) {
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

struct ReadPlan {
    uint32_t frames;  // per block, 1 to 4096
    int blocks;       // before and after the seek, 1 to 4 each
    bool oddBuffer;   // the host's buffer one byte past an even address
};

ReadPlan PlanFor(const uint8_t* data, size_t size) {
    uint32_t hash = Fnv1a(data, size);
    return {1 + hash % 4096, 1 + static_cast<int>((hash >> 12) % 4), ((hash >> 14) & 1) != 0};
}

// One decRead into a buffer of exactly Frames x 4 bytes (past it: a guard
// byte pattern) and the record's fixed fields.
bool ReadBlock(void* handle, const ReadPlan& plan) {
    constexpr unsigned char kGuard = 0xA5;
    constexpr size_t kGuardBytes = 16;
    const size_t bytes = size_t{plan.frames} * read_record::kBytesPerFrame;
    const size_t offset = plan.oddBuffer ? 1 : 0;
    std::vector<unsigned char> buffer(offset + bytes + kGuardBytes, kGuard);
    TDecReadRec rec;
    std::memset(&rec, kGuard, sizeof rec);
    rec.Handle = handle;
    rec.Buffer = buffer.data() + offset;
    rec.Frames = plan.frames;
    TStatus status = modshim::ReadStream(&rec);
    Require(rec.Handle == handle && rec.Buffer == buffer.data() + offset && rec.Frames == plan.frames);
    Require(rec.SampleRate == 44100 && rec.BitsPerSample == 16 && rec.Channels == 2 && rec.ReadAux == 0);
    Require(rec.BytesWritten <= bytes && rec.BytesWritten % read_record::kBytesPerFrame == 0);
    Require(status == (rec.BytesWritten == 0 ? rcEndOfStream : rcOK));
    if (offset != 0) Require(buffer[0] == kGuard);
    for (size_t i = offset + bytes; i < buffer.size(); ++i) Require(buffer[i] == kGuard);
    return status == rcOK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static modshim::EngineLibrary engine;
    // The file served from memory as the file's view, the engine's code
    // found as MPP_GetModAPI of MPP.DLL beside the bridge; the platform table
    // as it was before the input is put back after it, so that a program
    // that replays inputs keeps its own platform.
    testsupport::FakePlatform platform;
    platform.ownName = kOwnName;
    platform.AddLibrary(kEnginePath, {{"MPP_GetModAPI", reinterpret_cast<void*>(&MPP_GetModAPI)}});
    // The view is a copy that goes away when decOpen returns, as a mapped
    // view does: an engine that kept the address would read freed memory.
    std::vector<unsigned char> view(data, data + size);
    platform.AddFile(kFileName, view.data(), view.size());

    TDecOpenRec open;
    std::memset(&open, 0xA5, sizeof open);
    open.FileName = kFileName;
    const TDecOpenRec before = open;
    TStatus status = modshim::OpenStream(engine, &open);
    std::vector<unsigned char>().swap(view);
    Require(platform.HoldsNothing() && platform.Misuse().empty());
    if (status != rcOK) {
        Require(status == rcOpenFailed);
        Require(std::memcmp(&open, &before, sizeof open) == 0);
        return 0;
    }
    Require(open.FileName == kFileName && open.OpenAux == 2 && open.LengthMs % 1000 == 0 && open.Handle != nullptr);

    const ReadPlan plan = PlanFor(data, size);
    bool playing = true;
    for (int i = 0; i < plan.blocks && playing; ++i) playing = ReadBlock(open.Handle, plan);
    unsigned char seekRequest[16] = {};
    Require(modshim::SeekStream(seekRequest) == rcOK);
    for (int i = 0; i < plan.blocks && playing; ++i) playing = ReadBlock(open.Handle, plan);
    TDecCloseRec close{open.Handle};
    Require(modshim::CloseStream(&close) == rcOK);
    return 0;
}
