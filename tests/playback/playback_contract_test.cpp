// Playback through the real libraries over the scripted engine: modshim.dll's
// calls into the engine (order, arguments, releases), the records it fills or
// leaves alone, and module.dec's forwarding.  Cases that need a fresh process
// (libraries missing, then put in place; racing first calls; modshim under
// another name) run in a copy of this program inside a layout of their own.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "layout.h"
#include "plugin_abi.h"
#include "scripted_engine.h"

namespace {

using scripted::Call;
using scripted::kFactoryCall;
using testsupport::Decoder;
using testsupport::Layout;
using testsupport::Library;
using testsupport::ModuleBytes;
using testsupport::ScriptedEngine;
using testsupport::StagedFile;

// Values of Call::slot in the engine's log. The factory call is logged under kFactoryCall, so one
// list of slots gives the whole order of events.
constexpr uint32_t kRelease = 1, kLoadFromMemory = 3, kSetMixFormat = 5, kRender = 6, kGetLength = 14;
// A field that a call leaves unwritten reads as 0xCDCDCDCD, which equals none of the values
// expected here, so a forgotten write fails just as a stray one does.
constexpr unsigned char kFill = 0xCD;

// A record and the bytes after it, all kFill before a call, so that every
// byte a call writes, or must not write, shows.
template <typename Rec>
struct Filled {
    // The record comes first and the guard bytes follow it, so a callee that takes the record for
    // a longer one writes into `after`.
    Rec rec;
    unsigned char after[16];
};

// Fills the whole object, padding included, because SameBytes compares padding too. Rec has to be
// a plain record for memset to be allowed on it.
template <typename Rec>
Filled<Rec> MakeFilled() {
    Filled<Rec> filled;
    std::memset(&filled, kFill, sizeof filled);
    return filled;
}

// Compares pointers by value, not what they point to, and includes the guard bytes after the
// record.
template <typename Rec>
bool SameBytes(const Filled<Rec>& a, const Filled<Rec>& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The sizes are used up one per render, and a render past the last one yields 0 bytes: {4096,
// 1000} gives 4096, 1000, then 0 for each later read. Nothing here checks the list against the
// capacity of renderSizes; the longest list in these tests has six entries.
scripted::Script MakeScript(uint32_t lengthSeconds, std::initializer_list<uint32_t> renderSizes) {
    scripted::Script script;
    script.lengthSeconds = lengthSeconds;
    for (uint32_t size : renderSizes) script.renderSizes[script.renderSizeCount++] = size;
    return script;
}

// Keeps the order of the calls, so one comparison with an expected list catches a missing, an
// extra and a swapped call alike.
std::vector<uint32_t> SlotsOf(const std::vector<Call>& calls) {
    std::vector<uint32_t> slots;
    for (const Call& call : calls) slots.push_back(call.slot);
    return slots;
}

// The format fields are expected at the end of the stream as well, when bytesWritten is 0.
// ASSERT_EQ leaves only this helper at the first damaged guard byte; the calling test goes on.
void ExpectReadFields(const Filled<TDecReadRec>& read, uint32_t bytesWritten) {
    EXPECT_EQ(read.rec.BytesWritten, bytesWritten);
    EXPECT_EQ(read.rec.SampleRate, 44100u);
    EXPECT_EQ(read.rec.BitsPerSample, 16u);
    EXPECT_EQ(read.rec.Channels, 2u);
    EXPECT_EQ(read.rec.ReadAux, 0u);
    for (unsigned char byte : read.after) ASSERT_EQ(byte, kFill);
}

// decOpen on `file` that must fail with `status` and leave every byte alone.
void ExpectOpenFails(const Decoder& decoder, const std::string& file, TStatus status) {
    auto rec = MakeFilled<TDecOpenRec>();
    rec.rec.FileName = file.c_str();
    // Copied after FileName is set, so a failed decOpen that changes the caller's pointer is
    // caught too.
    auto before = rec;
    EXPECT_EQ(decoder.open(&rec.rec), status);
    EXPECT_TRUE(SameBytes(rec, before)) << "record written by a failed decOpen";
}

// Opens `file`; rcOK with LengthMs, Handle and OpenAux written.
void* OpenStream(const Decoder& decoder, const std::string& file, uint32_t lengthMs) {
    auto rec = MakeFilled<TDecOpenRec>();
    rec.rec.FileName = file.c_str();
    EXPECT_EQ(decoder.open(&rec.rec), rcOK);
    // Both sides are char pointers, so this compares addresses: decOpen must leave the pointer
    // itself alone, not merely keep the same text.
    EXPECT_EQ(rec.rec.FileName, file.c_str());
    EXPECT_EQ(rec.rec.LengthMs, lengthMs);
    EXPECT_EQ(rec.rec.OpenAux, 2u);
    for (unsigned char byte : rec.after) EXPECT_EQ(byte, kFill);
    // The caller now owes a decClose. In ModshimContract a stream left open fails the liveObjects
    // check in TearDown.
    return rec.rec.Handle;
}

// One decRead of `frames` frames; checks the status, the five out fields and
// that the bytes are object `ordinal`'s stream from `position` on, with no
// byte written past them.
void ReadBlock(const Decoder& decoder, void* handle, uint32_t frames, uint32_t bytes, uint32_t ordinal,
               uint32_t position) {
    // Four bytes per frame (two channels of 16 bits) plus 16 guard bytes: 100 frames give a buffer
    // of 416 bytes.
    std::vector<unsigned char> buffer(frames * 4 + 16, kFill);
    auto read = MakeFilled<TDecReadRec>();
    read.rec.Handle = handle;
    read.rec.Buffer = buffer.data();
    read.rec.Frames = frames;
    // Only an empty block is the end. A short one, such as 1000 bytes out of 4096, must still
    // return rcOK.
    EXPECT_EQ(decoder.read(&read.rec), bytes == 0 ? rcEndOfStream : rcOK);
    EXPECT_EQ(read.rec.Handle, handle);
    EXPECT_EQ(read.rec.Buffer, buffer.data());
    EXPECT_EQ(read.rec.Frames, frames);
    ExpectReadFields(read, bytes);
    // `position` counts bytes from the start of the stream, so a repeated or skipped block shows
    // as wrong bytes even when its size is right.
    for (uint32_t i = 0; i < bytes; ++i) ASSERT_EQ(buffer[i], scripted::StreamByte(ordinal, position + i)) << i;
    // Covers the unused rest of a short block as well as the guard bytes: after 1000 bytes of a
    // 1024-frame read, indexes 1000 to 4111 must still hold kFill.
    for (size_t i = bytes; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], kFill) << i;
}

// Returns the status instead of checking it, so that each test states what it expects.
TStatus CloseStream(const Decoder& decoder, void* handle) {
    TDecCloseRec rec{handle};
    return decoder.close(&rec);
}

// No stream behind the record: decRead reports the end with all five fields,
// decSeek and decClose answer rcOK, and none of them touches anything else.
void ExpectNoStreamAnswers(const Decoder& decoder) {
    // Only Handle is set. Buffer and Frames keep the fill pattern and describe no usable buffer,
    // so decRead has to decide from the null handle alone.
    auto read = MakeFilled<TDecReadRec>();
    read.rec.Handle = nullptr;
    EXPECT_EQ(decoder.read(&read.rec), rcEndOfStream);
    ExpectReadFields(read, 0);
    // Here even the handle is the fill pattern, not null: decSeek must answer without following
    // it.
    auto request = MakeFilled<TDecCloseRec>();
    auto requestBefore = request;
    EXPECT_EQ(decoder.seek(&request.rec), rcOK);
    EXPECT_TRUE(SameBytes(request, requestBefore));
    auto close = MakeFilled<TDecCloseRec>();
    close.rec.Handle = nullptr;
    auto closeBefore = close;
    EXPECT_EQ(decoder.close(&close.rec), rcOK);
    EXPECT_TRUE(SameBytes(close, closeBefore));
}

// ---------------------------------------------------------------------------
// modshim.dll, loaded directly, in one layout for the whole suite.

class ModshimContract : public ::testing::Test {
protected:
    // The libraries are loaded once for all tests of the suite, after both files are in place. The
    // engine has to lie in modshim's own folder, since that is where modshim looks for it.
    static void SetUpTestSuite() {
        layout_.emplace(Layout::Fresh("modshim_contract"));
        layout_->Put(StagedFile("plugins/moddll/modshim.dll"), "plugins/moddll/modshim.dll");
        layout_->Put(StagedFile("tests/scripted_engine/MPP.DLL"), "plugins/moddll/MPP.DLL");
        modshim_.emplace(layout_->Path("plugins/moddll/modshim.dll"));
        // The same path that modshim loads the engine from, so the script set here and the log
        // read here belong to the engine instance modshim calls.
        engine_.emplace(layout_->Path("plugins/moddll/MPP.DLL"));
    }

    // A failed ASSERT in SetUp keeps the test body from running. The reset comes last and gives
    // each test an empty log and object numbers that start at 1 again, which the ordinals passed
    // to ReadBlock rely on.
    void SetUp() override {
        ASSERT_TRUE(modshim_->loaded());
        ASSERT_TRUE(decoder().complete());
        ASSERT_TRUE(engine_->bound());
        engine_->reset();
    }

    // Runs after every test, so a leaked engine object or a call to a slot modshim has no use for
    // fails the test that caused it.
    void TearDown() override {
        EXPECT_EQ(engine_->liveObjects(), 0);
        EXPECT_EQ(engine_->UnusedSlotCalls(), 0u);
    }

    static Decoder decoder() { return Decoder(*modshim_); }
    // Rewrites the same song.mod each time: a path kept from an earlier call then names the new
    // contents.
    static std::string Song(size_t size) { return layout_->WriteFile("song.mod", ModuleBytes(size)); }

    // The optionals stay empty until SetUpTestSuite, because the libraries can be loaded only once
    // their files exist. Static objects are destroyed in reverse order, so engine_ and modshim_ go
    // before layout_.
    static inline std::optional<Layout> layout_;
    static inline std::optional<Library> modshim_;
    static inline std::optional<ScriptedEngine> engine_;
};

TEST_F(ModshimContract, OpenHandsTheFileToTheEngineThenSetsTheFormatThenAsksTheLength) {
    std::vector<unsigned char> bytes = ModuleBytes(3000);
    std::string song = layout_->WriteFile("song.mod", bytes);
    // No render sizes are needed, as this test never reads.
    scripted::Script script = MakeScript(185, {});
    engine_->setScript(&script);

    void* handle = OpenStream(decoder(), song, 185000);

    std::vector<Call> calls = engine_->Calls();
    ASSERT_EQ(SlotsOf(calls), (std::vector<uint32_t>{kFactoryCall, kLoadFromMemory, kSetMixFormat, kGetLength}));
    // The handle given to the host is the address of the engine object itself, and every later
    // call must go to that same object.
    EXPECT_EQ(reinterpret_cast<void*>(calls[0].self), handle);
    for (const Call& call : calls) EXPECT_EQ(call.self, calls[0].self);
    EXPECT_EQ(calls[1].args[0], 3000u);
    EXPECT_EQ(calls[1].checksum, scripted::Checksum(bytes.data(), bytes.size())) << "not the file's bytes";
    EXPECT_EQ(calls[2].args[0], 44100u);
    EXPECT_EQ(calls[2].args[1], 2u);
    EXPECT_EQ(calls[2].args[2], 16u);

    EXPECT_EQ(CloseStream(decoder(), handle), rcOK);
    // Closing releases the object exactly once, and it is the one the factory call made.
    std::vector<Call> releases = engine_->CallsTo({kRelease});
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].self, calls[0].self);
}

TEST_F(ModshimContract, LengthIsTheEnginesSecondsTimes1000As32Bits) {
    // The product is cut to 32 bits: 4294967 x 1000 = 4294967000 still fits, while 4294968 x 1000
    // = 4294968000 exceeds 2^32 by 704, and 704 is what the host gets.
    const struct {
        uint32_t seconds, lengthMs;
    } cases[] = {{0, 0}, {1, 1000}, {185, 185000}, {4294967, 4294967000u}, {4294968, 704}};
    std::string song = Song(100);
    for (const auto& c : cases) {
        scripted::Script script = MakeScript(c.seconds, {});
        engine_->setScript(&script);
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(CloseStream(decoder(), OpenStream(decoder(), song, c.lengthMs)), rcOK);
    }
}

TEST_F(ModshimContract, ReadAsksFramesTimesFourBytesAndOnlyZeroEndsTheStream) {
    scripted::Script script = MakeScript(1, {4096, 1000});
    engine_->setScript(&script);
    void* handle = OpenStream(decoder(), Song(500), 1000);

    ReadBlock(decoder(), handle, 1024, 4096, 1, 0);
    ReadBlock(decoder(), handle, 1024, 1000, 1, 4096);  // a short block is an ordinary one
    ReadBlock(decoder(), handle, 1024, 0, 1, 5096);
    ReadBlock(decoder(), handle, 1024, 0, 1, 5096);  // after the end the engine is asked again

    // Each of the four reads reaches the engine and asks for 1024 x 4 = 4096 bytes, whatever the
    // block before it returned.
    std::vector<Call> renders = engine_->CallsTo({kRender});
    ASSERT_EQ(renders.size(), 4u);
    for (const Call& render : renders) EXPECT_EQ(render.args[0], 4096u);
    EXPECT_EQ(CloseStream(decoder(), handle), rcOK);
}

// From 2^30 frames on, Frames x 4 does not fit in 32 bits: the engine is
// asked for the most whole frames that fit, and the stream goes on.  (The
// host's buffer is smaller than it claims here; the engine writes only the
// block it was scripted to.)
TEST_F(ModshimContract, HugeReadAsksForTheMostWholeFramesThatFit) {
    // 0x3FFFFFFF x 4, the largest multiple of four that 32 bits hold.
    constexpr uint32_t kMostBytes = 0xFFFFFFFCu;
    // A plain 32-bit product would turn 0x40000000 frames into 0 bytes and 0x40000001 into 4. The
    // last case lies just below the limit and must be passed on exactly: 0x3FFFFFFE x 4 =
    // 0xFFFFFFF8.
    const struct {
        uint32_t frames, bytes;
    } cases[] = {{0x3FFFFFFFu, kMostBytes}, {0x40000000u, kMostBytes}, {0x40000001u, kMostBytes},
                 {0x80000000u, kMostBytes}, {0xFFFFFFFFu, kMostBytes}, {0x3FFFFFFEu, 0xFFFFFFF8u}};
    // One block for each of the six cases, so the script itself never ends the stream, and an end
    // can only come from a wrong request.
    scripted::Script script = MakeScript(1, {4096, 4096, 4096, 4096, 4096, 4096});
    engine_->setScript(&script);
    void* handle = OpenStream(decoder(), Song(500), 1000);
    std::vector<unsigned char> buffer(4096);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        TDecReadRec read{handle, buffer.data(), c.frames, 0, 0, 0, 0, 0};
        EXPECT_EQ(decoder().read(&read), rcOK) << "the stream ended";
        EXPECT_EQ(read.BytesWritten, 4096u);
        EXPECT_EQ(engine_->CallsTo({kRender}).back().args[0], c.bytes);
    }
    EXPECT_EQ(CloseStream(decoder(), handle), rcOK);
}

TEST_F(ModshimContract, SeekChangesNothing) {
    scripted::Script script = MakeScript(1, {400, 400});
    engine_->setScript(&script);
    void* handle = OpenStream(decoder(), Song(500), 1000);
    ReadBlock(decoder(), handle, 100, 400, 1, 0);
    // The count is taken after the first read, so any engine call made by decSeek shows as a
    // difference.
    size_t callsBefore = engine_->Calls().size();

    auto request = MakeFilled<TDecReadRec>();
    auto before = request;
    EXPECT_EQ(decoder().seek(&request.rec), rcOK);
    EXPECT_TRUE(SameBytes(request, before));
    EXPECT_EQ(engine_->Calls().size(), callsBefore);

    ReadBlock(decoder(), handle, 100, 400, 1, 400);  // the samples after the last ones delivered
    EXPECT_EQ(CloseStream(decoder(), handle), rcOK);
}

// Every failed decOpen leaves the record as the host passed it and ends the
// object it took with exactly one Release.
TEST_F(ModshimContract, FailedOpenLeavesTheRecordAndReleasesItsObject) {
    // The slots show how far each open got. The object is made before the file is read, so an
    // empty or absent file still costs a factory call and a Release, but no load. When the factory
    // stores no object, there is nothing to release.
    const struct Case {
        const char* name;
        long fileSize;  // -1: no such file
        int32_t loadResult;
        bool factoryStoresNoObject;
        std::vector<uint32_t> slots;
    } cases[] = {
        {"rejected by the engine", 3000, 1, false, {kFactoryCall, kLoadFromMemory, kRelease}},
        {"empty file", 0, 0, false, {kFactoryCall, kRelease}},
        {"no such file", -1, 0, false, {kFactoryCall, kRelease}},
        {"factory stores no object", 3000, 0, true, {kFactoryCall}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the log between cases, so calls[0] is this case's own factory call.
        engine_->reset();
        scripted::Script script = MakeScript(5, {});
        script.loadResult = c.loadResult;
        script.factoryStoresNoObject = c.factoryStoresNoObject;
        engine_->setScript(&script);
        std::string file = c.fileSize < 0 ? layout_->Path("files/absent.mod") : Song(static_cast<size_t>(c.fileSize));

        ExpectOpenFails(decoder(), file, rcOpenFailed);
        std::vector<Call> calls = engine_->Calls();
        EXPECT_EQ(SlotsOf(calls), c.slots);
        for (const Call& call : calls) EXPECT_EQ(call.self, calls[0].self);
        // Checked inside the loop as well as in TearDown, so that a leak is reported under the
        // name of its case.
        EXPECT_EQ(engine_->liveObjects(), 0);
    }
}

TEST_F(ModshimContract, TwoStreamsEachHoldTheObjectOfTheirOwnFactoryCall) {
    // Each object goes through the sizes on its own: the four reads below all get 300 bytes,
    // although only three sizes are listed.
    scripted::Script script = MakeScript(2, {300, 300, 300});
    engine_->setScript(&script);
    std::string song = Song(800);
    void* first = OpenStream(decoder(), song, 2000);
    void* second = OpenStream(decoder(), song, 2000);
    ASSERT_NE(first, second);

    // The reads alternate. The third must continue the first stream at byte 300, undisturbed by
    // the read of the second.
    ReadBlock(decoder(), first, 100, 300, 1, 0);
    ReadBlock(decoder(), second, 100, 300, 2, 0);
    ReadBlock(decoder(), first, 100, 300, 1, 300);
    EXPECT_EQ(CloseStream(decoder(), first), rcOK);
    std::vector<Call> releases = engine_->CallsTo({kRelease});
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(reinterpret_cast<void*>(releases[0].self), first);

    // Closing the first stream must not disturb the second, which goes on from its own position.
    ReadBlock(decoder(), second, 100, 300, 2, 300);
    EXPECT_EQ(CloseStream(decoder(), second), rcOK);
}

TEST_F(ModshimContract, NullHandleReadsAsTheEndAndClosesAsNothing) {
    ExpectNoStreamAnswers(decoder());
    // A null handle is answered before the engine is involved; not even the factory is called.
    EXPECT_TRUE(engine_->Calls().empty());
}

// ---------------------------------------------------------------------------
// Cases in a fresh process: the parent builds the layout, the child (the
// DISABLED_InFreshProcess test of the same name) runs in it.

struct FreshCase {
    // Used three times: as the layout's name, as the suffix of the parameterised test and as the
    // name of the child's test. It must therefore be a valid identifier and match a
    // DISABLED_InFreshProcess test below.
    const char* name;
    // (staged file, place in the layout)
    std::vector<std::pair<const char*, const char*>> files;
};

// Files under spare/ are out of the libraries' reach until a test moves them into place.
// EngineWithoutFactory and ModshimUnderAnotherName install no module.dec, because they load
// modshim directly.
const FreshCase kFreshCases[] = {
    {"ModshimMissingThenPutInPlace",
     {{"plugins/module.dec", "plugins/module.dec"},
      {"plugins/moddll/modshim.dll", "spare/modshim.dll"},
      {"tests/scripted_engine/MPP.DLL", "spare/MPP.DLL"}}},
    {"ModshimWithoutAllExports",
     {{"plugins/module.dec", "plugins/module.dec"},
      {"tests/partial_modshim/modshim.dll", "plugins/moddll/modshim.dll"}}},
    {"RacingFirstOpens",
     {{"plugins/module.dec", "plugins/module.dec"},
      {"plugins/moddll/modshim.dll", "plugins/moddll/modshim.dll"},
      {"tests/scripted_engine/MPP.DLL", "plugins/moddll/MPP.DLL"}}},
    {"EngineWithoutFactory",
     {{"plugins/moddll/modshim.dll", "plugins/moddll/modshim.dll"},
      {"tests/engine_no_factory/MPP.DLL", "plugins/moddll/MPP.DLL"}}},
    // The bridge finds its folder by its own code's address, whatever its
    // file is called: the engine beside it is used, not one beside the host.
    {"ModshimUnderAnotherName",
     {{"plugins/moddll/modshim.dll", "plugins/moddll/bridge.dll"},
      {"tests/scripted_engine/MPP.DLL", "plugins/moddll/MPP.DLL"},
      {"tests/engine_no_factory/MPP.DLL", "bin/MPP.DLL"}}},
    // Another program's modshim.dll, with an engine of its own beside it,
    // loaded before ours: ours still plays through the engine of its own
    // folder.
    {"ForeignModshimLoadedFirst",
     {{"plugins/module.dec", "plugins/module.dec"},
      {"plugins/moddll/modshim.dll", "plugins/moddll/modshim.dll"},
      {"tests/scripted_engine/MPP.DLL", "plugins/moddll/MPP.DLL"},
      {"plugins/moddll/modshim.dll", "foreign/modshim.dll"},
      {"tests/scripted_engine/MPP.DLL", "foreign/MPP.DLL"}}},
};

// GoogleTest finds this by argument lookup and prints the case's name; otherwise it would dump the
// bytes of the struct.
void PrintTo(const FreshCase& c, std::ostream* out) { *out << c.name; }

class FreshProcess : public ::testing::TestWithParam<FreshCase> {};

TEST_P(FreshProcess, Passes) {
    const FreshCase& c = GetParam();
    Layout layout = Layout::Fresh(c.name);
    for (const auto& [staged, place] : c.files) {
        // Creates folders such as plugins/moddll or foreign before the file is put there.
        std::filesystem::create_directories(std::filesystem::path(layout.Path(place)).parent_path());
        layout.Put(StagedFile(staged), place);
    }
    EXPECT_TRUE(layout.RunInFreshProcess(std::string("InFreshProcess.") + c.name));
}

// Names each instance after its case, for example Layouts/FreshProcess.Passes/RacingFirstOpens,
// instead of by index.
INSTANTIATE_TEST_SUITE_P(Layouts, FreshProcess, ::testing::ValuesIn(kFreshCases),
                         [](const ::testing::TestParamInfo<FreshCase>& info) { return info.param.name; });

// A layout's module.dec and the scripted engine beside its modshim.dll.
struct InstalledPlugin {
    explicit InstalledPlugin(const Layout& layout)
        : plugin(layout.Path("plugins/module.dec")), decoder(plugin), engine(layout.Path("plugins/moddll/MPP.DLL")) {}
    bool ready() const { return decoder.complete() && engine.bound(); }

    // Members are constructed in the order of declaration, and decoder takes its entry points from
    // plugin, so plugin must stay first.
    Library plugin;
    Decoder decoder;
    ScriptedEngine engine;
};

// GoogleTest skips suites whose name starts with DISABLED_, so an ordinary run does not start
// these tests outside the layout they need.
class DISABLED_InFreshProcess : public ::testing::Test {
protected:
    // TearDown also runs after a failed ASSERT, so the mark says that the test ran, not that it
    // passed.
    void TearDown() override { layout_.MarkRan(); }

    // Must be declared before song_, whose initialiser writes into this layout.
    Layout layout_ = Layout::Current();
    std::string song_ = layout_.WriteFile("song.mod", ModuleBytes(2000));
};

TEST_F(DISABLED_InFreshProcess, ModshimMissingThenPutInPlace) {
    Library plugin(layout_.Path("plugins/module.dec"));
    ASSERT_TRUE(plugin.loaded());
    Decoder decoder(plugin);
    ASSERT_TRUE(decoder.complete());

    // Nothing loaded: no stream to read, seek or close, and decOpen says so.
    ExpectNoStreamAnswers(decoder);
    ExpectOpenFails(decoder, song_, rcNoLibrary);
    // Asked again to show that a failed load neither crashes the next attempt nor changes its
    // answer.
    ExpectOpenFails(decoder, song_, rcNoLibrary);

    // modshim in place but not the engine: modshim's own rcNoLibrary.
    layout_.Put(layout_.Path("spare/modshim.dll"), "plugins/moddll/modshim.dll");
    ExpectOpenFails(decoder, song_, rcNoLibrary);

    // The engine too: the same modshim loads it now, and streams play.
    layout_.Put(layout_.Path("spare/MPP.DLL"), "plugins/moddll/MPP.DLL");
    // Can be bound only now that the file is in place. From here on the test and modshim share
    // this engine.
    ScriptedEngine engine(layout_.Path("plugins/moddll/MPP.DLL"));
    ASSERT_TRUE(engine.bound());
    scripted::Script script = MakeScript(3, {4096, 1000});
    engine.setScript(&script);
    void* handle = OpenStream(decoder, song_, 3000);
    ReadBlock(decoder, handle, 1024, 4096, 1, 0);
    ReadBlock(decoder, handle, 1024, 1000, 1, 4096);
    ReadBlock(decoder, handle, 1024, 0, 1, 5096);
    EXPECT_EQ(CloseStream(decoder, handle), rcOK);
    // Three reads give three renders, the empty last one included, and the single Release comes
    // from the close.
    EXPECT_EQ(SlotsOf(engine.Calls()), (std::vector<uint32_t>{kFactoryCall, kLoadFromMemory, kSetMixFormat, kGetLength,
                                                              kRender, kRender, kRender, kRelease}));

    // modshim's rcOpenFailed passes through unchanged.
    script.loadResult = 1;
    // The changed script is handed over again before the next open.
    engine.setScript(&script);
    ExpectOpenFails(decoder, song_, rcOpenFailed);
    EXPECT_EQ(engine.liveObjects(), 0);
    EXPECT_EQ(engine.UnusedSlotCalls(), 0u);
}

TEST_F(DISABLED_InFreshProcess, ModshimWithoutAllExports) {
    Library plugin(layout_.Path("plugins/module.dec"));
    Decoder decoder(plugin);
    ASSERT_TRUE(decoder.complete());
    ExpectOpenFails(decoder, song_, rcNoLibrary);
    ExpectOpenFails(decoder, song_, rcNoLibrary);
    // Calls forwarded to the partial library would come back as 78 or 79 here, not as the answers
    // for a missing stream.
    ExpectNoStreamAnswers(decoder);

    Library partial(layout_.Path("plugins/moddll/modshim.dll"));
    auto partialCalls = partial.Get<int32_t (*)()>("partialCalls");
    ASSERT_NE(partialCalls, nullptr);
    EXPECT_EQ(partialCalls(), 0) << "an incomplete modshim was called";
}

TEST_F(DISABLED_InFreshProcess, RacingFirstOpens) {
    // Loads module.dec and the engine but opens nothing yet, so the first use of modshim is left
    // to the racing threads.
    InstalledPlugin installed(layout_);
    ASSERT_TRUE(installed.ready());
    const Decoder& decoder = installed.decoder;
    const ScriptedEngine& engine = installed.engine;
    scripted::Script script = MakeScript(1, {4096});
    engine.setScript(&script);

    constexpr int kStreams = 8;
    // The statuses start at -1, so a step that a thread never reached fails its check below. Each
    // thread writes only its own element and buffer, so no lock is needed.
    struct Result {
        TStatus open = -1, read = -1, close = -1;
        uint32_t bytes = 0;
    } results[kStreams];
    std::vector<unsigned char> buffers[kStreams];
    std::vector<std::thread> threads;
    for (int i = 0; i < kStreams; ++i) {
        // `i` is captured by value because the loop changes it while threads run. Everything else
        // is captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, i] {
            TDecOpenRec open{song_.c_str(), 0, nullptr, 0};
            results[i].open = decoder.open(&open);
            if (results[i].open != rcOK) return;
            buffers[i].resize(4096);
            TDecReadRec read{open.Handle, buffers[i].data(), 1024, 0, 0, 0, 0, 0};
            results[i].read = decoder.read(&read);
            results[i].bytes = read.BytesWritten;
            TDecCloseRec close{open.Handle};
            results[i].close = decoder.close(&close);
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (const Result& result : results) {
        EXPECT_EQ(result.open, rcOK);
        EXPECT_EQ(result.read, rcOK);
        EXPECT_EQ(result.bytes, 4096u);
        EXPECT_EQ(result.close, rcOK);
    }
    // Eight streams must mean eight objects and eight releases: no open may share an object or
    // make one too many.
    EXPECT_EQ(engine.CallsTo({kFactoryCall}).size(), size_t{kStreams});
    EXPECT_EQ(engine.CallsTo({kRelease}).size(), size_t{kStreams});
    EXPECT_EQ(engine.liveObjects(), 0);
}

TEST_F(DISABLED_InFreshProcess, EngineWithoutFactory) {
    Library modshim(layout_.Path("plugins/moddll/modshim.dll"));
    Decoder decoder(modshim);
    ASSERT_TRUE(decoder.complete());
    // The engine's file is there but lacks the factory, which counts as a missing library
    // (rcNoLibrary), not as a song that failed to open.
    ExpectOpenFails(decoder, song_, rcNoLibrary);
    ExpectOpenFails(decoder, song_, rcNoLibrary);
}

TEST_F(DISABLED_InFreshProcess, ModshimUnderAnotherName) {
    Library bridge(layout_.Path("plugins/moddll/bridge.dll"));
    Decoder decoder(bridge);
    ASSERT_TRUE(decoder.complete());
    // The engine in bin has no factory, so if modshim picked that one, the open below would fail
    // with rcNoLibrary.
    ScriptedEngine engine(layout_.Path("plugins/moddll/MPP.DLL"));
    ASSERT_TRUE(engine.bound());
    scripted::Script script = MakeScript(7, {});
    engine.setScript(&script);

    EXPECT_EQ(CloseStream(decoder, OpenStream(decoder, song_, 7000)), rcOK);
    EXPECT_EQ(SlotsOf(engine.Calls()),
              (std::vector<uint32_t>{kFactoryCall, kLoadFromMemory, kSetMixFormat, kGetLength, kRelease}));
    EXPECT_EQ(engine.liveObjects(), 0);
}

TEST_F(DISABLED_InFreshProcess, ForeignModshimLoadedFirst) {
    // Must come first: Windows answers a load by bare file name with a module of that name already
    // in the process, which would be this one.
    Library foreign(layout_.Path("foreign/modshim.dll"));
    ASSERT_TRUE(foreign.loaded());
    ScriptedEngine foreignEngine(layout_.Path("foreign/MPP.DLL"));
    ASSERT_TRUE(foreignEngine.bound());
    InstalledPlugin installed(layout_);
    ASSERT_TRUE(installed.ready());
    const Decoder& decoder = installed.decoder;
    const ScriptedEngine& engine = installed.engine;
    scripted::Script script = MakeScript(5, {4096});
    engine.setScript(&script);
    // Both engines get the same script, so a stream through the wrong one would play just as well.
    // Only the two call logs below tell them apart.
    foreignEngine.setScript(&script);

    void* handle = OpenStream(decoder, song_, 5000);
    ReadBlock(decoder, handle, 1024, 4096, 1, 0);
    EXPECT_EQ(CloseStream(decoder, handle), rcOK);
    EXPECT_EQ(SlotsOf(engine.Calls()),
              (std::vector<uint32_t>{kFactoryCall, kLoadFromMemory, kSetMixFormat, kGetLength, kRender, kRelease}));
    EXPECT_TRUE(foreignEngine.Calls().empty()) << "the other program's engine played";
    EXPECT_EQ(engine.liveObjects(), 0);
}

}  // namespace
