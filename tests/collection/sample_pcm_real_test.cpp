// The samples of real modules decoded by collection's own decoder and by
// libxmp (Debian's libxmp-dev, an independent decoder of the same formats):
// the same PCM value for value, and the same loop points, for every mono
// sample libxmp loads.  The folder of modules is the first argument (the
// test's CMake rule collects it with bench/real-modules.sh).
#include <gtest/gtest.h>
#include <xmp.h>

#include <filesystem>
#include <map>
#include <string>

#include "content_hash.h"
#include "file_bytes.h"
#include "module_file.h"
#include "module_structure.h"
#include "sample_pcm.h"

namespace {

namespace fs = std::filesystem;

fs::path g_folder;

struct Tally {
    size_t samples = 0, compressed = 0, adpcm = 0, sixteenBit = 0, loops = 0;
};

// libxmp's value at frame f: signed, in the machine's order.
int Value(const xmp_sample& s, int f) {
    return (s.flg & XMP_SAMPLE_16BIT) ? reinterpret_cast<const int16_t*>(s.data)[f] : static_cast<int8_t>(s.data[f]);
}

// The first difference between the two decoders, or "".
std::string Difference(const collection::SamplePcm& ours, const xmp_sample& theirs) {
    if (static_cast<int>(ours.frames()) != theirs.len)
        return "frames " + std::to_string(ours.frames()) + " / " + std::to_string(theirs.len);
    if ((ours.bits == 16) != ((theirs.flg & XMP_SAMPLE_16BIT) != 0)) return "bit depth";
    // libxmp writes over the frames after a loop's end (never played) with
    // the loop's start, for its interpolation: those are not compared.
    const int compared = (theirs.flg & XMP_SAMPLE_LOOP) && theirs.lpe < theirs.len ? theirs.lpe : theirs.len;
    for (int f = 0; f < compared; ++f)
        if (ours.values[static_cast<size_t>(f)] != Value(theirs, f))
            return "frame " + std::to_string(f) + ": " + std::to_string(ours.values[static_cast<size_t>(f)]) + " / " +
                   std::to_string(Value(theirs, f));
    const bool theirLoop = (theirs.flg & XMP_SAMPLE_LOOP) != 0;
    if (ours.loop.present != theirLoop) return "loop flag";
    if (theirLoop && (static_cast<int>(ours.loop.start) != theirs.lps || static_cast<int>(ours.loop.end) != theirs.lpe))
        return "loop " + std::to_string(ours.loop.start) + ".." + std::to_string(ours.loop.end) + " / " +
               std::to_string(theirs.lps) + ".." + std::to_string(theirs.lpe);
    if (theirLoop && ours.loop.pingPong != ((theirs.flg & XMP_SAMPLE_LOOP_BIDIR) != 0)) return "ping-pong";
    return {};
}

TEST(SamplePcmRealModules, EqualToLibxmpForEveryFormat) {
    ASSERT_TRUE(fs::is_directory(g_folder)) << "no folder of real modules: " << g_folder;
    std::map<structure::Format, Tally> tally;
    size_t mismatches = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(g_folder)) {
        std::string bytes;
        if (!entry.is_regular_file() || !collection::ReadWholeFile(entry.path(), bytes)) continue;
        MemoryImage image(bytes.data(), bytes.size());
        const auto module = structure::ReadModuleStructure(image, static_cast<int64_t>(bytes.size()));
        if (!module) continue;
        xmp_context context = xmp_create_context();
        if (xmp_load_module(context, entry.path().c_str()) != 0) {
            xmp_free_context(context);
            continue;
        }
        xmp_module_info info{};
        xmp_get_module_info(context, &info);
        const int count = std::min<int>(info.mod->smp, static_cast<int>(module->samples.size()));
        for (int i = 0; i < count; ++i) {
            const structure::Sample& s = module->samples[static_cast<size_t>(i)];
            const xmp_sample& theirs = info.mod->xxs[i];
            if (!s.hasData || s.channels != 1 || theirs.len == 0 || !theirs.data || s.availableBytes < s.storedBytes)
                continue;
            const collection::SamplePcm ours = collection::DecodeSample(*module, static_cast<size_t>(i), bytes);
            const std::string difference = Difference(ours, theirs);
            if (!difference.empty() && ++mismatches <= 20)
                ADD_FAILURE() << entry.path().filename() << " sample " << i + 1 << ": " << difference;
            Tally& t = tally[module->format];
            ++t.samples;
            t.compressed += s.compressed;
            t.adpcm += s.adpcm;
            t.sixteenBit += s.bitsPerSample == 16;
            t.loops += s.hasLoop;
        }
        xmp_release_module(context);
        xmp_free_context(context);
    }
    EXPECT_EQ(mismatches, 0u);
    for (structure::Format f :
         {structure::Format::kMod, structure::Format::kS3m, structure::Format::kXm, structure::Format::kIt}) {
        const Tally& t = tally[f];
        std::printf("%-4s samples compared %zu (compressed %zu, ADPCM %zu, 16-bit %zu, looped %zu)\n",
                    structure::FormatName(f), t.samples, t.compressed, t.adpcm, t.sixteenBit, t.loops);
        EXPECT_GT(t.samples, 0u) << structure::FormatName(f);
    }
    EXPECT_GT(tally[structure::Format::kIt].compressed, 0u);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1) g_folder = argv[1];
    return RUN_ALL_TESTS();
}
