// The song walk against libopenmpt, the engine we bundle, over a folder of
// real modules (bench/real-modules.sh DIR collects them from Debian packages;
// DIR/modules is the folder), in one run:
//
//   walk     the structure read through the platform file, then the walk of
//            every subsong;
//   openmpt  the file read whole, an openmpt::module loaded from it, the
//            subsong count and openmpt_module_get_duration_seconds of each
//            subsong;
//   floor    what any walk must do at least: the size asked of the file
//            system, the file opened through the platform file, the bytes
//            the walk read (as many, from the start) in one read, closed.
//
// The floor shows the limit of the ratio: libopenmpt's time over the
// floor's is the most any walk could reach on this machine.
//
// Per format: how many files match libopenmpt's duration within 0.01 s,
// 0.1 s and 1 s, for subsong 0 and for every subsong (a file whose subsong
// counts differ matches no "every subsong" figure); how many have libopenmpt's
// subsong count; the bytes the walk read per file (median, maximum); the
// median time per file of each case, warm (each case ran once before timing),
// the medians of rounds taking turns at going first, the median ratio and
// the median limit (libopenmpt over the floor):
// once with the three cases taking turns file by file, and once in passes
// over the whole list, a pass of each case in turn, as a scan
// meets its files (one case file after file, with the caches it leaves).
// The targets beside the figures: at least 99 % within 0.1 s, every subsong
// count equal, the walk at least 50 times faster.  Then each file off by more
// than 0.1 s or with another subsong count, with both figures.
//
//   structure_bench DIR [--rounds N]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "module_structure.h"
#include "song_walk.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Measured {
    std::vector<double> seconds;  // per subsong
    uint64_t bytesRead = 0;
    bool ok = false;
};

Measured Walk(const fs::path& path) {
    Measured m;
    PlatformFile file(path.string().c_str());
    if (!file.IsOpen()) return m;
    const auto module =
        structure::ReadModuleStructure(file, static_cast<int64_t>(fs::file_size(path)), structure::CellsKept::kTiming);
    if (!module) return m;
    const structure::SongWalk walk = structure::WalkSong(*module);
    for (const structure::Subsong& song : walk.subsongs) m.seconds.push_back(song.Seconds());
    m.bytesRead = file.Counters().bytesDelivered;
    m.ok = true;
    return m;
}

Measured Openmpt(const fs::path& path) {
    Measured m;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        openmpt::module module(bytes);
        const int32_t count = module.get_num_subsongs();
        for (int32_t s = 0; s < count; ++s) {
            module.select_subsong(s);
            m.seconds.push_back(module.get_duration_seconds());
        }
        m.ok = true;
    } catch (...) {
    }
    return m;
}

// The floor of a walk that reads `bytes` bytes of the file.
void Floor(const fs::path& path, uint64_t bytes) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    PlatformFile file(path.string().c_str());
    if (error || !file.IsOpen()) return;
    std::vector<uint8_t> held(static_cast<size_t>(std::min<uint64_t>(bytes, size)));
    file.ReadFrom(0, held.data(), held.size());
}

// Seconds that run(arg) takes.
template <typename Run, typename Arg>
double TimeOnce(Run run, const Arg& arg) {
    const auto start = Clock::now();
    run(arg);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Median seconds per file of the three cases, timed one way.
struct Timing {
    double walk = 0;
    double openmpt = 0;
    double floor = 0;
};

struct FileResult {
    fs::path path;
    std::string name;
    std::string format;
    Measured walk;
    Measured openmpt;
    Timing turns;   // taking turns file by file
    Timing passes;  // in passes over the whole list
};

constexpr double kTolerances[] = {0.01, 0.1, 1.0};

double Off(const FileResult& r, size_t subsong) {
    return std::fabs(r.walk.seconds[subsong] - r.openmpt.seconds[subsong]);
}

bool AllWithin(const FileResult& r, double tolerance) {
    if (r.walk.seconds.size() != r.openmpt.seconds.size()) return false;
    for (size_t s = 0; s < r.walk.seconds.size(); ++s)
        if (Off(r, s) > tolerance) return false;
    return true;
}

std::string Seconds(const std::vector<double>& seconds) {
    std::ostringstream text;
    for (size_t s = 0; s < seconds.size(); ++s) text << (s ? " " : "") << seconds[s];
    return text.str();
}

void PrintFormat(const char* format, const std::vector<const FileResult*>& files, Timing FileResult::*timing) {
    size_t first[3] = {}, every[3] = {}, counts = 0;
    std::vector<double> bytes, walkTimes, openmptTimes, floorTimes, ratios, limits;
    for (const FileResult* r : files) {
        for (size_t t = 0; t < 3; ++t) {
            if (!r->walk.seconds.empty() && !r->openmpt.seconds.empty() && Off(*r, 0) <= kTolerances[t]) ++first[t];
            if (AllWithin(*r, kTolerances[t])) ++every[t];
        }
        if (r->walk.seconds.size() == r->openmpt.seconds.size()) ++counts;
        bytes.push_back(static_cast<double>(r->walk.bytesRead));
        const Timing& t = r->*timing;
        walkTimes.push_back(t.walk);
        openmptTimes.push_back(t.openmpt);
        floorTimes.push_back(t.floor);
        ratios.push_back(t.openmpt / std::max(t.walk, 1e-9));
        limits.push_back(t.openmpt / std::max(t.floor, 1e-9));
    }
    const size_t n = files.size();
    std::printf("%-4s %5zu | %4zu %4zu %4zu | %4zu %4zu %4zu | %5zu | %8.0f %9.0f | %7.1f %8.1f %6.1f %6.0fx %6.0fx\n",
                format, n, first[0], first[1], first[2], every[0], every[1], every[2], counts, Median(bytes),
                bytes.empty() ? 0.0 : *std::max_element(bytes.begin(), bytes.end()), Median(walkTimes) * 1e6,
                Median(openmptTimes) * 1e6, Median(floorTimes) * 1e6, Median(ratios), Median(limits));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: structure_bench DIR [--rounds N]\n");
        return 2;
    }
    const fs::path folder = argv[1];
    int rounds = 5;
    for (int i = 2; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[++i]));

    std::vector<FileResult> results;
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    // The three cases, each timed on a file's result, and the order they go
    // in: reversed every other round.
    const auto walkOf = [](const FileResult& r) { Walk(r.path); };
    const auto openmptOf = [](const FileResult& r) { Openmpt(r.path); };
    const auto floorOf = [](const FileResult& r) { Floor(r.path, r.walk.bytesRead); };
    const auto inTurn = [](int round, auto walk, auto openmpt, auto floor) {
        if (round % 2 == 0) {
            walk(), openmpt(), floor();
        } else {
            floor(), openmpt(), walk();
        }
    };
    size_t skipped = 0;
    for (const fs::path& path : paths) {
        FileResult r;
        r.path = path;
        r.name = path.filename().string();
        r.walk = Walk(path);
        r.openmpt = Openmpt(path);
        if (!r.walk.ok || !r.openmpt.ok) {
            std::printf("left out (%s): %s\n", r.walk.ok ? "libopenmpt refuses it" : "no module to the reader",
                        r.name.c_str());
            ++skipped;
            continue;
        }
        std::vector<double> walkTimes, openmptTimes, floorTimes;
        for (int round = 0; round < rounds; ++round)
            inTurn(
                round, [&] { walkTimes.push_back(TimeOnce(walkOf, r)); },
                [&] { openmptTimes.push_back(TimeOnce(openmptOf, r)); },
                [&] { floorTimes.push_back(TimeOnce(floorOf, r)); });
        r.turns = {Median(walkTimes), Median(openmptTimes), Median(floorTimes)};
        std::string extension = path.extension().string();
        for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        r.format = extension.empty() ? "?" : extension.substr(1);
        results.push_back(std::move(r));
    }

    std::vector<std::vector<double>> walkPasses(results.size()), openmptPasses(results.size()),
        floorPasses(results.size());
    // One case over the whole list: run(result) for each file, timed.
    const auto pass = [&](auto run, std::vector<std::vector<double>>& times) {
        for (size_t i = 0; i < results.size(); ++i) times[i].push_back(TimeOnce(run, results[i]));
    };
    for (int round = 0; round < rounds; ++round)
        inTurn(
            round, [&] { pass(walkOf, walkPasses); }, [&] { pass(openmptOf, openmptPasses); },
            [&] { pass(floorOf, floorPasses); });
    for (size_t i = 0; i < results.size(); ++i)
        results[i].passes = {Median(walkPasses[i]), Median(openmptPasses[i]), Median(floorPasses[i])};

    std::map<std::string, std::vector<const FileResult*>> byFormat;
    std::vector<const FileResult*> all;
    for (const FileResult& r : results) {
        byFormat[r.format].push_back(&r);
        all.push_back(&r);
    }
    std::printf(
        "\nThe walk against libopenmpt %s (duration per subsong), %d rounds per file, warm\n"
        "          | subsong 0 within | every subsong w. | same  | bytes read/file    | us per file (median)\n"
        "fmt files | .01s  .1s   1s  | .01s  .1s   1s  | count | median       max  |   walk  openmpt  floor  ratio  "
        "limit\n",
        openmpt::string::get("library_version").c_str(), rounds);
    std::printf("taking turns file by file:\n");
    for (const auto& [format, files] : byFormat) PrintFormat(format.c_str(), files, &FileResult::turns);
    PrintFormat("all", all, &FileResult::turns);
    std::printf("in passes over the whole list:\n");
    for (const auto& [format, files] : byFormat) PrintFormat(format.c_str(), files, &FileResult::passes);
    PrintFormat("all", all, &FileResult::passes);
    std::printf(
        "targets: 99 %% within 0.1 s, every file within 1 s (but those lint finds faults in), "
        "every subsong count equal, the walk at least 50x faster\n\n");

    for (const FileResult& r : results) {
        const bool countsDiffer = r.walk.seconds.size() != r.openmpt.seconds.size();
        if (!countsDiffer && AllWithin(r, 0.1)) continue;
        std::printf("%s: walk %s s, libopenmpt %s s%s\n", r.name.c_str(), Seconds(r.walk.seconds).c_str(),
                    Seconds(r.openmpt.seconds).c_str(), countsDiffer ? " (subsong counts differ)" : "");
    }
    std::printf("%zu files compared, %zu left out\n", results.size(), skipped);
    return 0;
}
