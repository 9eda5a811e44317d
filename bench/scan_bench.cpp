// The scan of a collection: modhost's scan (the folder walk, the file check
// of every file through the staged module.dec, and its table row) over one
// tree written to a temporary folder at start: kGroups x kFoldersPerGroup
// folders of kFilesPerFolder files, modules of the four formats in the
// sizes of real collections (8 to 32 patterns, 10 to 30 instruments, 10 to
// 60 KiB) and one file in ten that is none.  --write-tree FOLDER [FILES]
// writes it (or a tree of FILES files made the same way) and keeps it.
// --write-real-tree MODULES FOLDER COPIES writes COPIES copies of every
// module in MODULES (real files, see real-modules.sh), each copy's title
// bytes varied so that no two files are the same, one folder per copy: the
// tree for timing the whole modhost scan process over real-sized files.
//
// --peak-memory FILES writes a tree of FILES files the same way, scans it
// once (the table rows made and dropped), and prints the process's peak
// resident memory beside the limit of 100 MB: what a scan keeps per file
// shows there, since the rows are written as they are made.
//
//   Scan/threads:N, for N = 1, 2, 4, 8 and the cores: the whole tree per
//       iteration.  Counters: files_per_second (files over the time of the
//       walk, the checks and the rows), and scaling, that rate over N times the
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
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "describe_corpus.h"
#include "host_platform.h"
#include "scan_files.h"

namespace {

namespace fs = std::filesystem;
using describecorpus::Format;

constexpr unsigned kGroups = 10;
constexpr unsigned kFoldersPerGroup = 10;
constexpr unsigned kFilesPerFolder = 120;
constexpr unsigned kTreeFiles = kGroups * kFoldersPerGroup * kFilesPerFolder;  // 12,000
constexpr unsigned kDistinctModules = 24;                                      // images the files cycle through

// The tree of `files` files, written once; removed at exit unless `keep`.
class ScanTree {
public:
    ScanTree(fs::path root, bool keep, unsigned files = kTreeFiles) : root_(std::move(root)), keep_(keep) {
        const std::vector<std::string> images = Images();
        for (unsigned n = 0; n < files; ++n) {
            const unsigned folder = n / kFilesPerFolder;
            const fs::path path = root_ / ("group" + std::to_string(folder / kFoldersPerGroup)) /
                                  ("folder" + std::to_string(folder % kFoldersPerGroup));
            if (n % kFilesPerFolder == 0) fs::create_directories(path);
            Write(path, n, images);
        }
    }
    ~ScanTree() {
        std::error_code ignored;
        if (!keep_) fs::remove_all(root_, ignored);
    }
    const fs::path& root() const { return root_; }

private:
    // kDistinctModules images, the formats in turn, their counts spread
    // over what real collections hold.
    static std::vector<std::string> Images() {
        std::vector<std::string> images;
        for (unsigned i = 0; i < kDistinctModules; ++i) {
            const fixtures::Bytes bytes = describecorpus::CollectionModule(i);
            images.push_back(describecorpus::Extension(describecorpus::kFormats[i % 4]) + std::string(1, '\0') +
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

// COPIES copies of every file of `modules`, copy N in FOLDER/copyN, the last
// four bytes of each title replaced by a number of the file's own (base 36),
// so that even files that were the same in `modules` differ.
unsigned WriteRealTree(const fs::path& modules, const fs::path& folder, unsigned copies) {
    std::vector<std::pair<fs::path, std::string>> images;
    for (const fs::directory_entry& entry : fs::directory_iterator(modules)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        images.emplace_back(entry.path().filename(), std::string(std::istreambuf_iterator<char>(in), {}));
    }
    unsigned written = 0;
    for (unsigned copy = 0; copy < copies; ++copy) {
        const fs::path sub = folder / ("copy" + std::to_string(copy));
        fs::create_directories(sub);
        for (const auto& [name, bytes] : images) {
            char number[4];
            for (unsigned n = written, i = 4; i-- > 0; n /= 36)
                number[i] = "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36];
            std::string image = bytes;
            Format format;
            if (describecorpus::FormatOfExtension(name, format)) {
                const TitleField title = describecorpus::TitleOf(format);
                const size_t end = static_cast<size_t>(title.offset) + title.length;
                if (image.size() >= end) image.replace(end - 4, 4, number, 4);
            }
            std::ofstream(sub / name, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
            ++written;
        }
    }
    return written;
}

// One scan of `root` as modhost scan makes its table, the rows dropped.
modhost::ScanReport ScanTable(const fs::path& root, const modhost::ScanSettings& settings) {
    const modhost::DecoderEntries unused;  // neither verify nor length: no playback
    std::atomic<size_t> done{0};
    size_t bytes = 0;
    modhost::ScanReport report = modhost::ScanFiles(
        {root}, settings, unused, done, [] { return false; },
        [&bytes](std::string_view text) { bytes += text.size(); });
    benchmark::DoNotOptimize(bytes);
    return report;
}

// VmHWM of /proc/self/status in MB (10^6 bytes); 0 where there is none.
double PeakResidentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024 / 1e6;  // given in kB
    return 0;
}

int PeakMemory(unsigned files) {
    constexpr double kLimitMegabytes = 100;
    const ScanTree tree(fs::temp_directory_path() / ("scan_bench-" + std::to_string(std::random_device()())), false,
                        files);
    const double before = PeakResidentMegabytes();
    modhost::ScanSettings settings;
    settings.encodeRows = true;
    const modhost::ScanReport report = ScanTable(tree.root(), settings);
    const double peak = PeakResidentMegabytes();
    std::printf(
        "scan of %zu files on %u threads: peak resident memory %.1f MB (%.1f MB before the scan), limit %.0f MB: %s\n",
        report.tally.files, report.threads, peak, before, kLimitMegabytes, peak <= kLimitMegabytes ? "within" : "OVER");
    return report.tally.files == files ? 0 : 1;
}

double g_oneThreadRate = 0;  // files per second of the threads:1 case

void Scan(benchmark::State& state) {
    modhost::ScanSettings settings;
    settings.threads = static_cast<unsigned>(state.range(0));
    settings.encodeRows = true;
    double seconds = 0;
    size_t files = 0;
    const std::clock_t cpuStart = std::clock();  // all threads of the process
    for (auto _ : state) {
        const modhost::ScanReport report = ScanTable(Tree().root(), settings);
        if (report.tally.files != kTreeFiles || !report.problems.empty()) {
            state.SkipWithError("the scan did not see every file of the tree");
            return;
        }
        seconds += report.seconds;
        files += report.tally.files;
    }
    const double cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const double rate = seconds > 0 ? static_cast<double>(files) / seconds : 0;
    state.counters["cpu_us_per_file"] = files > 0 ? cpuSeconds * 1e6 / static_cast<double>(files) : 0;
    if (settings.threads == 1) g_oneThreadRate = rate;
    state.counters["files_per_second"] = rate;
    state.counters["scaling"] = g_oneThreadRate > 0 ? rate / (settings.threads * g_oneThreadRate) : 0;
}

}  // namespace

// --write-tree and --write-real-tree write a tree and keep it (to run other
// programs, modhost itself, over the same files); --peak-memory measures;
// else the benchmark runs.
int main(int argc, char** argv) {
    plat::host::KeepFreedMemoryForReuse();  // as modhost scan does
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--write-tree") {
        const unsigned files = argc == 4 ? static_cast<unsigned>(std::stoul(argv[3])) : kTreeFiles;
        const ScanTree tree(argv[2], true, files);
        std::printf("%u files in %s\n", files, argv[2]);
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--peak-memory")
        return PeakMemory(static_cast<unsigned>(std::stoul(argv[2])));
    if (argc == 5 && std::string(argv[1]) == "--write-real-tree") {
        const unsigned files = WriteRealTree(argv[2], argv[3], static_cast<unsigned>(std::stoul(argv[4])));
        std::printf("%u files in %s\n", files, argv[3]);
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
