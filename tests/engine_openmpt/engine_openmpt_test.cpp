// The staged MPP.DLL over libopenmpt, through its one export and the method
// table, as the bridge reaches it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine_version.h"
#include "modapi.h"
#include "module_images.h"
#include "platform.h"
#include "plugin_loader.h"

namespace {

using fixtures::Bytes;
using fixtures::SongShape;
using fixtures::SquareWaveMod;
using fixtures::SquareWaveStm;

constexpr uint32_t kFrameBytes = 4;
constexpr uint32_t kRate = 44100;
// Far beyond any fixture song: a Render that never ends fails instead of hanging.
constexpr size_t kMostFrames = 600 * kRate;

ModApiFactory Factory() {
    static const ModApiFactory factory = [] {
        const char sep = plat::PathSeparator();
        std::string path = testsupport::StageFolder() + "plugins" + sep + "moddll" + sep + "MPP.DLL";
        plat::LibraryHandle library = plat::LoadLibraryFromPath(path.c_str());
        return library == nullptr ? nullptr
                                  : reinterpret_cast<ModApiFactory>(plat::FindExport(library, "MPP_GetModAPI"));
    }();
    return factory;
}

// One engine object, ended with Release.
class Engine {
public:
    Engine() {
        if (Factory() != nullptr) Factory()(&object_);
    }
    ~Engine() {
        if (object_ != nullptr) object_->methods->Release(object_);
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    ModApi* object() const { return object_; }
    int32_t load(const Bytes& data) { return load(data.data(), static_cast<uint32_t>(data.size())); }
    int32_t load(const void* data, uint32_t size) { return object_->methods->LoadFromMemory(object_, data, size); }
    int32_t setFormat(int32_t rate, int32_t channels, int32_t bits) {
        return object_->methods->SetMixFormat(object_, rate, channels, bits);
    }
    uint32_t render(void* buffer, uint32_t size) { return object_->methods->Render(object_, buffer, size); }
    uint32_t length() { return object_->methods->GetLength(object_); }

    // Renders to the end in blocks of `blockBytes` at `offset` bytes into a
    // buffer, checking that only the last block is short.  Returns the
    // samples.
    std::vector<int16_t> renderAll(uint32_t blockBytes = 4096, size_t offset = 0) {
        std::vector<int16_t> pcm;
        std::vector<uint8_t> buffer(offset + blockBytes);
        bool shortSeen = false;
        while (pcm.size() / 2 < kMostFrames) {
            uint32_t got = render(buffer.data() + offset, blockBytes);
            EXPECT_LE(got, blockBytes);
            EXPECT_EQ(got % kFrameBytes, 0u);
            if (got == 0) break;
            EXPECT_FALSE(shortSeen) << "a short block before the end";
            shortSeen = got < blockBytes;
            pcm.resize(pcm.size() + got / 2);
            std::memcpy(pcm.data() + pcm.size() - got / 2, buffer.data() + offset, got);
        }
        EXPECT_LT(pcm.size() / 2, kMostFrames) << "Render never reported the end";
        return pcm;
    }

private:
    ModApi* object_ = nullptr;
};

int PeakOf(const std::vector<int16_t>& pcm) {
    int peak = 0;
    for (int16_t s : pcm) peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
}

const Bytes& TwoPatternMod() {
    static const Bytes image = SquareWaveMod(SongShape{2, 4, 512});
    return image;
}

// What a fresh object renders for TwoPatternMod(): the reference that the
// other tests compare against.
const std::vector<int16_t>& ReferencePcm() {
    static const std::vector<int16_t> pcm = [] {
        Engine engine;
        engine.load(TwoPatternMod());
        return engine.renderAll();
    }();
    return pcm;
}

TEST(EngineFactory, HandsOutSeparateObjectsWithFullTables) {
    ASSERT_NE(Factory(), nullptr) << "MPP_GetModAPI not found in the staged MPP.DLL";
    Engine a, b;
    ASSERT_NE(a.object(), nullptr);
    ASSERT_NE(b.object(), nullptr);
    EXPECT_NE(a.object(), b.object());
    const auto* slots = reinterpret_cast<void* const*>(a.object()->methods);
    for (size_t slot = 0; slot < sizeof(ModApiMethods) / sizeof(void*); ++slot)
        EXPECT_NE(slots[slot], nullptr) << "slot " << slot;
}

struct PlayableCase {
    const char* name;
    Bytes image;
    uint32_t seconds;  // GetLength: the song's length rounded to nearest
};

// By name: GoogleTest would otherwise print the raw bytes, padding included.
void PrintTo(const PlayableCase& c, std::ostream* out) { *out << c.name; }

class EnginePlays : public testing::TestWithParam<PlayableCase> {};

// Loads, renders audible PCM that lasts as long as GetLength says, then ends
// and stays ended.
TEST_P(EnginePlays, RendersTheWholeSongAndEnds) {
    Engine engine;
    ASSERT_EQ(engine.load(GetParam().image), 0);
    EXPECT_EQ(engine.setFormat(44100, 2, 16), 0);
    EXPECT_EQ(engine.length(), GetParam().seconds);
    std::vector<int16_t> pcm = engine.renderAll();
    EXPECT_GT(PeakOf(pcm), 1000);
    double renderedSeconds = static_cast<double>(pcm.size() / 2) / kRate;
    EXPECT_NEAR(renderedSeconds, engine.length(), 1.0);
    int16_t block[512];
    EXPECT_EQ(engine.render(block, sizeof block), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, EnginePlays,
    testing::Values(PlayableCase{"ProTracker31Samples", SquareWaveMod(SongShape{1, 1, 256}), 8},
                    PlayableCase{"TwoPatternsFourSamples", SquareWaveMod(SongShape{2, 4, 512}), 15},
                    PlayableCase{"Soundtracker15Samples", SquareWaveMod(SongShape{1, 2, 256}, true), 8},
                    PlayableCase{"ScreamTracker2", SquareWaveStm(SongShape{1, 2, 256}), 8}),
    [](const testing::TestParamInfo<PlayableCase>& info) { return std::string(info.param.name); });

struct RejectedCase {
    const char* name;
    Bytes data;
};

Bytes TextBytes(const char* text) { return Bytes(text, text + std::strlen(text)); }

Bytes TruncatedMod() {
    Bytes image = SquareWaveMod(SongShape{1, 1, 256});
    image.resize(600);  // inside the order table
    return image;
}

class EngineRejects : public testing::TestWithParam<RejectedCase> {};

// Rejected data leaves no module behind, even when the object had one.
TEST_P(EngineRejects, WithNonZeroAndThenRendersNothing) {
    for (bool hadModule : {false, true}) {
        Engine engine;
        if (hadModule) {
            ASSERT_EQ(engine.load(TwoPatternMod()), 0);
        }
        const Bytes& data = GetParam().data;
        EXPECT_NE(engine.load(data.empty() ? nullptr : data.data(), static_cast<uint32_t>(data.size())), 0);
        int16_t block[512];
        EXPECT_EQ(engine.render(block, sizeof block), 0u) << "had a module: " << hadModule;
        EXPECT_EQ(engine.length(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Data, EngineRejects,
                         testing::Values(RejectedCase{"Empty", {}}, RejectedCase{"OneByte", {0x4D}},
                                         RejectedCase{"Zeros", Bytes(4096, 0)},
                                         RejectedCase{"Text", TextBytes("This is a text file, not music.\n")},
                                         RejectedCase{"TruncatedMod", TruncatedMod()}),
                         [](const testing::TestParamInfo<RejectedCase>& info) { return std::string(info.param.name); });

TEST(EngineLoad, ZeroBytesAtAValidAddressAreRejected) {
    Engine engine;
    EXPECT_NE(engine.load(TwoPatternMod().data(), 0), 0);
}

// The caller's data is gone once LoadFromMemory returns.
TEST(EngineLoad, KeepsWhatItNeedsOfTheData) {
    Engine engine;
    {
        auto data = std::make_unique<Bytes>(TwoPatternMod());
        ASSERT_EQ(engine.load(*data), 0);
        std::fill(data->begin(), data->end(), 0xA5);
    }
    EXPECT_EQ(engine.renderAll(), ReferencePcm());
}

TEST(EngineLoad, SecondLoadReplacesTheModule) {
    Engine engine;
    ASSERT_EQ(engine.load(SquareWaveMod(SongShape{1, 1, 256})), 0);
    int16_t block[2048];
    ASSERT_EQ(engine.render(block, sizeof block), sizeof block);  // part-way through the first song
    ASSERT_EQ(engine.load(TwoPatternMod()), 0);
    EXPECT_EQ(engine.length(), 15u);
    EXPECT_EQ(engine.renderAll(), ReferencePcm());
}

TEST(EngineObjects, AreIndependent) {
    auto first = std::make_unique<Engine>();
    Engine second, rejected;
    ASSERT_EQ(first->load(TwoPatternMod()), 0);
    ASSERT_EQ(second.load(TwoPatternMod()), 0);
    EXPECT_NE(rejected.load(TextBytes("not a module")), 0);
    const std::vector<int16_t>& reference = ReferencePcm();
    ASSERT_GT(reference.size(), 2 * 8192u);

    // Interleaved blocks, then the first object ends while the second plays on.
    std::vector<int16_t> a(4096), b(2048);
    ASSERT_EQ(first->render(a.data(), 4096), 4096u);
    ASSERT_EQ(second.render(b.data(), 4096), 4096u);
    ASSERT_EQ(first->render(a.data() + 2048, 4096), 4096u);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), reference.begin()));
    EXPECT_TRUE(std::equal(b.begin(), b.end(), reference.begin()));
    first.reset();
    std::vector<int16_t> rest = second.renderAll();
    ASSERT_EQ(rest.size() + b.size(), reference.size());
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), reference.begin() + b.size()));
    EXPECT_EQ(rejected.render(a.data(), 4096), 0u);
}

struct MixFormat {
    int32_t rate, channels, bits;
};

// Anything but 44100 Hz stereo 16-bit is refused and changes nothing: the
// song still renders as a fresh object renders it.
TEST(EngineMixFormat, AcceptsOnly44100Stereo16Bit) {
    const MixFormat refused[] = {{48000, 2, 16}, {22050, 2, 16}, {44100, 1, 16}, {44100, 4, 16},
                                 {44100, 2, 8},  {44100, 2, 32}, {0, 0, 0},      {-44100, 2, 16}};
    Engine engine;
    ASSERT_EQ(engine.load(TwoPatternMod()), 0);
    EXPECT_EQ(engine.setFormat(44100, 2, 16), 0);
    for (const MixFormat& f : refused)
        EXPECT_NE(engine.setFormat(f.rate, f.channels, f.bits), 0) << f.rate << "/" << f.channels << "/" << f.bits;
    EXPECT_EQ(engine.renderAll(), ReferencePcm());
}

// Slots 0, 2, 4 and 7 to 13 do nothing, with or without a module.
TEST(EngineUnusedSlots, AreHarmless) {
    const size_t unused[] = {0, 2, 4, 7, 8, 9, 10, 11, 12, 13};
    Engine empty, loaded;
    ASSERT_EQ(loaded.load(TwoPatternMod()), 0);
    for (Engine* engine : {&empty, &loaded}) {
        const auto* slots = reinterpret_cast<const ModApiUnusedMethod*>(engine->object()->methods);
        for (size_t slot : unused) EXPECT_EQ(slots[slot](engine->object()), 0) << "slot " << slot;
    }
    int16_t block[512];
    EXPECT_EQ(empty.render(block, sizeof block), 0u);
    EXPECT_EQ(loaded.renderAll(), ReferencePcm());
}

TEST(EngineRender, WritesWholeFramesOnly) {
    Engine engine;
    ASSERT_EQ(engine.load(TwoPatternMod()), 0);
    std::vector<uint8_t> buffer(4200, 0xEE);
    EXPECT_EQ(engine.render(buffer.data(), 3), 0u);  // smaller than one frame
    EXPECT_EQ(buffer[0], 0xEE);
    EXPECT_EQ(engine.render(buffer.data(), 4099), 4096u);
    EXPECT_EQ(buffer[4096], 0xEE);
    EXPECT_EQ(std::memcmp(buffer.data(), ReferencePcm().data(), 4096), 0) << "the tiny call rendered something";
}

// A host buffer at an odd address gets the same bytes as an aligned one, to
// the end of the song, and nothing beyond the bytes reported.  (libopenmpt's
// output depends slightly on how a song is cut into reads, so the whole song
// is compared in the reference's 1024-frame reads.)
TEST(EngineRender, FillsUnalignedBuffers) {
    Engine engine;
    ASSERT_EQ(engine.load(TwoPatternMod()), 0);
    const uint32_t bytes = 3 * 4096 + 400;  // more than one block of the engine's own
    std::vector<uint8_t> buffer(bytes + 2, 0xEE);
    ASSERT_EQ(engine.render(buffer.data() + 1, bytes), bytes);
    EXPECT_EQ(std::memcmp(buffer.data() + 1, ReferencePcm().data(), 4096), 0);
    EXPECT_EQ(buffer[bytes + 1], 0xEE);

    Engine whole;
    ASSERT_EQ(whole.load(TwoPatternMod()), 0);
    EXPECT_EQ(whole.renderAll(4096, 1), ReferencePcm());
}

TEST(EngineRender, GivesNothingWithoutAModule) {
    Engine engine;
    int16_t block[512];
    EXPECT_EQ(engine.render(block, sizeof block), 0u);
    EXPECT_EQ(engine.length(), 0u);
}

// The second export names the engine for tools: "libopenmpt" and the
// library's dotted version, cut to the caller's buffer like strlcpy.
TEST(EngineVersionExport, NamesLibopenmptAndCutsToTheBuffer) {
    const char sep = plat::PathSeparator();
    std::string path = testsupport::StageFolder() + "plugins" + sep + "moddll" + sep + "MPP.DLL";
    auto version = reinterpret_cast<EngineVersionFunction>(
        plat::FindExport(plat::LoadLibraryFromPath(path.c_str()), kEngineVersionExport));
    ASSERT_NE(version, nullptr);

    const uint32_t length = version(nullptr, 0);
    char whole[128];
    std::memset(whole, 0x7F, sizeof whole);
    ASSERT_EQ(version(whole, sizeof whole), length);
    ASSERT_EQ(std::strlen(whole), length);
    const std::string text = whole;
    EXPECT_EQ(text.rfind("libopenmpt ", 0), 0u) << text;
    EXPECT_NE(text.find_first_of("0123456789"), std::string::npos) << text;

    char cut[6];
    std::memset(cut, 0x7F, sizeof cut);
    EXPECT_EQ(version(cut, sizeof cut), length);
    EXPECT_STREQ(cut, "libop");
    char one = 0x7F;
    EXPECT_EQ(version(&one, 1), length);
    EXPECT_EQ(one, '\0');
}

}  // namespace
