// Large modules of the four formats for the describe benchmark: many
// patterns, instruments and samples, and megabytes of sample data that a
// full loader has to take in and the file check has to step over.  Built on
// the test fixtures' builders, with the sample data grown to a real size and
// marked so that a loader reads it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"
#include "xmodhelp.h"

namespace describecorpus {

enum class Format { kMod, kS3m, kXm, kIt };
inline constexpr Format kFormats[] = {Format::kMod, Format::kS3m, Format::kXm, Format::kIt};

// "MOD", "S3M", "XM", "IT".
const char* FormatName(Format format);
// ".mod", ".s3m", ".xm", ".it".
const char* Extension(Format format);
// Where the format keeps its title: the file check's own format table.
TitleField TitleOf(Format format);
// The format whose extension `file` has, in any case; false for none.
bool FormatOfExtension(const std::filesystem::path& file, Format& format);

// The counts a module is built with.  What each count means follows the
// format: a MOD always has 31 instruments of one sample each, an S3M one
// sample per instrument, an XM `samples` per instrument, an IT `samples` and
// `instruments` on their own.
struct Shape {
    uint32_t patterns = 0;
    uint32_t instruments = 0;
    uint32_t samples = 0;
    uint32_t sampleBytes = 0;  // sample data per sample
};

// A collection's files of the format, as real ones are laid out: `count`
// shapes drawn from the ranges that most files of the format fall in (MOD 8
// to 48 patterns and samples of 2 to 24 KiB; S3M 8 to 30 instruments; XM 10
// to 30 instruments of 1 to 3 samples, 20 to 500 KiB; IT 10 to 30
// instruments and 10 to 40 samples), the same shapes on every run.
std::vector<Shape> RealLikeShapes(Format format, unsigned count);

// The benchmark's large file of each format: MOD 31 samples of 64 KiB and 64
// patterns; S3M 99 instruments of 32 KiB and 100 patterns; XM 128
// instruments of 16 samples of 2 KiB and 64 patterns; IT 200 samples of
// 16 KiB, 100 instruments, 100 patterns and a song message.  2 to 4 MiB each.
Shape LargeShape(Format format);

// The counts a growth series varies, one at a time.
enum class Dimension { kPatterns, kInstruments, kSamples, kSampleData };
const char* DimensionName(Dimension dimension);  // "patterns", "instruments", ...
// The dimensions that mean something for the format (a MOD's instrument and
// sample counts are fixed, an S3M's samples are its instruments).
std::vector<Dimension> DimensionsOf(Format format);
// shape with one count multiplied by quarters/4 (at least 1).
Shape Scaled(Shape shape, Dimension dimension, unsigned quarters);
// The count that dimension stands for in shape (bytes for kSampleData).
uint32_t CountOf(const Shape& shape, Dimension dimension);

fixtures::Bytes BuildModule(Format format, const Shape& shape);

// The i-th module of a generated scan tree: the formats in turn, their
// counts spread over what real collections hold.  The scan and index
// benchmarks build their trees from the same modules.
inline fixtures::Bytes CollectionModule(unsigned i) {
    const Format format = kFormats[i % 4];
    Shape shape;
    shape.patterns = 8 + (i * 5) % 25;
    shape.instruments = 10 + (i * 7) % 21;
    shape.samples = format == Format::kIt ? shape.instruments : 1;
    shape.sampleBytes = 256 + (i * 97) % 768;
    return BuildModule(format, shape);
}

}  // namespace describecorpus
