// The collection index over a tree of 100,000 real-sized modules (the four
// formats in the shapes of scan_bench's tree, each file with a title of its
// own, one file in ten none), written to a temporary folder at start.  The
// phases run once each, in this order, on all cores:
//
//   Index/cold_database: the whole tree into a new database (the tree was
//       just written: warm page cache).  files_per_second.
//   Rescan/unchanged: nothing changed.  seconds (limit 2 s), files_read
//       (must be 0: no module opened).
//   Rescan/one_percent: 1 % of the files changed, added, removed and renamed
//       (a quarter each).  The report's counts beside the truth:
//       counts_right is 1 when every kind was counted exactly.
//   Search: a set of queries, each run several times: median_ms and
//       worst_ms (limit 50 ms each).
//   Size: the database's bytes per module.
//
// --files N builds a smaller tree (for a quick look); --keep FOLDER keeps
// the tree and the database there.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "catalog.h"
#include "describe_corpus.h"
#include "index_support.h"
#include "indexer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using describecorpus::Format;

constexpr unsigned kFilesPerFolder = 100;
constexpr unsigned kDistinctShapes = 24;
constexpr double kUnchangedLimitSeconds = 2.0;
constexpr double kSearchLimitMs = 50.0;

unsigned g_files = 100000;
fs::path g_root;
bool g_keep = false;

struct Image {
    Format format;
    std::string bytes;
};

std::vector<Image> Images() {
    std::vector<Image> images;
    for (unsigned i = 0; i < kDistinctShapes; ++i) {
        const fixtures::Bytes b = describecorpus::CollectionModule(i);
        images.push_back({describecorpus::kFormats[i % 4], std::string(b.begin(), b.end())});
    }
    return images;
}

fs::path FolderOf(unsigned n) {
    return g_root / "tree" / ("group" + std::to_string(n / (kFilesPerFolder * 10))) /
           ("folder" + std::to_string(n / kFilesPerFolder));
}

// File n: a module with the title "<word> n" (or, one in ten, a text file).
void WriteFile(unsigned n, const std::vector<Image>& images, const std::string& word, const fs::path& path) {
    const Image& image = images[n % images.size()];
    std::string bytes = image.bytes;
    const TitleField title = describecorpus::TitleOf(image.format);
    const std::string text = (word + " " + std::to_string(n)).substr(0, title.length);
    std::fill_n(bytes.begin() + static_cast<long>(title.offset), title.length, '\0');
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<long>(title.offset));
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

fs::path PathOf(unsigned n, const std::vector<Image>& images) {
    if (n % 10 == 9) return FolderOf(n) / ("notes" + std::to_string(n) + ".txt");
    return FolderOf(n) / ("song" + std::to_string(n) + describecorpus::Extension(images[n % images.size()].format));
}

void WriteTree(const std::vector<Image>& images) {
    for (unsigned n = 0; n < g_files; ++n) {
        if (n % kFilesPerFolder == 0) fs::create_directories(FolderOf(n));
        const fs::path path = PathOf(n, images);
        if (n % 10 == 9) {
            std::ofstream(path) << "not a module, " << n << "\n";
        } else {
            WriteFile(n, images, "song", path);
        }
    }
}

std::unique_ptr<collection::Catalog> g_catalog;

collection::IndexReport IndexTree() {
    std::atomic<size_t> done{0};
    return collection::IndexFolders(
        *g_catalog, {g_root / "tree"}, {0, 256}, modhost::DescribeForIndex, done, [] { return false; }, [] {});
}

void IndexColdDatabase(benchmark::State& state) {
    for (auto _ : state) {
        const collection::IndexReport r = IndexTree();
        state.SetIterationTime(r.seconds);
        state.counters["files"] = static_cast<double>(r.files);
        state.counters["files_per_second"] = r.seconds > 0 ? r.files / r.seconds : 0;
        if (r.added != g_files) state.SkipWithError("not every file was stored as new");
    }
}

void RescanUnchanged(benchmark::State& state) {
    for (auto _ : state) {
        const collection::IndexReport r = IndexTree();
        state.SetIterationTime(r.seconds);
        state.counters["seconds"] = r.seconds;
        state.counters["limit_seconds"] = kUnchangedLimitSeconds;
        state.counters["files_read"] = static_cast<double>(r.opened);
        state.counters["changes"] = static_cast<double>(r.changes.size());
    }
}

void RescanOnePercent(benchmark::State& state) {
    const std::vector<Image> images = Images();
    for (auto _ : state) {
        // A quarter of 1 % each: changed (a new title), removed, renamed,
        // and new files; modules only, spread over the tree.
        const unsigned each = g_files / 400;
        std::vector<unsigned> picks;
        for (unsigned n = 0; picks.size() < 3 * each && n < g_files; n += 31)
            if (n % 10 != 9) picks.push_back(n);
        for (unsigned i = 0; i < each; ++i) WriteFile(picks[i], images, "changed", PathOf(picks[i], images));
        for (unsigned i = each; i < 2 * each; ++i) fs::remove(PathOf(picks[i], images));
        for (unsigned i = 2 * each; i < 3 * each; ++i) {
            const fs::path from = PathOf(picks[i], images);
            fs::rename(from, from.parent_path() / ("renamed " + from.filename().string()));
        }
        for (unsigned i = 0; i < each; ++i) {
            const unsigned n = g_files + i * 10;  // never 9 mod 10: a module
            WriteFile(n, images, "added",
                      FolderOf(i * kFilesPerFolder * 7 % g_files) /
                          ("added" + std::to_string(n) + describecorpus::Extension(images[n % images.size()].format)));
        }
        const collection::IndexReport r = IndexTree();
        state.SetIterationTime(r.seconds);
        state.counters["seconds"] = r.seconds;
        state.counters["files_read"] = static_cast<double>(r.opened);
        state.counters["changed"] = static_cast<double>(r.changed);
        state.counters["new"] = static_cast<double>(r.added);
        state.counters["gone"] = static_cast<double>(r.gone);
        state.counters["moved"] = static_cast<double>(r.moved);
        state.counters["each_kind_expected"] = each;
        state.counters["counts_right"] =
            r.changed == each && r.added == each && r.gone == each && r.moved == each ? 1 : 0;
    }
}

void Search(benchmark::State& state) {
    const char* queries[] = {"song",           "song 4242", "bass",    "snare kick", "strings lead", "message line",
                             "inst 12",        "smp",       "renamed", "changed",    "added 1",      "xm 7 pad",
                             "nothing at all", "s3m",       "hihat",   "song12345"};
    std::vector<double> ms;
    size_t hits = 0;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            for (const char* q : queries) {
                collection::SearchQuery query;
                query.words = q;
                const Clock::time_point start = Clock::now();
                hits += g_catalog->Search(query).size();
                ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        }
        double total = 0;
        for (double m : ms) total += m;
        state.SetIterationTime(total / 1000);
    }
    std::sort(ms.begin(), ms.end());
    state.counters["queries"] = static_cast<double>(ms.size());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["worst_ms"] = ms.back();
    state.counters["limit_ms"] = kSearchLimitMs;
    state.counters["hits"] = static_cast<double>(hits);
}

void Size(benchmark::State& state) {
    for (auto _ : state) {
        const collection::CatalogStatus s = g_catalog->Status();
        std::error_code ec;
        uintmax_t bytes = fs::file_size(g_catalog->file(), ec);
        const uintmax_t wal = fs::file_size(g_catalog->file() + "-wal", ec);
        if (!ec) bytes += wal;
        state.counters["modules"] = static_cast<double>(s.modules);
        state.counters["bytes_per_module"] = s.modules ? static_cast<double>(bytes) / s.modules : 0;
        state.SetIterationTime(0.001);
    }
}

void Register(const char* name, void (*run)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, run)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    std::string keep;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--files") == 0) g_files = static_cast<unsigned>(std::stoul(argv[i + 1]));
        if (std::strcmp(argv[i], "--keep") == 0) keep = argv[i + 1];
    }
    benchmark::Initialize(&argc, argv);
    g_keep = !keep.empty();
    g_root =
        g_keep ? fs::path(keep) : fs::temp_directory_path() / ("index_bench-" + std::to_string(std::random_device()()));
    fs::create_directories(g_root);
    WriteTree(Images());
    std::error_code ec;
    fs::remove(g_root / "index.sqlite", ec);
    g_catalog = std::make_unique<collection::Catalog>((g_root / "index.sqlite").string());
    benchmark::AddCustomContext(
        "tree", std::to_string(g_files) + " files, " + std::to_string(g_files / kFilesPerFolder) + " folders");
    Register("Index/cold_database", IndexColdDatabase);
    Register("Rescan/unchanged", RescanUnchanged);
    Register("Rescan/one_percent", RescanOnePercent);
    Register("Search", Search);
    Register("Size", Size);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_catalog.reset();
    if (!g_keep) fs::remove_all(g_root, ec);
    return 0;
}
