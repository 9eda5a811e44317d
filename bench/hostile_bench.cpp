// How long the file check takes on hostile files: every file of
// tests/regressions, and generated worst cases written to a temporary folder
// at start (sparse where they are large):
//
//   it-sparse-4g     4 GiB, 65535 samples and 65535 instruments, each name
//                    in a record 16000 bytes from the next, in holes;
//   it-names-64k     65535 + 65535 records 64 bytes apart, empty names;
//   s3m-65535        65535 instruments, each on a paragraph of its own;
//   xm-runs-40       instruments each followed by 65535 sample headers of 40
//                    bytes, in holes, until 2 GiB: every instrument's sample
//                    lengths must be summed to find the next one;
//   xm-runs-4        the same with headers 4 bytes apart, so that the text
//                    fills before the file ends;
//   xm-lattice-40    4000 instruments 40 bytes apart, each summing the
//                    65535 sample headers that follow it (all but one shared
//                    with the next) in a file of 2.8 MB: the text fills after
//                    about 3,900 of them;
//   xm-lattice-30000-8  8 such instruments with everything 30000 bytes apart
//                    (2 GB, in holes): the reads of sample headers are
//                    almost all gap, so this is 8 times the cost of one
//                    visible instrument at its worst.
//
//   Hostile/<file>: inCheckFile of the staged module.dec with cfInfo,
//       cfTypeName and cfTitle, the file in page cache.  Counters: the
//       median (median_ms) and the ratio to the target of 20 ms (of_limit;
//       the target holds for MOD, S3M and IT).
//
// Run: <stage>/bench/hostile_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fixtures.h"
#include "plugin_abi.h"
#include "plugin_loader.h"
#include "temporary_file.h"

namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using fixtures::ImageWriter;

constexpr double kLimitMs = 20.0;

// A file of `size` bytes holding `bytes` at 0 and holes after them.
void WriteSparse(const fs::path& path, const Bytes& bytes, uint64_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (size > bytes.size()) {
        out.seekp(static_cast<std::streamoff>(size - 1));
        out.put('\0');
    }
}

// Pieces written at their offsets into a sparse file of `size` bytes.
struct Piece {
    uint64_t at;
    Bytes bytes;
};

void WritePieces(const fs::path& path, const std::vector<Piece>& pieces, uint64_t size) {
    WriteSparse(path, {}, size);
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    for (const Piece& piece : pieces) {
        out.seekp(static_cast<std::streamoff>(piece.at));
        out.write(reinterpret_cast<const char*>(piece.bytes.data()), static_cast<std::streamsize>(piece.bytes.size()));
    }
}

Bytes ItTables(uint16_t instruments, uint16_t samples, uint32_t first, uint32_t spacing) {
    Bytes bytes;
    ImageWriter w(bytes);
    w.Text(0, "IMPM", 4);
    w.Text(4, "hostile", 26);
    w.U16(34, instruments);
    w.U16(36, samples);
    w.Fill(64, 64, 32);
    for (uint32_t i = 0; i < uint32_t{instruments} + samples; ++i) w.U32(192 + 4 * i, first + spacing * i);
    return bytes;
}

Bytes S3mAllParagraphs() {
    Bytes bytes;
    ImageWriter w(bytes);
    w.Text(0, "hostile", 28);
    w.U16(34, 65535);
    w.Text(44, "SCRM", 4);
    w.Fill(64, 32, 0);
    const uint32_t first = (96 + 2 * 65535 + 15) / 16;
    for (uint32_t j = 0; j < 65535; ++j) w.U16(96 + 2 * j, static_cast<uint16_t>(std::min(first + j, 65535u)));
    w.Reach(16 * 65536 + 64);
    return bytes;
}

Bytes XmHead(uint16_t instruments) {
    Bytes bytes;
    ImageWriter w(bytes);
    w.Text(0, "Extended Module: hostile", 37);
    w.U32(60, 20);
    w.U16(72, instruments);
    return bytes;
}

// Instruments of 65535 samples whose headers lie `step` bytes apart in holes
// (all lengths 0), each instrument right after its last sample header, until
// the file would pass 2^31 bytes.
void WriteXmRuns(const fs::path& path, uint32_t step) {
    constexpr uint64_t kReachable = uint64_t{1} << 31;
    const uint64_t span = 33 + uint64_t{step} * 65535;
    const uint16_t instruments = static_cast<uint16_t>(std::min<uint64_t>(65535, (kReachable - 200) / span));
    std::vector<Piece> pieces = {{0, XmHead(instruments)}};
    for (uint64_t i = 0, at = 80; i < instruments; ++i, at += span) {
        Bytes header;
        ImageWriter w(header);
        w.U32(0, 33);
        w.U16(27, 65535);
        w.U32(29, step);
        pieces.push_back({at, header});
    }
    WritePieces(path, pieces, 80 + span * instruments + 40);
}

// Instruments `step` bytes apart from 80 on, each with 65535 sample headers
// `step` bytes apart right after its own header: instrument i's headers are
// the points i to i + 65534 of one lattice.  Every 65535th point holds the
// sample length that takes the walk from the end of the headers back to the
// next instrument, so each instrument sums 65535 headers of its own.  With
// names of 0 bytes each instrument adds one byte to the text: about 3,800
// instruments are walked before the host's field is full, in a file of only
// (65535 + instruments) steps.
void WriteXmLattice(const fs::path& path, uint32_t step, uint16_t instruments) {
    constexpr uint32_t kInstrumentHeader = 33;
    const uint64_t firstPoint = 80 + kInstrumentHeader;
    const uint32_t back = step - kInstrumentHeader - 65535u * step;  // a negative distance in 32 bits
    std::vector<Piece> pieces = {{0, XmHead(instruments)}};
    for (uint64_t i = 0; i < instruments; ++i) {
        Bytes header;
        ImageWriter w(header);
        w.U32(0, kInstrumentHeader);
        w.U16(27, 65535);
        w.U32(29, step);
        pieces.push_back({80 + step * i, header});
    }
    for (uint64_t point = 0; point < 65535u + instruments; point += 65535) {
        Bytes length;
        ImageWriter(length).U32(0, back);
        pieces.push_back({firstPoint + step * point, length});
    }
    WritePieces(path, pieces, firstPoint + uint64_t{step} * (65535u + instruments) + 40);
}

struct HostileFile {
    std::string name;
    fs::path path;
};

std::vector<HostileFile> GeneratedFiles(const fs::path& folder) {
    WriteSparse(folder / "it-sparse-4g.it", ItTables(65535, 65535, 1u << 20, 16000), uint64_t{1} << 32);
    const uint32_t tables = 192 + 8 * 65535;
    WriteSparse(folder / "it-names-64k.it", ItTables(65535, 65535, tables, 64), tables + 64 * 131070 + 64);
    WriteSparse(folder / "s3m-65535.s3m", S3mAllParagraphs(), 16 * 65536 + 64);
    WriteXmRuns(folder / "xm-runs-40.xm", 40);
    WriteXmRuns(folder / "xm-runs-4.xm", 4);
    WriteXmLattice(folder / "xm-lattice-40.xm", 40, 4000);
    WriteXmLattice(folder / "xm-lattice-30000-8.xm", 30000, 8);
    std::vector<HostileFile> files;
    for (const char* name : {"it-sparse-4g.it", "it-names-64k.it", "s3m-65535.s3m", "xm-runs-40.xm", "xm-runs-4.xm",
                             "xm-lattice-40.xm", "xm-lattice-30000-8.xm"})
        files.push_back({std::string("generated/") + name, folder / name});
    return files;
}

std::vector<HostileFile> RegressionFiles() {
    std::vector<HostileFile> files;
    for (const auto& entry : fs::recursive_directory_iterator(HOSTILE_REGRESSIONS_ROOT))
        if (entry.is_regular_file() && entry.path().extension() != ".md")
            files.push_back({fs::relative(entry.path(), HOSTILE_REGRESSIONS_ROOT).string(), entry.path()});
    std::sort(files.begin(), files.end(), [](const HostileFile& a, const HostileFile& b) { return a.name < b.name; });
    return files;
}

void CheckFile(benchmark::State& state, const HostileFile& file) {
    const TEntryPoint inCheckFile = testsupport::ModulePlugin().entry("inCheckFile");
    if (inCheckFile == nullptr) return state.SkipWithError("module.dec not loaded");
    const std::string path = file.path.string();
    auto rec = std::make_unique<TCheckFileRec>();
    std::vector<double> ms;
    for (auto _ : state) {
        std::memset(rec.get(), 0, sizeof *rec);
        rec->FileName = path.c_str();
        rec->Flags = cfInfo | cfTypeName | cfTitle;
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(inCheckFile(rec.get()));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        ms.push_back(took.count() * 1000);
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    state.counters["median_ms"] = median;
    state.counters["of_limit"] = median / kLimitMs;
}

}  // namespace

int main(int argc, char** argv) {
    const testsupport::TemporaryFolder folder("hostile_bench");
    std::vector<HostileFile> files = RegressionFiles();
    for (HostileFile& file : GeneratedFiles(folder.path())) files.push_back(file);
    for (const HostileFile& file : files)
        benchmark::RegisterBenchmark(("Hostile/" + file.name).c_str(), CheckFile, file)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.05);
    benchmark::Initialize(&argc, argv);
    const bool ok = !benchmark::ReportUnrecognizedArguments(argc, argv);
    if (ok) benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
