// The samples of real modules decoded by collection's own decoder and by
// libxmp (Debian's libxmp-dev, an independent decoder of the same formats):
// the same PCM value for value, and the same loop points, for every mono
// sample libxmp loads; and IT's compressed samples of both versions, built
// here, since the real ones hold no 2.15 sample.  The folder of modules is the first argument (the
// test's CMake rule collects it with bench/real-modules.sh).
#include <gtest/gtest.h>
#include <xmp.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "content_hash.h"
#include "file_bytes.h"
#include "module_file.h"
#include "module_structure.h"
#include "sample_pcm.h"
#include "song_images.h"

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

// IT's compressed data at full width (9 bits a value, the top bit clear):
// the deltas of the PCM (2.14) or the deltas of its deltas (2.15), in one
// block.  The decoders must undo either.
std::string CompressAtFullWidth(const std::vector<int8_t>& pcm, bool it215) {
    std::string bits;
    size_t bit = 0;
    int last = 0, lastDelta = 0;
    for (int8_t v : pcm) {
        const int delta = v - last;
        const int value = (it215 ? delta - lastDelta : delta) & 0xFF;
        last = v;
        lastDelta = delta;
        for (unsigned i = 0; i < 9; ++i, ++bit) {
            if (bit / 8 >= bits.size()) bits += '\0';
            bits[bit / 8] = static_cast<char>(bits[bit / 8] | ((value >> i) & 1) << (bit % 8));
        }
    }
    return std::string{static_cast<char>(bits.size() & 0xFF), static_cast<char>(bits.size() >> 8)} + bits;
}

TEST(SamplePcmCompressedIt, BothVersionsEqualToLibxmpAndTheSource) {
    std::vector<int8_t> pcm(1000);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int8_t>((i * i * 7 + i * 13) % 251 - 125);
    for (const bool it215 : {false, true}) {
        songimages::Song song;
        song.samples = {{static_cast<uint32_t>(pcm.size()), 0, 0}};
        songimages::Image it = songimages::BuildIt(song);
        const size_t h = it.sampleHeaderAt[0];
        it.bytes[h + 0x12] |= 0x08;                // compressed
        it.bytes[h + 0x2E] = it215 ? 0x05 : 0x01;  // signed; 2.15
        it.bytes.resize(it.sampleDataAt[0]);
        const std::string block = CompressAtFullWidth(pcm, it215);
        it.bytes.insert(it.bytes.end(), block.begin(), block.end());
        const fs::path file = fs::temp_directory_path() / ("sample_pcm_it" + std::to_string(it215) + ".it");
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(it.bytes.data()), static_cast<std::streamsize>(it.bytes.size()));
        const std::string bytes(it.bytes.begin(), it.bytes.end());
        MemoryImage image(bytes.data(), bytes.size());
        const auto module = structure::ReadModuleStructure(image, static_cast<int64_t>(bytes.size()));
        ASSERT_TRUE(module.has_value());
        const collection::SamplePcm ours = collection::DecodeSample(*module, 0, bytes);
        EXPECT_EQ(ours.values, std::vector<int16_t>(pcm.begin(), pcm.end())) << "2.1" << (it215 ? 5 : 4);
        xmp_context context = xmp_create_context();
        ASSERT_EQ(xmp_load_module(context, file.c_str()), 0);
        xmp_module_info info{};
        xmp_get_module_info(context, &info);
        ASSERT_GE(info.mod->smp, 1);
        EXPECT_EQ(Difference(ours, info.mod->xxs[0]), "") << "2.1" << (it215 ? 5 : 4);
        xmp_release_module(context);
        xmp_free_context(context);
        fs::remove(file);
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1) g_folder = argv[1];
    return RUN_ALL_TESTS();
}
