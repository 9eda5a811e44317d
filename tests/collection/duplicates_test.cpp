// Duplicates over a tree of modules built byte by byte: a module, its
// byte-equal copy, a retitled copy, the same song converted to XM with its
// samples, and two other modules that share their samples but not their
// song.  Exactly three groups, and none else.
#include "duplicates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "catalog.h"
#include "fingerprint.h"
#include "indexer.h"
#include "module_file.h"
#include "module_structure.h"
#include "song_images.h"
#include "temporary_file.h"

namespace {

namespace fs = std::filesystem;
using collection::DuplicateKind;
using songimages::Bytes;

constexpr uint8_t kC5 = 61;  // period 428 in a MOD, stored as 61 in an XM

songimages::Song Song(uint16_t firstRow, uint8_t channel) {
    songimages::Song song;
    song.orders = {0, 1, 0};
    song.patterns.assign(2, songimages::PatternSpec{});
    for (uint16_t k = 0; k < 4; ++k) {
        song.patterns[0].cells.push_back({static_cast<uint16_t>(firstRow + 8 * k), channel, 0, 0, kC5, 1});
        song.patterns[1].cells.push_back({static_cast<uint16_t>(firstRow + 3 * k), 3, 0, 0, kC5, 2});
    }
    song.samples = {{64, 0, 0}, {96, 0, 0}};
    return song;
}

// Sample i's bytes (signed 8-bit PCM), different for each seed.
std::vector<int8_t> Pcm(int seed, size_t i, uint32_t size) {
    std::vector<int8_t> pcm(size);
    for (uint32_t k = 0; k < size; ++k) pcm[k] = static_cast<int8_t>((k * (3 + seed) + i * 17) % 200 - 100);
    return pcm;
}

Bytes Mod(const songimages::Song& song, int seed, const char* title) {
    songimages::Image image = songimages::BuildMod(song);
    std::copy(title, title + std::min<size_t>(20, strlen(title)), image.bytes.begin());
    for (size_t i = 0; i < song.samples.size(); ++i) {
        const auto pcm = Pcm(seed, i, song.samples[i].bytes);
        std::copy(pcm.begin(), pcm.end(), image.bytes.begin() + static_cast<long>(image.sampleDataAt[i]));
    }
    return image.bytes;
}

// The same song as an XM, its samples kept: XM stores 8-bit PCM as deltas.
Bytes Xm(const songimages::Song& song, int seed) {
    songimages::Image image = songimages::BuildXm(song);
    for (size_t i = 0; i < song.samples.size(); ++i) {
        int8_t last = 0;
        size_t at = image.sampleDataAt[i];
        for (int8_t v : Pcm(seed, i, song.samples[i].bytes)) {
            image.bytes[at++] = static_cast<uint8_t>(v - last);
            last = v;
        }
    }
    return image.bytes;
}

void Write(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// What the index stores of a module, without the plug-in: the structure's
// title and the fingerprint.
void DescribeByStructure(const fs::path&, const std::string& bytes, collection::FileRecord& record) {
    MemoryImage image(bytes.data(), bytes.size());
    const auto module = structure::ReadModuleStructure(image, static_cast<int64_t>(bytes.size()));
    record.module = module.has_value();
    if (!module) return;
    record.title = module->title;
    record.format = structure::FormatName(module->format);
    collection::Fingerprint f = collection::TakeFingerprint(*module, bytes);
    record.musicHash = f.musicHash;
    record.patternHashes = f.patternHashes;
    record.sampleHashes = f.sampleHashes;
}

using Group = std::pair<DuplicateKind, std::vector<std::string>>;

// Each pattern the song plays counts once, however often it is played, and
// so does an order naming a pattern the file does not store.
TEST(Duplicates, FingerprintListsEachPlayedPatternOnce) {
    songimages::Song song = Song(0, 0);
    song.orders = {0, 1, 7, 0, 7, 1};
    const Bytes bytes = Xm(song, 1);
    MemoryImage image(bytes.data(), bytes.size());
    const auto module = structure::ReadModuleStructure(image, static_cast<int64_t>(bytes.size()));
    ASSERT_TRUE(module.has_value());
    const collection::Fingerprint f = collection::TakeFingerprint(
        *module, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    ASSERT_EQ(f.patternHashes.size(), 3u);
    EXPECT_NE(f.patternHashes[0], f.patternHashes[1]);
    EXPECT_NE(f.patternHashes[2], f.patternHashes[0]);
    EXPECT_NE(f.patternHashes[2], f.patternHashes[1]);
}

TEST(Duplicates, FindsExactlyTheCopiesTheConversionAndTheSharedSamples) {
    testsupport::TemporaryFolder folder("duplicates_test");
    const fs::path tree = collection::IndexedPath(folder.path() / "tree");
    fs::create_directories(tree);
    const songimages::Song a = Song(0, 0), b = Song(1, 1), c = Song(2, 2);
    Write(tree / "a.mod", Mod(a, 1, "first song"));
    Write(tree / "a copy.mod", Mod(a, 1, "first song"));
    Write(tree / "a retitled.mod", Mod(a, 1, "another title"));
    Write(tree / "a.xm", Xm(a, 1));
    Write(tree / "b.mod", Mod(b, 2, "second song"));
    Write(tree / "c.mod", Mod(c, 2, "third song"));  // b's samples, its own song

    collection::Catalog catalog((folder.path() / "index.sqlite").string());
    std::atomic<size_t> done{0};
    collection::IndexFolders(
        catalog, {tree}, {2, 8}, DescribeByStructure, done, [] { return false; }, [] {});
    const auto groups = collection::FindDuplicates(catalog.Modules(), {});

    std::vector<Group> found;
    for (const auto& g : groups) {
        std::vector<std::string> names;
        for (const auto& m : g.members) names.push_back(fs::u8path(m.shownPath).filename().u8string());
        found.emplace_back(g.kind, names);
    }
    const std::vector<Group> expected = {
        {DuplicateKind::SameFile, {"a copy.mod", "a.mod"}},
        {DuplicateKind::SameMusic, {"a copy.mod", "a retitled.mod", "a.mod", "a.xm"}},
        {DuplicateKind::Similar, {"b.mod", "c.mod"}},
    };
    EXPECT_EQ(found, expected);

    // The evidence names what differs.
    ASSERT_EQ(groups.size(), 3u);
    const auto& music = groups[1].differs;
    EXPECT_TRUE(std::any_of(music.begin(), music.end(), [](const std::string& d) { return d == "format: MOD | XM"; }));
    EXPECT_TRUE(
        std::any_of(music.begin(), music.end(), [](const std::string& d) { return d.rfind("title: ", 0) == 0; }));
    const auto& similar = groups[2].equal;
    EXPECT_TRUE(std::any_of(similar.begin(), similar.end(),
                            [](const std::string& e) { return e.rfind("samples shared: 2 (of 2 and 2)", 0) == 0; }));
}

}  // namespace
