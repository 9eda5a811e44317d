// Crafted worst cases for the structure reader, the song walk and the lint,
// each built in memory and timed whole (read, walk, lint from an in-memory
// image), the median of several runs beside the limit of 50 ms a file:
//
//   nested loops     six channels of pattern loops inside loops, 16 passes
//                    each: the walk stops at its row limit;
//   jump grid        256 orders of 256-row XM patterns, every row a jump and
//                    a break somewhere else;
//   shared patterns  4000 IT patterns sharing one record of 64 KiB: the
//                    pattern data budget;
//   block walk       4000 IT samples of 2^32 - 1 compressed frames sharing
//                    one run of empty blocks: the block header budget;
//   huge counts      an IT header that declares 65535 orders, instruments,
//                    samples and patterns in a file of 1 KiB.
//
//   structure_worst_bench [--rounds N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lint.h"
#include "module_structure.h"
#include "song_images.h"
#include "song_walk.h"

namespace {

using songimages::Bytes;
using songimages::Song;

void Put16(Bytes& b, size_t at, unsigned v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

Bytes NestedLoops() {
    Song song;
    songimages::AddNestedLoops(song, 6);
    return songimages::BuildIt(song).bytes;
}

Bytes JumpGrid() {
    Song song;
    song.orders.clear();
    song.patterns.clear();
    for (unsigned p = 0; p < 256; ++p) {
        song.orders.push_back(static_cast<uint8_t>(p));
        songimages::PatternSpec pattern;
        pattern.rows = 256;
        for (uint16_t r = 0; r < 256; ++r) {
            const uint8_t row = static_cast<uint8_t>((r * 37 + p) % 100);
            pattern.cells.push_back({r, 0, 0x0B, static_cast<uint8_t>((p * 7 + r * 11) % 256)});
            pattern.cells.push_back({r, 1, 0x0D, static_cast<uint8_t>((row / 10) << 4 | row % 10)});
        }
        song.patterns.push_back(pattern);
    }
    return songimages::BuildXm(song).bytes;
}

// The IT header of a file whose pointer tables follow the orders.
Bytes ItHeader(unsigned orders, unsigned samples, unsigned patterns) {
    Bytes b(0xC0, 0);
    std::memcpy(b.data(), "IMPM", 4);
    Put16(b, 0x20, orders);
    Put16(b, 0x24, samples);
    Put16(b, 0x26, patterns);
    b[0x32] = 6;
    b[0x33] = 125;
    b.resize(0xC0 + orders, 0);
    return b;
}

Bytes SharedPatterns() {
    Bytes b = ItHeader(1, 0, 4000);
    const size_t table = b.size();
    b.resize(table + 4 * 4000, 0);
    const size_t record = b.size();
    for (unsigned p = 0; p < 4000; ++p) Put32(b, table + 4 * p, static_cast<uint32_t>(record));
    b.resize(record + 8 + 65535, 0x01);
    Put16(b, record, 65535);
    Put16(b, record + 2, 200);
    return b;
}

Bytes BlockWalk() {
    Bytes b = ItHeader(1, 4000, 0);
    const size_t table = b.size();
    b.resize(table + 4 * 4000, 0);
    const size_t header = b.size();
    b.resize(header + 0x50, 0);
    std::memcpy(&b[header], "IMPS", 4);
    b[header + 0x12] = 0x01 | 0x08;  // a sample, compressed
    Put32(b, header + 0x30, 0xFFFFFFFF);
    Put32(b, header + 0x48, static_cast<uint32_t>(b.size()));
    for (unsigned s = 0; s < 4000; ++s) Put32(b, table + 4 * s, static_cast<uint32_t>(header));
    b.resize(b.size() + 512 * 1024, 0);  // empty blocks: two bytes each
    return b;
}

Bytes HugeCounts() {
    Bytes b = ItHeader(0, 0, 0);
    Put16(b, 0x20, 65535);
    Put16(b, 0x22, 65535);
    Put16(b, 0x24, 65535);
    Put16(b, 0x26, 65535);
    b.resize(1024, 0x41);
    return b;
}

struct WorstCase {
    const char* name;
    Bytes (*build)();
};

const WorstCase kCases[] = {
    {"nested loops", NestedLoops}, {"jump grid", JumpGrid},     {"shared patterns", SharedPatterns},
    {"block walk", BlockWalk},     {"huge counts", HugeCounts},
};

constexpr double kLimitMs = 50;

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[++i]));
    std::printf("%-16s %10s %8s %10s %9s %8s  limit %.0f ms\n", "case", "bytes", "rows", "bytes read", "findings", "ms",
                kLimitMs);
    bool within = true;
    for (const WorstCase& c : kCases) {
        const Bytes bytes = c.build();
        std::vector<double> times;
        uint32_t rows = 0;
        size_t findings = 0;
        uint64_t read = 0;
        for (int round = 0; round < rounds; ++round) {
            const auto start = std::chrono::steady_clock::now();
            MemoryImage image(bytes);
            const auto module = structure::ReadModuleStructure(image, static_cast<int64_t>(bytes.size()));
            if (module) {
                const structure::SongWalk walk = structure::WalkSong(*module);
                findings = structure::LintModule(*module, walk).size();
                rows = 0;
                for (const structure::Subsong& s : walk.subsongs) rows += s.rows;
            }
            times.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            read = image.Counters().bytesDelivered;
        }
        std::sort(times.begin(), times.end());
        const double median = times[times.size() / 2];
        within = within && median <= kLimitMs;
        std::printf("%-16s %10zu %8u %10llu %9zu %8.1f  %s\n", c.name, bytes.size(), rows,
                    static_cast<unsigned long long>(read), findings, median, median <= kLimitMs ? "within" : "OVER");
    }
    std::printf("%s\n", within ? "every case within the limit" : "a case over the limit");
    return 0;
}
