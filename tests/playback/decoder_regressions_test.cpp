// Replays inputs of the decoder path: every file of tests/regressions/decoder
// (inputs that once broke it) and a few cut and foreign images built here.
// Each goes through the fuzz target's own checks (modshim's streams over the
// libopenmpt engine, the file served from memory), then through the staged
// module.dec from a real file: decOpen succeeds or fails cleanly, a stream
// plays to its end within bounds, and closes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "layout.h"
#include "module_images.h"
#include "plugin_abi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<unsigned char>;
namespace fs = std::filesystem;

// Far beyond any input here: a stream that never ends fails instead of hanging.
constexpr int kMostBlocks = 20000;

struct Input {
    std::string name;
    Bytes bytes;
};

Bytes Cut(Bytes image, size_t size) {
    image.resize(size);
    return image;
}

std::vector<Input> Inputs() {
    const Bytes mod = fixtures::SquareWaveMod({1, 1, 256});
    const Bytes stm = fixtures::SquareWaveStm({1, 2, 256});
    const char text[] = "This is a text file, not music.\n";
    std::vector<Input> inputs = {
        {"empty", {}},
        {"one byte", {0x4D}},
        {"text", Bytes(text, text + sizeof text - 1)},
        {"MOD cut in its order table", Cut(mod, 600)},
        {"MOD cut in its sample data", Cut(mod, mod.size() - 100)},
        {"STM cut in its patterns", Cut(stm, 1100)},
        {"MOD whole", mod},
    };
    for (const fs::directory_entry& entry : fs::directory_iterator(DECODER_REGRESSIONS)) {
        if (!entry.is_regular_file() || entry.path().filename() == "README.md") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        inputs.push_back({entry.path().filename().string(), Bytes(std::istreambuf_iterator<char>(in), {})});
    }
    return inputs;
}

// The fuzz target aborts on any fault it finds.
TEST(DecoderRegressions, PassTheFuzzTargetsChecks) {
    for (const Input& input : Inputs()) {
        SCOPED_TRACE(input.name);
        EXPECT_EQ(LLVMFuzzerTestOneInput(input.bytes.data(), input.bytes.size()), 0);
    }
}

TEST(DecoderRegressions, PlayOrFailCleanlyThroughTheStagedPlugin) {
    testsupport::Library plugin(testsupport::StagedFile("plugins/module.dec"));
    ASSERT_TRUE(plugin.loaded());
    TEntryPoint open = plugin.Entry("decOpen"), read = plugin.Entry("decRead"), seek = plugin.Entry("decSeek"),
                close = plugin.Entry("decClose");
    ASSERT_TRUE(open != nullptr && read != nullptr && seek != nullptr && close != nullptr);
    testsupport::Layout layout = testsupport::Layout::Fresh("decoder_regressions");
    for (const Input& input : Inputs()) {
        SCOPED_TRACE(input.name);
        const std::string path = layout.WriteFile("input", input.bytes);
        TDecOpenRec rec;
        std::memset(&rec, 0xCD, sizeof rec);
        rec.FileName = path.c_str();
        const TDecOpenRec before = rec;
        TStatus status = open(&rec);
        if (status != rcOK) {
            EXPECT_EQ(status, rcOpenFailed);
            EXPECT_EQ(std::memcmp(&rec, &before, sizeof rec), 0);
            continue;
        }
        Bytes buffer(4096);
        int blocks = 0;
        TDecReadRec block{rec.Handle, buffer.data(), 1024, 0, 0, 0, 0, 0};
        while (read(&block) == rcOK && ++blocks < kMostBlocks) {
            ASSERT_LE(block.BytesWritten, buffer.size());
            if (blocks == 1) {
                EXPECT_EQ(seek(&block), rcOK);
            }
        }
        EXPECT_LT(blocks, kMostBlocks) << "the stream did not end";
        EXPECT_EQ(block.BytesWritten, 0u);
        TDecCloseRec closeRec{rec.Handle};
        EXPECT_EQ(close(&closeRec), rcOK);
    }
}

}  // namespace
