// The scan of a collection: modhost's scan (the folder walk and the file
// check of every file, through the staged module.dec) over one tree written
// to a temporary folder at start: kGroups x kFoldersPerGroup folders of
// kFilesPerFolder files, modules of the four formats in the sizes of real
// collections (8 to 32 patterns, 10 to 30 instruments, 10 to 60 KiB) and
// one file in ten that is none.  --write-tree FOLDER writes it and keeps it.
//
//   Scan/threads:N, for N = 1, 2, 4, 8 and the cores: the whole tree per
//       iteration.  Counters: files_per_second (files over the time of the
//       walk and the checks), and scaling, that rate over N times the
//       one-thread rate of the same run (1: every thread as fast as one
//       alone; target: at least 0.8 for N up to 8 on an idle machine), and
//       cpu_us_per_file, the CPU time of all threads per file: where it
//       stays as at one thread while the rate does not grow, the threads
//       wait for cores, not for each other.
//
// The context's "Load Average" is the machine's when the run started: on a
// machine that others use, the scaling figure says more about them than
// about the scan.  The files are read again and again: warm cache.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "describe_corpus.h"
#include "scan_files.h"

namespace {

namespace fs = std::filesystem;
using describecorpus::Format;

constexpr unsigned kGroups = 10;
constexpr unsigned kFoldersPerGroup = 10;
constexpr unsigned kFilesPerFolder = 120;
constexpr unsigned kTreeFiles = kGroups * kFoldersPerGroup * kFilesPerFolder;  // 12,000
constexpr unsigned kDistinctModules = 24;                                      // images the files cycle through

// The tree, written once; removed at exit unless `keep`.
class ScanTree {
public:
    ScanTree(fs::path root, bool keep) : root_(std::move(root)), keep_(keep) {
        const std::vector<std::string> images = Images();
        unsigned n = 0;
        for (unsigned g = 0; g < kGroups; ++g) {
            for (unsigned f = 0; f < kFoldersPerGroup; ++f) {
                const fs::path folder = root_ / ("group" + std::to_string(g)) / ("folder" + std::to_string(f));
                fs::create_directories(folder);
                for (unsigned i = 0; i < kFilesPerFolder; ++i, ++n) Write(folder, n, images);
            }
        }
    }
    ~ScanTree() {
        std::error_code ignored;
        if (!keep_) fs::remove_all(root_, ignored);
    }
    const fs::path& root() const { return root_; }

private:
    // ".mod", ".s3m", ".xm", ".it".
    static std::string Extension(Format format) {
        std::string extension = ".";
        for (const char* c = describecorpus::FormatName(format); *c != 0; ++c)
            extension += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        return extension;
    }

    // kDistinctModules images, the formats in turn, their counts spread
    // over what real collections hold.
    static std::vector<std::string> Images() {
        std::vector<std::string> images;
        for (unsigned i = 0; i < kDistinctModules; ++i) {
            const Format format = describecorpus::kFormats[i % 4];
            describecorpus::Shape shape;
            shape.patterns = 8 + (i * 5) % 25;
            shape.instruments = 10 + (i * 7) % 21;
            shape.samples = format == Format::kIt ? shape.instruments : 1;
            shape.sampleBytes = 256 + (i * 97) % 768;
            const fixtures::Bytes bytes = describecorpus::BuildModule(format, shape);
            images.push_back(Extension(format) + '\0' +
                             std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
        return images;
    }

    void Write(const fs::path& folder, unsigned n, const std::vector<std::string>& images) const {
        if (n % 10 == 9) {
            std::ofstream(folder / ("notes" + std::to_string(n) + ".txt")) << "not a module, " << n << "\n";
            return;
        }
        const std::string& image = images[n % images.size()];
        const size_t cut = image.find('\0');
        std::ofstream out(folder / ("song" + std::to_string(n) + image.substr(0, cut)), std::ios::binary);
        out.write(image.data() + cut + 1, static_cast<std::streamsize>(image.size() - cut - 1));
    }

    fs::path root_;
    bool keep_;
};

const ScanTree& Tree() {
    static const ScanTree tree(fs::temp_directory_path() / ("scan_bench-" + std::to_string(std::random_device()())),
                               false);
    return tree;
}

double g_oneThreadRate = 0;  // files per second of the threads:1 case

void Scan(benchmark::State& state) {
    modhost::ScanSettings settings;
    settings.threads = static_cast<unsigned>(state.range(0));
    const modhost::DecoderEntries unused;  // neither verify nor length: no playback
    double seconds = 0;
    size_t files = 0;
    const std::clock_t cpuStart = std::clock();  // all threads of the process
    for (auto _ : state) {
        std::atomic<size_t> done{0};
        const modhost::ScanResult result =
            modhost::ScanFiles({Tree().root()}, settings, unused, done, [] { return false; });
        if (result.entries.size() != kTreeFiles || !result.problems.empty()) {
            state.SkipWithError("the scan did not see every file of the tree");
            return;
        }
        seconds += result.seconds;
        files += result.entries.size();
    }
    const double cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const double rate = seconds > 0 ? static_cast<double>(files) / seconds : 0;
    state.counters["cpu_us_per_file"] = files > 0 ? cpuSeconds * 1e6 / static_cast<double>(files) : 0;
    if (settings.threads == 1) g_oneThreadRate = rate;
    state.counters["files_per_second"] = rate;
    state.counters["scaling"] = g_oneThreadRate > 0 ? rate / (settings.threads * g_oneThreadRate) : 0;
}

}  // namespace

// scan_bench --write-tree FOLDER writes the tree into FOLDER and keeps it
// (to run other programs over the same files); else the benchmark runs.
int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--write-tree") {
        const ScanTree tree(argv[2], true);
        std::printf("%u files in %s\n", kTreeFiles, argv[2]);
        return 0;
    }
    benchmark::AddCustomContext(
        "tree", std::to_string(kTreeFiles) + " files in " + std::to_string(kGroups * kFoldersPerGroup) + " folders");
    std::vector<int64_t> threads = {1, 2, 4, 8};
    const int64_t cores = std::max(1u, std::thread::hardware_concurrency());
    if (std::find(threads.begin(), threads.end(), cores) == threads.end()) threads.push_back(cores);
    std::sort(threads.begin(), threads.end());  // threads:1 first: the others' scaling needs its rate
    auto* bench = benchmark::RegisterBenchmark("Scan", Scan)
                      ->ArgName("threads")
                      ->UseRealTime()
                      ->MinTime(2)
                      ->Unit(benchmark::kMillisecond);
    for (int64_t n : threads) bench->Arg(n);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    Tree();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
