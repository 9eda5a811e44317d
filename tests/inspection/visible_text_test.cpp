// The file check's information text against the unbounded reference walks:
// whatever the walks leave out once the host's field is full, the Info field
// must hold the same bytes as the full text cut to the field.  Over every
// hostile regression file, over generated worst cases (the largest counts,
// names of line feeds and marks, long song messages) and over random images
// laid out along their own walks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

#include "check_file.h"
#include "fixtures.h"
#include "reference_summaries.h"
#include "xm_reference.h"
#include "xmodhelp.h"

namespace {

using namespace inspection_test;
using fixtures::Bytes;
using fixtures::ImageWriter;

std::string ReferenceText(const Bytes& bytes) {
    MemoryImage image(bytes);
    switch (DetectModuleType(image)) {
        case mtMOD:
            return ModReferenceText(image);
        case mtS3M:
            return S3mReferenceText(image);
        case mtIT:
            return ItReferenceText(image);
        case mtXM: {
            std::string general, detail;
            XmReferenceSummary(image, general, detail);
            return general + "\n" + detail;
        }
        default:
            return {};
    }
}

// The Info field after the check, or "<not a module>".
std::string CheckedInfo(const Bytes& bytes) {
    MemoryImage image(bytes);
    auto rec = std::make_unique<TCheckFileRec>();
    rec->Flags = cfInfo;
    if (CheckOpenFile(image, *rec) != rcOK) return "<not a module>";
    return std::string(rec->Info, strnlen(rec->Info, sizeof rec->Info));
}

void ExpectAsTheReference(const Bytes& bytes, const std::string& what) {
    const std::string reference = ReferenceText(bytes);
    ASSERT_FALSE(reference.empty()) << what << ": not a module";
    ASSERT_EQ(CheckedInfo(bytes), AsTheHostSeesIt(reference)) << what;
}

TEST(VisibleText, EveryHostileRegressionFileShowsTheReferenceText) {
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(HOSTILE_REGRESSIONS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        MemoryImage image(bytes);
        if (DetectModuleType(image) == mtUnknown) continue;
        ExpectAsTheReference(bytes, entry.path().filename().string());
        ++files;
    }
    EXPECT_GT(files, 50u);
}

// Name bytes that make lines of every length, line feeds and marks included.
std::string MixedName(std::mt19937& random, size_t width) {
    static constexpr char kBytes[] = {'a', 'b', ' ', '\n', '\x01', '\x02', '\r', '\xFF', '\0'};
    std::string name(width, 'a');
    for (char& c : name) c = kBytes[random() % std::size(kBytes)];
    return name;
}

Bytes S3mHead(uint16_t orders, uint16_t instruments) {
    Bytes bytes;
    ImageWriter w(bytes);
    w.Text(0, "s3m", 28);
    w.U8(29, 16);
    w.U16(32, orders);
    w.U16(34, instruments);
    w.Text(44, "SCRM", 4);
    w.Fill(64, 32, 0);
    return bytes;
}

Bytes ItHead(uint16_t orders, uint16_t instruments, uint16_t samples) {
    Bytes bytes;
    ImageWriter w(bytes);
    w.Text(0, "IMPM", 4);
    w.U16(32, orders);
    w.U16(34, instruments);
    w.U16(36, samples);
    w.Fill(64, 64, 0);
    return bytes;
}

// An IT whose samples and instruments all have names of their own, each in a
// record of its own: every name costs two reads that no window shares.
Bytes ItAllNamesDistinct(uint16_t samples, uint16_t instruments, size_t nameLength) {
    Bytes bytes = ItHead(0, instruments, samples);
    ImageWriter w(bytes);
    const size_t tables = 192 + 4 * (size_t{samples} + instruments);
    size_t record = tables;
    for (uint32_t j = 0; j < instruments; ++j, record += 64) {
        w.U32(192 + 4 * j, static_cast<uint32_t>(record));
        w.Text(record + 32, "i" + std::to_string(j), nameLength);
    }
    for (uint32_t i = 0; i < samples; ++i, record += 64) {
        w.U32(192 + 4 * (size_t{instruments} + i), static_cast<uint32_t>(record));
        w.Text(record + 20, std::string(nameLength, 's'), nameLength);
    }
    w.Reach(record + 64);
    return bytes;
}

Bytes S3mAllNamesDistinct(uint16_t instruments, size_t nameLength) {
    Bytes bytes = S3mHead(0, instruments);
    ImageWriter w(bytes);
    size_t paragraph = (96 + 2 * size_t{instruments} + 15) / 16;
    for (uint32_t j = 0; j < instruments; ++j, paragraph += 5) {
        w.U16(96 + 2 * j, static_cast<uint16_t>(paragraph));
        w.Text(16 * paragraph + 48, std::string(nameLength, 'n'), nameLength);
    }
    w.Reach(16 * paragraph);
    return bytes;
}

// A song message of `length` bytes at `at`, with no 0 byte among them.
Bytes ItWithMessage(uint16_t length, uint32_t at, char fill) {
    Bytes bytes = ItAllNamesDistinct(3, 3, 26);
    ImageWriter w(bytes);
    w.U16(46, 1);
    w.U16(54, length);
    w.U32(56, at);
    if (at < 1u << 20) w.Fill(at, length, static_cast<uint8_t>(fill));
    return bytes;
}

TEST(VisibleText, WorstCasesShowTheReferenceText) {
    for (size_t nameLength : {0, 1, 5, 26}) {
        const std::string n = " names of " + std::to_string(nameLength);
        ExpectAsTheReference(ItAllNamesDistinct(65535, 65535, nameLength), "IT 65535 + 65535" + n);
        ExpectAsTheReference(ItAllNamesDistinct(0, 65535, nameLength), "IT 0 + 65535" + n);
        ExpectAsTheReference(ItAllNamesDistinct(150, 3, nameLength), "IT 150 + 3" + n);
        ExpectAsTheReference(S3mAllNamesDistinct(65535, nameLength), "S3M 65535" + n);
    }
    for (uint16_t length : {1, 100, 3000, 3700, 3800, 4095, 4096, 65535}) {
        const std::string l = " message of " + std::to_string(length);
        ExpectAsTheReference(ItWithMessage(length, 4000, 'm'), l);
        ExpectAsTheReference(ItWithMessage(length, 4000, '\n'), l + " line feeds");
        ExpectAsTheReference(ItWithMessage(length, 64, 'm'), l + " over the tables");
        ExpectAsTheReference(ItWithMessage(length, 0xFFFFFFFF, 'm'), l + " at 2^32 - 1");
    }
}

// Random S3M and IT images: counts, table entries that point inside the
// file, past its end or at each other, names of mixed bytes, song messages
// of every placement, and sometimes a cut.
class RandomImages {
public:
    explicit RandomImages(unsigned seed) : random_(seed) {}

    Bytes S3m() {
        const uint16_t instruments = Count();
        Bytes bytes = S3mHead(static_cast<uint16_t>(Below(300)), instruments);
        const size_t table = 96 + bytes[32] + 256 * size_t{bytes[33]};
        ImageWriter w(bytes);
        const uint32_t paragraphs = 2 + Below(6000);
        for (uint32_t j = 0; j < instruments; ++j) {
            const uint32_t paragraph = Below(4) == 0 ? Below(65536) : Below(paragraphs);
            w.U16(table + 2 * j, static_cast<uint16_t>(paragraph));
            if (16 * size_t{paragraph} + 76 <= 16 * size_t{paragraphs} + 80)
                w.Text(16 * size_t{paragraph} + 48, MixedName(random_, 28), 28);
        }
        w.Reach(16 * size_t{paragraphs});
        return MaybeCut(bytes);
    }

    Bytes It() {
        const uint16_t instruments = Count(), samples = Count();
        Bytes bytes = ItHead(static_cast<uint16_t>(Below(300)), instruments, samples);
        ImageWriter w(bytes);
        const size_t table = 192 + bytes[32] + 256 * size_t{bytes[33]};
        const uint32_t size = static_cast<uint32_t>(table + 4 * (size_t{instruments} + samples) + Below(100000));
        for (uint32_t i = 0; i < uint32_t{instruments} + samples; ++i) {
            const uint32_t at = Below(8) == 0 ? static_cast<uint32_t>(random_()) : Below(size);
            w.U32(table + 4 * i, at);
            if (size_t{at} + 60 <= size) w.Text(at + (i < instruments ? 32 : 20), MixedName(random_, 26), 26);
        }
        if (Below(2) == 0) {
            const uint16_t length = static_cast<uint16_t>(Below(3) == 0 ? Below(65536) : Below(5000));
            const uint32_t at = Below(8) == 0 ? 0xFFFFFFFF : Below(size);
            w.U16(46, 1);
            w.U16(54, length);
            w.U32(56, at);
            for (uint32_t k = 0; k < length && size_t{at} + k < size; ++k)
                w.U8(at + k, static_cast<uint8_t>(Below(50) == 0 ? 0 : Below(3) == 0 ? '\n' : 'm'));
        }
        w.Reach(size);
        return MaybeCut(bytes);
    }

private:
    uint32_t Below(uint32_t n) { return random_() % n; }
    uint16_t Count() {
        static constexpr uint16_t kCounts[] = {0, 1, 7, 100, 200, 400, 1000, 5000, 65535};
        return kCounts[Below(std::size(kCounts))];
    }
    Bytes MaybeCut(Bytes bytes) {
        if (Below(4) == 0) bytes.resize(48 + Below(static_cast<uint32_t>(bytes.size())));
        return bytes;
    }

    std::mt19937 random_;
};

TEST(VisibleText, RandomImagesShowTheReferenceText) {
    for (unsigned seed = 0; seed < 300; ++seed) {
        RandomImages images(seed);
        ExpectAsTheReference(images.S3m(), "random S3M " + std::to_string(seed));
        ExpectAsTheReference(images.It(), "random IT " + std::to_string(seed));
    }
}

}  // namespace
