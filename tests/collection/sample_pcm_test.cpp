// What the real modules may not hold: an IT sample of unsigned data with a
// ping-pong loop and a sustain loop, as a WAV file (fmt, data and smpl
// chunks read back field by field), and XM's 4-bit ADPCM.
#include "sample_pcm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module_file.h"
#include "module_structure.h"
#include "sample_wav.h"
#include "song_images.h"

namespace {

uint32_t U32(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
                                 static_cast<uint8_t>(b[at + 2]) << 16 | static_cast<uint8_t>(b[at + 3]) << 24);
}
uint16_t U16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

// The body of the RIFF chunk `id` (its first occurrence after "WAVE").
std::string ChunkOf(const std::string& wav, const char* id) {
    for (size_t at = 12; at + 8 <= wav.size(); at += 8 + U32(wav, at + 4) + (U32(wav, at + 4) & 1))
        if (wav.compare(at, 4, id) == 0) return wav.substr(at + 8, U32(wav, at + 4));
    return {};
}

structure::ModuleStructure Read(const songimages::Bytes& bytes) {
    MemoryImage image(bytes.data(), bytes.size());
    auto module = structure::ReadModuleStructure(image, static_cast<int64_t>(bytes.size()));
    EXPECT_TRUE(module.has_value());
    return module.value_or(structure::ModuleStructure{});
}

TEST(SampleWav, UnsignedItSampleWithBothLoops) {
    songimages::Song song;
    song.samples = {{64, 8, 40}};
    songimages::Image it = songimages::BuildIt(song);
    const size_t h = it.sampleHeaderAt[0];
    it.bytes[h + 0x12] |= 0x20 | 0x40 | 0x80;  // sustain loop; both loops ping-pong
    it.bytes[h + 0x2E] = 0;                    // unsigned
    for (size_t i = 0; i < 4; ++i) {
        it.bytes[h + 0x3C + i] = static_cast<uint8_t>(22050 >> (8 * i));
        it.bytes[h + 0x40 + i] = static_cast<uint8_t>(16 >> (8 * i));
        it.bytes[h + 0x44 + i] = static_cast<uint8_t>(24 >> (8 * i));
    }
    const std::string file(it.bytes.begin(), it.bytes.end());
    const structure::ModuleStructure module = Read(it.bytes);
    const collection::SamplePcm pcm = collection::DecodeSample(module, 0, file);
    ASSERT_EQ(pcm.frames(), 64u);
    EXPECT_EQ(pcm.values[0], static_cast<int>(file[it.sampleDataAt[0]] & 0xFF) - 128);  // made signed

    const std::string wav = collection::SampleWav(pcm);
    ASSERT_EQ(wav.compare(0, 4, "RIFF"), 0);
    EXPECT_EQ(U32(wav, 4), wav.size() - 8);
    const std::string fmt = ChunkOf(wav, "fmt ");
    ASSERT_EQ(fmt.size(), 16u);
    EXPECT_EQ(U16(fmt, 0), 1);       // PCM
    EXPECT_EQ(U16(fmt, 2), 1);       // mono
    EXPECT_EQ(U32(fmt, 4), 22050u);  // the C-5 rate
    EXPECT_EQ(U16(fmt, 14), 8);
    // 8-bit WAV data is unsigned: the file's own unsigned bytes again.
    EXPECT_EQ(ChunkOf(wav, "data"), file.substr(it.sampleDataAt[0], 64));
    const std::string smpl = ChunkOf(wav, "smpl");
    ASSERT_EQ(smpl.size(), 36u + 2 * 24);
    EXPECT_EQ(U32(smpl, 12), 60u);                                    // unity note C-5
    EXPECT_EQ(U32(smpl, 28), 2u);                                     // loops
    const uint32_t expected[2][4] = {{0, 1, 8, 39}, {1, 1, 16, 23}};  // id, ping-pong, start, last frame
    for (size_t l = 0; l < 2; ++l)
        for (size_t f = 0; f < 4; ++f) EXPECT_EQ(U32(smpl, 36 + 24 * l + 4 * f), expected[l][f]) << l << "," << f;
}

TEST(SamplePcm, XmAdpcmIsDecodedThroughItsTable) {
    songimages::Song song;
    song.samples = {{6, 0, 0}};  // 6 frames: 16 bytes of table and 3 bytes of indices
    songimages::Image xm = songimages::BuildXm(song);
    xm.bytes[xm.sampleHeaderAt[0] + 17] = 0xAD;
    const int8_t table[16] = {0, 1, 2, 4, 8, 16, 32, 64, -1, -2, -4, -8, -16, -32, -64, -128};
    xm.bytes.resize(xm.sampleDataAt[0] + 19);
    for (size_t i = 0; i < 16; ++i) xm.bytes[xm.sampleDataAt[0] + i] = static_cast<uint8_t>(table[i]);
    const uint8_t indices[3] = {0x11, 0x32, 0xF8};  // low nibble first: 1 1 2 3 8 15
    for (size_t i = 0; i < 3; ++i) xm.bytes[xm.sampleDataAt[0] + 16 + i] = indices[i];
    const std::string file(xm.bytes.begin(), xm.bytes.end());
    const collection::SamplePcm pcm = collection::DecodeSample(Read(xm.bytes), 0, file);
    EXPECT_EQ(pcm.values, (std::vector<int16_t>{1, 2, 4, 8, 7, 7 - 128}));
}

}  // namespace
