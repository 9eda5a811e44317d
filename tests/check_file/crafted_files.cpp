#include "crafted_files.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>

#include "fixtures.h"

namespace crafted {
namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using fixtures::ImageWriter;

constexpr uint64_t kReachable = uint64_t{1} << 31;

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

// An IT header with these counts and position tables: entry i holds
// position(i), instruments first.
Bytes ItTables(uint16_t instruments, uint16_t samples, const std::function<uint32_t(uint32_t)>& position) {
    Bytes bytes;
    ImageWriter w(bytes);
    w.Text(0, "IMPM", 4);
    w.Text(4, "hostile", 26);
    w.U16(34, instruments);
    w.U16(36, samples);
    w.Fill(64, 64, 32);
    for (uint32_t i = 0; i < uint32_t{instruments} + samples; ++i) w.U32(192 + 4 * i, position(i));
    return bytes;
}

Bytes ItEvenlySpaced(uint16_t instruments, uint16_t samples, uint32_t first, uint32_t spacing) {
    return ItTables(instruments, samples, [=](uint32_t i) { return first + spacing * i; });
}

// Sample headers at positions of a multiplicative sequence over the 2 GiB
// after the tables: far apart and in no order, each on a 64-byte boundary, so
// that no name field straddles a block.
Bytes ItScattered(uint16_t samples) {
    const uint32_t tablesEnd = 192 + 4 * uint32_t{samples};
    const uint64_t slots = (kReachable - tablesEnd) / 64 - 1;
    return ItTables(0, samples, [=](uint32_t i) {
        return static_cast<uint32_t>(tablesEnd + 64 * ((uint64_t{i + 1} * 2654435761u) % slots));
    });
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
// names of 0 bytes each instrument adds one byte to the text.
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

struct Writer {
    const char* name;
    std::function<void(const fs::path&)> write;
};

const std::vector<Writer>& Writers() {
    static const std::vector<Writer> writers = {
        {"it-scattered-2g.it", [](const fs::path& p) { WriteSparse(p, ItScattered(65535), kReachable); }},
        {"xm-lattice-30000.xm", [](const fs::path& p) { WriteXmLattice(p, 30000, 4000); }},
        {"it-sparse-4g.it",
         [](const fs::path& p) { WriteSparse(p, ItEvenlySpaced(65535, 65535, 1u << 20, 16000), uint64_t{1} << 32); }},
        {"it-names-64k.it",
         [](const fs::path& p) {
             const uint32_t tables = 192 + 8 * 65535;
             WriteSparse(p, ItEvenlySpaced(65535, 65535, tables, 64), tables + 64 * 131070 + 64);
         }},
        {"s3m-65535.s3m", [](const fs::path& p) { WriteSparse(p, S3mAllParagraphs(), 16 * 65536 + 64); }},
        {"xm-runs-40.xm", [](const fs::path& p) { WriteXmRuns(p, 40); }},
        {"xm-runs-4.xm", [](const fs::path& p) { WriteXmRuns(p, 4); }},
        {"xm-lattice-40.xm", [](const fs::path& p) { WriteXmLattice(p, 40, 4000); }},
        {"xm-lattice-30000-8.xm", [](const fs::path& p) { WriteXmLattice(p, 30000, 8); }},
    };
    return writers;
}

}  // namespace

std::vector<CraftedFile> WriteCraftedFiles(const fs::path& folder) {
    std::vector<CraftedFile> files;
    for (const Writer& writer : Writers()) files.push_back({writer.name, WriteCraftedFile(folder, writer.name)});
    return files;
}

fs::path WriteCraftedFile(const fs::path& folder, const std::string& name) {
    const fs::path path = folder / name;
    for (const Writer& writer : Writers())
        if (name == writer.name) writer.write(path);
    return path;
}

}  // namespace crafted
