// The one file interface of the module readers: set the position (from the
// start, or by a signed 32-bit distance from the current position) and read n
// bytes, getting the count read.  Two implementations: the platform file and
// an in-memory image (tests, fuzzing).
//
// Rules shared by both, kept in the base class so they cannot drift apart:
// - The position is a logical 64-bit value kept here.  Any value can be set;
//   a negative one, or one at or beyond kReachableBytes (2^31, the first
//   offset the platform's 32-bit signed position cannot hold), makes the
//   following reads deliver 0 bytes exactly like a position past the end of
//   the file.  Nothing is ever read at some other position instead.
// - A read delivers what the file holds from the position on, at most n
//   bytes; bytes at kReachableBytes and beyond are never delivered.  The
//   position moves by the count delivered.
// - A short read zero-fills the rest of the caller's buffer, so no byte of it
//   is left undefined.
// - Read budget.  Once LimitReads is called (the file check does so before
//   its first read), the file reads at most kReadBudget blocks of
//   kBudgetBlock bytes that it has not read lately, whatever the file's
//   counts, sizes and positions say: a read that would need one more
//   delivers the bytes before that block and no more, exactly as if the file
//   ended there, so every walk ends it with the error line.  "Lately" is a model of what a reader of
//   small cold reads keeps at hand (ReadBudget): the file's first block and
//   the last kRecentBlocks blocks touched.  The model depends only on the
//   positions and sizes asked for, never on the implementation or on what a
//   cache holds, so a file gives the same text from memory, warm or cold.
//   kReadBudget is far above what a real module needs: a FastTracker II file
//   at its limits (256 patterns, 128 instruments of 16 samples) touches at
//   most about 520 blocks, and of 194 real modules from Debian packages the
//   one that touches most takes 108.  Only crafted walks that jump across a
//   file thousands of times reach it; they then cost at most kReadBudget
//   reads of the device, each of a block on a cold file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "owned.h"
#include "platform.h"

// What a file was asked for and what it cost; tests and benchmarks read it.
struct FileCounters {
    uint64_t reads = 0;                // Read calls
    uint64_t bytesAsked = 0;           // bytes those calls asked for
    uint64_t bytesDelivered = 0;       // bytes they delivered
    uint64_t platformReads = 0;        // platform file: read calls of the platform, of either kind
    uint64_t platformReadsAt = 0;      // of them, positioned reads (a seek and a read on Windows)
    uint64_t platformReadsCached = 0;  // of them, reads of what the page cache holds
    uint64_t platformBytes = 0;        // platform file: bytes the platform delivered
    uint64_t budgetSpent = 0;          // blocks of the read budget spent
    bool budgetEnded = false;          // the budget cut a read short
};

// The read budget's model: which blocks a read costs.  The first block is
// always at hand (the title is read from it after every walk), and so are the
// kRecentBlocks blocks touched last, the oldest forgotten first.
class ReadBudget {
public:
    static constexpr int64_t kBlock = 4096;
    static constexpr size_t kRecentBlocks = 3;
    static constexpr uint64_t kBlocks = 640;
    static constexpr uint64_t kUnlimited = UINT64_MAX;

    explicit ReadBudget(uint64_t limit = kUnlimited) : limit_(limit) {}

    // From now on at most `blocks` more blocks are paid for, and none is
    // recent: a fresh budget.
    void Limit(uint64_t blocks) { *this = ReadBudget(blocks); }
    bool Limited() const { return limit_ != kUnlimited; }

    // How many bytes of [offset, offset + n) (0 <= offset, 0 < n) the budget
    // lets a read have: all of them, or those before the first block it
    // cannot pay for.  Most reads stay in the block read last, or the first.
    size_t Allow(int64_t offset, size_t n) {
        if (!Limited()) return n;
        const int64_t first = offset / kBlock;
        if ((offset + static_cast<int64_t>(n) - 1) / kBlock == first && (first == 0 || first == recent_[0])) return n;
        return AllowAcrossBlocks(offset, n);
    }
    uint64_t Spent() const { return spent_; }

private:
    size_t AllowAcrossBlocks(int64_t offset, size_t n);
    bool Recent(int64_t block) const;
    // Makes block (not the most recent one) the most recent; false when it
    // was not recent before.
    bool Touch(int64_t block);

    std::array<int64_t, kRecentBlocks> recent_ = {-1, -1, -1};  // the most recent first
    uint64_t spent_ = 0;
    uint64_t limit_;
};

class ModuleFile {
public:
    static constexpr int64_t kReachableBytes = int64_t{1} << 31;
    static constexpr uint64_t kReadBudget = ReadBudget::kBlocks;
    static constexpr int64_t kBudgetBlock = ReadBudget::kBlock;

    virtual ~ModuleFile() = default;

    void SeekFromStart(int64_t offset);
    void SeekRelative(int32_t distance);
    // SeekRelative over bytes the walk does not use (pattern or sample data):
    // the read plan then knows the gap and need not read it along.  `ahead`,
    // when the walk can tell, is about how many bytes from the end of the
    // step on it will go through, reading along, before its next long step;
    // -1 when it cannot tell.
    void StepOver(int32_t distance, int64_t ahead = -1);
    // Reads up to n bytes at the position into buffer; the count delivered.
    // buffer[count..n) is zero-filled.
    size_t Read(void* buffer, size_t n);
    // SeekFromStart(offset), then Read: a positioned read.
    size_t ReadFrom(int64_t offset, void* buffer, size_t n);
    int64_t Position() const { return position_; }
    // Holds the reads from now on to a fresh read budget (see above): each
    // check of the same file starts with all of it.
    void LimitReads(uint64_t blocks = kReadBudget) { budget_.Limit(blocks); }
    bool ReadsLimited() const { return budget_.Limited(); }
    const FileCounters& Counters() const { return counters_; }

protected:
    ModuleFile() = default;
    ModuleFile(const ModuleFile&) = default;
    ModuleFile& operator=(const ModuleFile&) = default;

    // Copies up to n bytes found at offset into out; the count copied.
    // Called with 0 <= offset and offset + n <= kReachableBytes.
    virtual size_t ReadAt(int64_t offset, uint8_t* out, size_t n) = 0;

    // The walk's last step over unused bytes, while the read at its end has
    // not come yet: the walk used nothing in [from, to).
    struct Step {
        int64_t from = 0;
        int64_t to = 0;
        int64_t ahead = -1;
        bool pending = false;
    };
    const Step& PendingStep() const { return step_; }

    FileCounters counters_;

private:
    void SetPosition(int64_t position);

    int64_t position_ = 0;
    ReadBudget budget_;
    Step step_;
};

// A module image in memory.  Remembers which bytes any read delivered, so a
// test can show that a reader never touched pattern or sample data.
class MemoryImage final : public ModuleFile {
public:
    explicit MemoryImage(std::vector<uint8_t> bytes);
    MemoryImage(const void* data, size_t size);

    size_t Size() const { return bytes_.size(); }
    // Bytes in [begin, end) that some read delivered.
    size_t DeliveredIn(size_t begin, size_t end) const;
    // The runs of delivered bytes, in file order: [first, second).
    std::vector<std::pair<size_t, size_t>> DeliveredRuns() const;

protected:
    size_t ReadAt(int64_t offset, uint8_t* out, size_t n) override;

private:
    std::vector<uint8_t> bytes_;
    std::vector<bool> delivered_;
};

// A file opened through the platform layer (read access, full sharing).
//
// Reads of up to kSmallRead bytes are served from read-ahead windows, each
// filled by one platform read.  kWindowCount windows are kept, and a fill
// takes the one used least recently, except the one holding the file's first
// block, which the title is read from after the summary's walk: the S3M and
// IT name walks go back and forth between a position table and the records
// it points at, and with a single window every step of such a walk would
// read both again.  Larger reads go straight to the platform, unless a
// window holds all of what they ask for.
//
// The read policy serves a file in the page cache with few, larger reads and
// a file on the device with small ones:
// - Size.  A miss past the last fill's start and less than kReadThrough past
//   its end is a walk going forward (the XM walk over its patterns and
//   instruments): the window grows kGrowth-fold, up to kLargestWindow (4,
//   16, 64, 128 KiB).  Copying a gap of that size costs less than another
//   call.  Any other miss (a jump) starts again at kBlockSize.
// - Place.  A window starts at the 512-byte sector that holds the read, so
//   that what follows the read is in it, or at the read itself when the read
//   would cross the window's end.  A growing window goes on from the last
//   one's end instead where the platform's position still stands there
//   (after a plain read): a read without a seek on Windows.
// - Steps.  Where the walk says it steps over bytes it does not use
//   (StepOver: the XM walk over pattern and sample data), a read at the end
//   of a step over more than kReadAlong bytes is a fresh start: one block
//   at the read, the gap never read.  Reading kReadAlong bytes along costs
//   about what one more call costs.  Under Wine a seek and a read cost about
//   1.2 us plus 0.023 us per KiB (48 KiB).  On Linux a warm read of a file
//   the processor's caches hold costs about 0.6 us plus 0.03 us per KiB,
//   but a host checks file after file, and then the bytes come from memory:
//   over the describe benchmark's list of real modules about 1 us plus 0.05
//   to 0.1 us per KiB, a break-even of 9 to 15 KiB, and the real XM files'
//   own reads, timed file after file with gaps read along up to 2, 4, 8, 16
//   or 22 KiB, were fastest at 8 KiB, the kReadAlong below.  A
//   shorter step is read along, as a walk going forward, however far past
//   the last window it lands.  Where the walk says how far it will go on
//   from the end of a step (the XM pattern walk: the patterns left, at the
//   mean step so far), the window covers at least that much, up to
//   kLargestWindow.  Smaller steps, and reads where the walk cannot tell,
//   follow the size rule above.
// - Where a call costs little beside the bytes it copies (Linux:
//   kWindowFollowsTheWalk), a read at the end of a short step the walk told
//   the way ahead of gets a window from the read itself over that way ahead
//   and no more (at least kStepWindow: an XM instrument header with its
//   sample headers), and the gap before it is never read: reading it along
//   in the same call saves nothing there.  After a long step the window is
//   kStepWindow.  Under Wine, where a call costs several microseconds and a
//   seek is a call of its own, the rules above stand.
// - Cache.  A fill asks the platform first for what it holds in memory
//   (readCachedAt, which never waits for the device).  If that covers the
//   read, it is the window.  If not, the file is cold there, every byte read
//   costs device time, and the fill reads the one 4 KiB block that holds the
//   read.  From then on (and once the cache held only part of a window)
//   the file is cold: every fill reads one block and the cache is not asked
//   again, since a read of the cache that misses still starts the kernel's
//   read of all it asked for, and costs a call.  A cold file thus takes the
//   reads it took before the cache was asked, plus one.  Where the platform
//   cannot tell (Windows, some file systems), the window is read as planned,
//   and the cache is not asked again.
//
// The read budget holds the walk to kReadBudget blocks it has not read
// lately; on a cold file that is one platform read each.  Warm windows are
// larger and serve more, so the count of platform reads stays below it on
// every file seen; kMostPlatformReads is the bound the platform file keeps,
// under the budget, whatever happens: a read that would need one more
// delivers nothing, as a failed read does.
//
// A window that a platform read filled short ends the file there for every
// later read at or after its start, exactly as the file itself would: a read
// beyond what the file gave is short whether or not the window holds it.
// A short answer of the page cache says nothing about the file's end.
// A file checked whole within its first 4 KiB costs one platform read.
class PlatformFile final : public ModuleFile {
public:
    static constexpr size_t kBlockSize = 4096;
    static constexpr size_t kSectorSize = 512;
    static constexpr size_t kGrowth = 4;
    static constexpr size_t kLargestWindow = 128 * 1024;
    static constexpr size_t kReadThrough = 16 * 1024;
    static constexpr size_t kWindowCount = 4;
    static constexpr size_t kSmallRead = 1024;
#if defined(_WIN32)
    static constexpr int64_t kReadAlong = 48 * 1024;
    static constexpr bool kWindowFollowsTheWalk = false;
#else
    static constexpr int64_t kReadAlong = 8 * 1024;
    static constexpr bool kWindowFollowsTheWalk = true;
#endif
    static constexpr size_t kStepWindow = 1024;
    // The budget, the cache's first answer, the first block, and reads that
    // straddle a block.
    static constexpr uint64_t kMostPlatformReads = kReadBudget + 16;

    // Opens path; IsOpen() says whether that worked.
    explicit PlatformFile(const char* path);
    PlatformFile(PlatformFile&&) = default;
    PlatformFile& operator=(PlatformFile&&) = default;

    bool IsOpen() const { return static_cast<bool>(handle_); }

protected:
    size_t ReadAt(int64_t offset, uint8_t* out, size_t n) override;

private:
    // A buffer of kLargestWindow bytes from a process-wide pool, given back
    // when the handle goes.
    class LargeBuffer {
    public:
        LargeBuffer() = default;
        LargeBuffer(LargeBuffer&& other) noexcept : bytes_(std::exchange(other.bytes_, nullptr)) {}
        LargeBuffer& operator=(LargeBuffer&& other) noexcept;
        ~LargeBuffer();

        uint8_t* get() const { return bytes_; }
        void Take();

    private:
        uint8_t* bytes_ = nullptr;
    };

    // A window's bytes lie in its own block, or, once a fill needed more, in
    // a large buffer it keeps from then on.
    struct Window {
        std::array<uint8_t, kBlockSize> block;
        LargeBuffer large;
        int64_t start = 0;
        size_t length = 0;
        bool valid = false;
        bool endsFile = false;  // a platform read came back short: the file ends at the window's end
        uint64_t lastUse = 0;   // when it last served a read; the oldest is filled next

        // [offset, offset + n) lies within what the fill gave.
        bool Holds(int64_t offset, size_t n) const;
        // The fill came back short, so the file ends within the window for a
        // read at offset: the window answers it, short.
        bool EndsFileFor(int64_t offset) const;
        uint8_t* Bytes() { return large.get() != nullptr ? large.get() : block.data(); }
        // Room for size bytes (at most kLargestWindow).
        uint8_t* Reserve(size_t size);
    };

    // Where the last fill began and ended, and how large it was meant to be.
    struct LastFill {
        int64_t start = 0;
        int64_t end = 0;
        size_t size = 0;  // 0: none yet
    };

    enum class CacheAnswer { kFilled, kNotAtHand, kCannotTell };

    static uint64_t EvictionOrder(const Window& window);
    struct FillPlan {
        int64_t start;
        size_t size;
    };

    static int64_t WindowStart(int64_t offset, size_t n, size_t size, size_t align);
    static size_t Reachable(int64_t start, size_t size);
    Window* WindowHolding(int64_t offset, size_t n);
    Window* WindowServing(int64_t offset, size_t n);
    FillPlan PlanFill(int64_t offset, size_t n) const;
    static FillPlan PlanAlongTheWalk(int64_t offset, size_t n, int64_t ahead, bool longStep);
    static size_t SizeCovering(int64_t bytes);
    Window& FillWindow(int64_t offset, size_t n);
    CacheAnswer FillFromCache(Window& window, int64_t start, size_t size, size_t needed);
    void FillFromPlatform(Window& window, int64_t start, size_t size);
    size_t ReadFromPlatform(int64_t offset, uint8_t* out, size_t n);
    bool PlatformReadsLeft() const { return !ReadsLimited() || counters_.platformReads < kMostPlatformReads; }

    plat::OwnedFile handle_;
    int64_t platformPosition_ = 0;              // where the platform's read position is; -1 unknown
    std::array<Window, kWindowCount> windows_;  // the blocks are not zeroed: nothing is read that a fill did not give
    LastFill lastFill_;
    bool cacheCannotTell_ = false;  // the platform said so once: no use asking again
    bool fileIsCold_ = false;       // the cache missed once: blocks from then on, without asking
    uint64_t uses_ = 0;
};
