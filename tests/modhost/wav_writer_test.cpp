// The WAV writers: the file they leave is a canonical 16-bit stereo PCM WAV
// whose data chunk holds the samples written, little-endian, in order.
#include "wav_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace modhost {
namespace {

// Binary mode keeps line-end bytes in the samples unchanged. A file that cannot be opened gives an
// empty vector, which Parse reports as no RIFF.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Low byte first: 0x44, 0xAC gives 0xAC44, or 44100. There is no range check here, so callers test
// the size beforehand.
uint32_t U16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }
uint32_t U32(const std::vector<uint8_t>& b, size_t at) { return U16(b, at) | (U16(b, at + 2) << 16); }
std::string Tag(const std::vector<uint8_t>& b, size_t at) { return std::string(b.begin() + at, b.begin() + at + 4); }

// The parts of a WAV file a player relies on, found by walking its chunks.
struct WavView {
    bool riff = false;
    uint32_t riffSize = 0, format = 0, channels = 0, rate = 0, byteRate = 0, blockAlign = 0, bits = 0;
    std::vector<int16_t> samples;
    bool dataFound = false;
};

// Checks the 12-byte RIFF/WAVE start, then steps from chunk to chunk, skipping unknown ones, so a
// writer may add chunks or order them differently. Fields whose chunk is not found keep their zero
// or false defaults.
WavView Parse(const std::vector<uint8_t>& b) {
    WavView v;
    if (b.size() < 12 || Tag(b, 0) != "RIFF" || Tag(b, 8) != "WAVE") return v;
    v.riff = true;
    v.riffSize = U32(b, 4);
    for (size_t at = 12; at + 8 <= b.size();) {
        const std::string id = Tag(b, at);
        const uint32_t size = U32(b, at + 4);
        const size_t body = at + 8;
        // A chunk that claims more bytes than the file has ends the walk, so a data size left
        // wrong by a writer shows as dataFound == false.
        if (body + size > b.size()) break;
        if (id == "fmt ") {
            v.format = U16(b, body);
            v.channels = U16(b, body + 2);
            v.rate = U32(b, body + 4);
            v.byteRate = U32(b, body + 8);
            v.blockAlign = U16(b, body + 12);
            v.bits = U16(b, body + 14);
        } else if (id == "data") {
            v.dataFound = true;
            // Going through int16_t restores the sign: bytes FE FF are read as 0xFFFE and become
            // -2.
            for (size_t i = 0; i + 1 < size; i += 2) v.samples.push_back(static_cast<int16_t>(U16(b, body + i)));
        }
        // RIFF pads chunks to an even length without counting the pad byte: a body of 5 bytes is
        // followed by the next chunk 6 bytes on.
        at = body + size + (size & 1);
    }
    return v;
}

std::string TempPath(const char* name) { return ::testing::TempDir() + name; }

// The file a writer writes into, opened by the test as render opens its own.
struct OpenedFile {
    explicit OpenedFile(const std::string& at) : path(at), file(std::fopen(at.c_str(), "wb")) {}
    // The test owns the FILE, and a writer only borrows it: Bytes() and this destructor use it
    // after the writer's Close. It is closed before the removal because Windows does not delete a
    // file that is still open this way.
    ~OpenedFile() {
        if (file != nullptr) std::fclose(file);
        std::remove(path.c_str());
    }
    std::vector<uint8_t> Bytes() {
        // ReadAll opens the path anew and would miss bytes still held in this FILE's buffer.
        std::fflush(file);
        return ReadAll(path);
    }
    std::string path;
    std::FILE* file;
};

struct WriterCase {
    const char* name;
    std::unique_ptr<WavWriter> (*make)();
};
const WriterCase kWriters[] = {{"riff", NewRiffWavWriter}, {"build", NewWavWriter}};

TEST(WavWriterTest, WritesA16BitStereoPcmFileWithTheSamplesInOrder) {
    // Both extremes and the signs around zero are covered, and 0x1234 has two different bytes, so
    // swapped byte order would show.
    const std::vector<int16_t> first = {0, 1, -1, 32767, -32768, 0x1234};
    const std::vector<int16_t> second = {-2, 2};
    for (const WriterCase& w : kWriters) {
        SCOPED_TRACE(w.name);
        OpenedFile out(TempPath("modhost_wav_writer_test.wav"));
        std::unique_ptr<WavWriter> writer = w.make();
        ASSERT_TRUE(writer->Open(out.file, 44100)) << writer->error();
        // Write counts frames, not samples: 3 frames take all 6 values of first.
        ASSERT_TRUE(writer->Write(first.data(), 3));
        ASSERT_TRUE(writer->Write(second.data(), 1));
        ASSERT_TRUE(writer->Close()) << writer->error();

        const std::vector<uint8_t> bytes = out.Bytes();
        const WavView v = Parse(bytes);
        ASSERT_TRUE(v.riff);
        // The RIFF size leaves out the 8 bytes of its own tag and size field.
        EXPECT_EQ(v.riffSize, bytes.size() - 8);
        EXPECT_EQ(v.format, 1u);
        EXPECT_EQ(v.channels, 2u);
        EXPECT_EQ(v.rate, 44100u);
        EXPECT_EQ(v.byteRate, 176400u);
        EXPECT_EQ(v.blockAlign, 4u);
        EXPECT_EQ(v.bits, 16u);
        ASSERT_TRUE(v.dataFound);
        EXPECT_EQ(v.samples, (std::vector<int16_t>{0, 1, -1, 32767, -32768, 0x1234, -2, 2}));
    }
}

TEST(WavWriterTest, RiffLayoutIsTheCanonicalFortyFourByteHeader) {
    OpenedFile out(TempPath("modhost_wav_riff_test.wav"));
    std::unique_ptr<WavWriter> writer = NewRiffWavWriter();
    const int16_t frame[2] = {0x0102, -2};
    ASSERT_TRUE(writer->Open(out.file, 44100));
    ASSERT_TRUE(writer->Write(frame, 1));
    ASSERT_TRUE(writer->Close());
    // One frame makes 48 bytes, so the RIFF size is 40 and the data size 4. The rate 44100 is 44
    // AC 00 00, the byte rate 176400 is 10 B1 02 00, and the samples end as 02 01 FE FF.
    const std::vector<uint8_t> expected = {
        'R',  'I',  'F', 'F', 40,   0,    0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2,    0,
        0x44, 0xAC, 0,   0,   0x10, 0xB1, 2, 0, 4,   0,   16,  0,   'd', 'a', 't', 'a', 4,  0, 0, 0, 2, 1, 0xFE, 0xFF};
    EXPECT_EQ(out.Bytes(), expected);
}

TEST(WavWriterTest, AnEmptyStreamAndAnUnclosedWriterStillLeaveAWholeFile) {
    for (const WriterCase& w : kWriters) {
        SCOPED_TRACE(w.name);
        OpenedFile out(TempPath("modhost_wav_empty_test.wav"));
        {
            // The inner scope destroys the writer while out's FILE is still open, so its
            // destructor has to complete the file before Bytes() reads it.
            std::unique_ptr<WavWriter> writer = w.make();
            ASSERT_TRUE(writer->Open(out.file, 44100));
        }  // destroyed without Close
        const WavView v = Parse(out.Bytes());
        EXPECT_TRUE(v.riff);
        EXPECT_TRUE(v.dataFound);
        EXPECT_TRUE(v.samples.empty());
    }
}

TEST(WavWriterTest, AFileThatCannotBeWrittenIsAnErrorWithAReason) {
    for (const WriterCase& w : kWriters) {
        SCOPED_TRACE(w.name);
        std::unique_ptr<WavWriter> writer = w.make();
        // A null FILE stands in for a file that could not be opened. After the refused Open, Write
        // and Close must also return false instead of touching the null pointer.
        EXPECT_FALSE(writer->Open(nullptr, 44100));
        EXPECT_FALSE(writer->error().empty());
        const int16_t frame[2] = {0, 0};
        EXPECT_FALSE(writer->Write(frame, 1));
        EXPECT_FALSE(writer->Close());
    }
}

}  // namespace
}  // namespace modhost
