// libFuzzer target: the file check through the platform file, against the
// same check over the same bytes in memory.  Each input is written to a file
// in a RAM-backed folder (/dev/shm where there is one) and checked both
// ways; the two records must be byte-identical.  So the platform file's
// read-ahead windows, the order in which they are replaced and its end-of-file
// rule are fuzzed with every walk the check makes.
//
// The last byte of the input is not part of the file: it says which call of
// the platform's file reads (plain, positioned or of the page cache) is cut,
// and how, and what the page cache answers.
//   bits 0-5  N: the Nth read call is cut (0: none)
//   bit 6     0: the call fails (delivers nothing); 1: it delivers half
//   bit 7     0: the page cache holds the whole file; 1: it cannot tell (as
//             on Windows, and on the RAM-backed folder itself)
// A cut read of the page cache says that nothing, or half of what was asked,
// is at hand: not a short read of the file, so the records must be the same
// as without a cut.
// With a cut, the memory image replays the logical reads exactly as the
// platform file delivered them (each one's count), and the records must
// still be identical: the check depends on nothing but the bytes delivered.
// Every byte the platform file delivers must be the file's own, and without
// a cut every read must deliver what the memory image does.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "check_file.h"
#include "module_file.h"
#include "platform.h"

namespace {

// Says which rule broke, so that a finding explains itself.
void RequireAt(bool condition, const char* rule, int line) {
    if (condition) return;
    std::fprintf(stderr, "file_layer_fuzz.cpp:%d: %s\n", line, rule);
    std::abort();
}
#define REQUIRE(condition) RequireAt((condition), #condition, __LINE__)

// ---- the cut call ----

struct CutState {
    int cutAt = 0;  // 0: none
    bool half = false;
    int calls = 0;
    bool cutAFileRead = false;  // the cut met a plain or positioned read
    plat::Calls next{};
};
CutState g_cut;

bool IsCut() { return ++g_cut.calls == g_cut.cutAt; }

int32_t CutRead(plat::FileHandle file, void* buffer, int32_t n) {
    if (!IsCut()) return g_cut.next.read(file, buffer, n);
    g_cut.cutAFileRead = true;
    return g_cut.half ? g_cut.next.read(file, buffer, n / 2) : 0;
}

int32_t CutReadAt(plat::FileHandle file, int32_t offset, void* buffer, int32_t n) {
    if (!IsCut()) return g_cut.next.readAt(file, offset, buffer, n);
    g_cut.cutAFileRead = true;
    return g_cut.half ? g_cut.next.readAt(file, offset, buffer, n / 2) : 0;
}

// The whole file is at hand: a positioned read stands for the cache.
int32_t AllCached(plat::FileHandle file, int32_t offset, void* buffer, int32_t n) {
    return plat::DefaultCalls().readAt(file, offset, buffer, n);
}

int32_t CannotTell(plat::FileHandle, int32_t, void*, int32_t) { return -1; }

int32_t CutReadCachedAt(plat::FileHandle file, int32_t offset, void* buffer, int32_t n) {
    if (!IsCut()) return g_cut.next.readCachedAt(file, offset, buffer, n);
    return g_cut.half ? g_cut.next.readCachedAt(file, offset, buffer, n / 2) : 0;
}

// While it lives, the platform's read calls go through the cut.
class CutCalls {
public:
    CutCalls(int cutAt, bool half, bool cacheCannotTell) : saved_(plat::SystemCalls()) {
        g_cut = CutState{cutAt, half, 0, false, saved_};
        g_cut.next.readCachedAt = cacheCannotTell ? CannotTell : AllCached;
        plat::SystemCalls().read = CutRead;
        plat::SystemCalls().readAt = CutReadAt;
        plat::SystemCalls().readCachedAt = CutReadCachedAt;
    }
    CutCalls(const CutCalls&) = delete;
    CutCalls& operator=(const CutCalls&) = delete;
    ~CutCalls() { plat::SystemCalls() = saved_; }

private:
    plat::Calls saved_;
};

// ---- the two sides ----

struct LogicalRead {
    int64_t offset;
    size_t asked;
    size_t got;
};

// Hands every read on to the platform file, checks that what it delivers is
// the file's own and records each read's count.
class RecordingFile final : public ModuleFile {
public:
    RecordingFile(ModuleFile& inner, const uint8_t* bytes, size_t size) : inner_(inner), bytes_(bytes), size_(size) {}
    const std::vector<LogicalRead>& Reads() const { return reads_; }

protected:
    size_t ReadAt(int64_t offset, uint8_t* out, size_t n) override {
        const size_t got = inner_.ReadFrom(offset, out, n);
        const size_t at = static_cast<size_t>(offset);
        const size_t holds = at >= size_ ? 0 : std::min(n, size_ - at);
        REQUIRE(got <= holds);
        REQUIRE(got == 0 || std::memcmp(out, bytes_ + at, got) == 0);
        reads_.push_back({offset, n, got});
        return got;
    }

private:
    ModuleFile& inner_;
    const uint8_t* bytes_;
    size_t size_;
    std::vector<LogicalRead> reads_;
};

// The memory image, each read delivering no more than the platform file's
// read of the same place did.  The sequence of reads must be the same.
class ReplayImage final : public ModuleFile {
public:
    ReplayImage(MemoryImage& image, const std::vector<LogicalRead>& reads) : image_(image), reads_(reads) {}
    size_t Replayed() const { return next_; }

protected:
    size_t ReadAt(int64_t offset, uint8_t* out, size_t n) override {
        REQUIRE(next_ < reads_.size());
        const LogicalRead& read = reads_[next_++];
        REQUIRE(read.offset == offset && read.asked == n);
        return image_.ReadFrom(offset, out, read.got);
    }

private:
    MemoryImage& image_;
    const std::vector<LogicalRead>& reads_;
    size_t next_ = 0;
};

// ---- the run ----

// One file per process (a random name: fuzzing jobs run side by side),
// removed when the process ends.  The name is kept in
// a plain array, which outlives every exit handler.
char g_inputPath[4096];

void RemoveInput() { std::remove(g_inputPath); }

const char* InputPath() {
    if (g_inputPath[0] == '\0') {
        std::error_code ec;
        const std::filesystem::path shm("/dev/shm");
        const std::filesystem::path folder =
            std::filesystem::is_directory(shm, ec) ? shm : std::filesystem::temp_directory_path();
        const std::string path =
            (folder / ("file_layer_fuzz-" + std::to_string(std::random_device{}()) + ".mod")).string();
        std::snprintf(g_inputPath, sizeof g_inputPath, "%s", path.c_str());
        std::atexit(RemoveInput);
    }
    return g_inputPath;
}

bool WriteInput(const char* path, const uint8_t* data, size_t size) {
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, out) == size;
    return std::fclose(out) == 0 && written;
}

// A record as a host hands it over: every byte set, so that anything the
// check leaves alone compares equal too.
std::unique_ptr<TCheckFileRec> FreshRecord() {
    auto rec = std::make_unique<TCheckFileRec>();
    std::memset(rec.get(), 0xA5, sizeof *rec);
    rec->FileName = "fuzz input";
    rec->Flags = cfTypeName | cfInfo | cfTitle;
    return rec;
}

void RequireSameRecords(const TCheckFileRec& a, const TCheckFileRec& b, TStatus rcA, TStatus rcB) {
    REQUIRE(rcA == rcB);
    REQUIRE(std::memcmp(&a, &b, sizeof a) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[size - 1];
    const size_t fileSize = size - 1;
    const char* path = InputPath();
    REQUIRE(WriteInput(path, data, fileSize));

    const int cutAt = control & 0x3F;
    auto throughFile = FreshRecord();
    TStatus fileRc;
    std::vector<LogicalRead> reads;
    uint64_t fileReads = 0;  // reads asked for, in reach or not
    {
        CutCalls cut(cutAt, (control & 0x40) != 0, (control & 0x80) != 0);
        PlatformFile platform(path);
        REQUIRE(platform.IsOpen());
        RecordingFile recording(platform, data, fileSize);
        fileRc = CheckOpenFile(recording, *throughFile);
        reads = recording.Reads();
        fileReads = recording.Counters().reads;
    }

    MemoryImage image(data, fileSize);
    if (!g_cut.cutAFileRead) {
        // No read of the file was cut: the platform file is the image.
        auto inMemory = FreshRecord();
        MemoryImage plain(data, fileSize);
        const TStatus memoryRc = CheckOpenFile(plain, *inMemory);
        RequireSameRecords(*throughFile, *inMemory, fileRc, memoryRc);
        REQUIRE(plain.Counters().reads == fileReads);
        for (const LogicalRead& read : reads) {
            const size_t at = static_cast<size_t>(read.offset);
            REQUIRE(read.got == (at >= fileSize ? 0 : std::min(read.asked, fileSize - at)));
        }
    }
    auto replayed = FreshRecord();
    ReplayImage replay(image, reads);
    const TStatus replayRc = CheckOpenFile(replay, *replayed);
    REQUIRE(replay.Replayed() == reads.size());
    RequireSameRecords(*throughFile, *replayed, fileRc, replayRc);
    return 0;
}
