// The file interface: short reads, positions that cannot be read, and the
// platform file's read-ahead window, which must answer every read exactly as
// the in-memory image of the same bytes does.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <thread>

#include "summary_test_support.h"
#include "temporary_file.h"

namespace {

using testsupport::TemporaryFile;

fixtures::Bytes Counting(size_t size) {
    fixtures::Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    return bytes;
}

// What the page cache answers a read of what it holds: the platform's own
// answer (a file just written is all there, where the platform tells),
// nothing (a cold file), the first half of what was asked (part of it
// there), or that it cannot tell (as Windows does).
enum class Cache { Real, Cold, Half, CannotTell };
const struct {
    Cache cache;
    const char* name;
} kCaches[] = {
    {Cache::Real, "warm"}, {Cache::Cold, "cold"}, {Cache::Half, "half cached"}, {Cache::CannotTell, "cache unknown"}};

// The most a cold cache was asked for: asking for more than a block would
// start the device on all of it.
int32_t g_largestColdAsk = 0;

int32_t NothingAtHand(plat::FileHandle, int32_t, void*, int32_t n) {
    g_largestColdAsk = std::max(g_largestColdAsk, n);
    return 0;
}

int32_t HalfAtHand(plat::FileHandle f, int32_t offset, void* buffer, int32_t n) {
    return plat::DefaultCalls().readCachedAt(f, offset, buffer, n / 2);
}

// While it lives, the page cache answers as said.
class CacheAnswers {
public:
    explicit CacheAnswers(Cache cache) {
        auto& readCachedAt = plat::SystemCalls().readCachedAt;
        if (cache == Cache::Cold) readCachedAt = NothingAtHand;
        if (cache == Cache::Half) readCachedAt = HalfAtHand;
        if (cache == Cache::CannotTell) readCachedAt = [](plat::FileHandle, int32_t, void*, int32_t) { return -1; };
    }
    CacheAnswers(const CacheAnswers&) = delete;
    CacheAnswers& operator=(const CacheAnswers&) = delete;
    ~CacheAnswers() { plat::SystemCalls().readCachedAt = plat::DefaultCalls().readCachedAt; }
};

// Whether the platform tells what the page cache holds of the file at path
// (Windows never does, nor do some file systems).
bool CacheTells(const char* path) {
    const plat::Calls& calls = plat::DefaultCalls();
    const plat::FileHandle file = calls.openForReading(path);
    uint8_t byte;
    const int32_t got = calls.readCachedAt(file, 0, &byte, 1);
    calls.close(file);
    return got >= 0;
}

TEST(MemoryImage, ShortReadGivesItsCountAndZeroFillsTheRest) {
    MemoryImage image(Counting(10));
    uint8_t buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    image.SeekFromStart(6);
    EXPECT_EQ(image.Read(buffer, 8), 4u);
    EXPECT_EQ(buffer[3], Counting(10)[9]);
    for (int i = 4; i < 8; ++i) EXPECT_EQ(buffer[i], 0) << i;
    EXPECT_EQ(image.Position(), 10);
    EXPECT_EQ(image.Read(buffer, 1), 0u);
}

TEST(MemoryImage, PositionsOutsideTheFileDeliverNothing) {
    MemoryImage image(Counting(100));
    uint8_t buffer[4];
    image.SeekFromStart(200);
    EXPECT_EQ(image.Read(buffer, 4), 0u);
    image.SeekFromStart(10);
    image.SeekRelative(-20);
    EXPECT_EQ(image.Position(), -10);
    EXPECT_EQ(image.Read(buffer, 4), 0u);
    EXPECT_EQ(image.Position(), -10);
    image.SeekRelative(12);
    EXPECT_EQ(image.Read(buffer, 4), 4u);
    EXPECT_EQ(buffer[0], Counting(100)[2]);
    // 2^32 + 5 is not 5: nothing wraps.
    image.SeekFromStart((int64_t{1} << 32) + 5);
    EXPECT_EQ(image.Read(buffer, 4), 0u);
}

TEST(MemoryImage, RelativeSeeksSaturateInsteadOfOverflowing) {
    MemoryImage image(Counting(16));
    for (int i = 0; i < 1 << 16; ++i) image.SeekRelative(INT32_MAX);
    for (int i = 0; i < 1 << 16; ++i) image.SeekRelative(INT32_MAX);
    uint8_t byte;
    EXPECT_EQ(image.Read(&byte, 1), 0u);
    image.SeekFromStart(0);
    EXPECT_EQ(image.Read(&byte, 1), 1u);
}

TEST(MemoryImage, CountsReadsAndDeliveredBytes) {
    MemoryImage image(Counting(50));
    uint8_t buffer[30];
    image.SeekFromStart(10);
    image.Read(buffer, 5);
    image.SeekFromStart(40);
    image.Read(buffer, 30);
    EXPECT_EQ(image.Counters().reads, 2u);
    EXPECT_EQ(image.Counters().bytesAsked, 35u);
    EXPECT_EQ(image.Counters().bytesDelivered, 15u);
    EXPECT_EQ(image.DeliveredIn(0, 50), 15u);
    EXPECT_EQ(image.DeliveredIn(15, 40), 0u);
}

TEST(PlatformFile, MissingFileIsNotOpenAndReadsNothing) {
    PlatformFile file("/no/such/folder/no-such-file.mod");
    EXPECT_FALSE(file.IsOpen());
    uint8_t buffer[4] = {1, 2, 3, 4};
    EXPECT_EQ(file.Read(buffer, 4), 0u);
    EXPECT_EQ(buffer[0], 0);
}

// Random reads of every size class, at offsets around the window's blocks and
// the end of the file, whatever the page cache holds: the platform file must
// give the image's answers.
TEST(PlatformFile, AnswersEveryReadLikeTheImage) {
    for (const auto& cache : kCaches) {
        CacheAnswers answers(cache.cache);
        for (size_t size : {0u, 1u, 100u, 4095u, 4096u, 4097u, 9000u, 70000u, 300000u}) {
            const fixtures::Bytes bytes = Counting(size);
            TemporaryFile temporary(bytes);
            PlatformFile file(temporary.path());
            ASSERT_TRUE(file.IsOpen());
            MemoryImage image(bytes);
            std::mt19937 random(static_cast<unsigned>(size));
            const size_t lengths[] = {1, 4, 22, 100, 1024, 1025, 5000};
            for (int i = 0; i < 400; ++i) {
                int64_t offset = static_cast<int64_t>(random() % (size + 5000));
                if (i % 3 == 0)
                    offset = static_cast<int64_t>(4096 * (random() % 4)) - 3 + static_cast<int64_t>(random() % 6);
                if (i % 5 == 0 && i > 0) offset = file.Position() + static_cast<int64_t>(random() % 3000);  // forward
                size_t n = lengths[random() % std::size(lengths)];
                std::vector<uint8_t> fromFile(n, 0xEE), fromImage(n, 0xDD);
                file.SeekFromStart(offset);
                image.SeekFromStart(offset);
                ASSERT_EQ(file.Read(fromFile.data(), n), image.Read(fromImage.data(), n))
                    << cache.name << " " << size << " @" << offset;
                ASSERT_EQ(fromFile, fromImage) << cache.name << " " << size << " @" << offset << " n " << n;
                ASSERT_EQ(file.Position(), image.Position());
            }
        }
    }
}

TEST(PlatformFile, SmallReadsWithinTheFirstBlockCostOnePlatformRead) {
    TemporaryFile temporary(Counting(3000));
    PlatformFile file(temporary.path());
    uint8_t buffer[64];
    for (int64_t offset : {44, 0, 1080, 950, 20, 2984}) {
        file.SeekFromStart(offset);
        file.Read(buffer, 16);
    }
    EXPECT_EQ(file.Counters().platformReads, 1u);
    EXPECT_EQ(file.Counters().platformReadsCached, CacheTells(temporary.path()) ? 1u : 0u);
    EXPECT_EQ(file.Counters().platformBytes, 3000u);
}

// On a cold file every fill is one 4 KiB block; the cache is asked once, by
// the first fill, and found nothing.
TEST(PlatformFile, WindowFollowsTheBlockOfTheRead) {
    CacheAnswers cold(Cache::Cold);
    const fixtures::Bytes bytes = Counting(20000);
    TemporaryFile temporary(bytes);
    PlatformFile file(temporary.path());
    uint8_t buffer[2000];
    file.SeekFromStart(9000);  // block 8192..12287
    file.Read(buffer, 10);
    file.SeekFromStart(12280);  // inside the same block
    file.Read(buffer, 8);
    EXPECT_EQ(file.Counters().platformReads, 2u);
    EXPECT_EQ(file.Counters().platformReadsAt, 1u);
    file.SeekFromStart(12285);  // crosses the block's end: the window starts at the read
    EXPECT_EQ(file.Read(buffer, 10), 10u);
    EXPECT_EQ(buffer[9], bytes[12294]);
    EXPECT_EQ(file.Counters().platformReads, 3u);  // the cache is not asked again
    file.SeekFromStart(100);                       // a large read goes straight to the platform
    EXPECT_EQ(file.Read(buffer, 2000), 2000u);
    EXPECT_EQ(file.Counters().platformReads, 4u);
    EXPECT_EQ(file.Counters().platformBytes, 4096u + 4096u + 2000u);
    file.SeekFromStart(8200);  // unless a window holds all of it
    EXPECT_EQ(file.Read(buffer, 2000), 2000u);
    EXPECT_EQ(buffer[1999], bytes[10199]);
    EXPECT_EQ(file.Counters().platformReads, 4u);
}

// A short answer of the cache is not the file's end, so a read past it asks
// the platform, whose short answer is.
TEST(PlatformFile, ReadPastAShortCacheAnswerFindsTheEnd) {
    TemporaryFile temporary(Counting(3000));
    PlatformFile file(temporary.path());
    uint8_t buffer[16];
    file.SeekFromStart(0);
    EXPECT_EQ(file.Read(buffer, 16), 16u);
    file.SeekFromStart(2990);
    EXPECT_EQ(file.Read(buffer, 16), 10u);
    const uint64_t calls = file.Counters().platformReads;
    for (int64_t offset : {2995, 3000, 5000}) {
        file.SeekFromStart(offset);
        EXPECT_EQ(file.Read(buffer, 16), static_cast<size_t>(std::max<int64_t>(0, 3000 - offset))) << offset;
    }
    EXPECT_EQ(file.Counters().platformReads, calls) << "the end, once found, is kept";
}

// A walk forward over 300000 bytes (16 bytes every 1 KiB), then a jump back.
// Warm, the windows grow fourfold up to kLargestWindow: 4, 16, 64, then
// 128 KiB windows, five reads of the cache in all.  Cold, every window is one
// block, and the cache, which had nothing, is asked once.  Where the
// platform cannot tell, the windows grow as warm ones, with plain reads.
// The jump back costs one block in every case.
TEST(PlatformFile, WindowsGrowOnAWarmWalkForwardAndShrinkAfterAJump) {
    constexpr size_t kSize = 300000;
    const struct {
        Cache cache;
        uint64_t reads;
        uint64_t cachedReads;
    } kCases[] = {
        {Cache::Real, 5, 5},
        {Cache::Cold, 1 + 74, 1},
        {Cache::CannotTell, 5, 0},
    };
    const fixtures::Bytes bytes = Counting(kSize);
    TemporaryFile temporary(bytes);
    const bool tells = CacheTells(temporary.path());
    for (const auto& c : kCases) {
        SCOPED_TRACE(static_cast<int>(c.cache));
        if (c.cache == Cache::Real && !tells) continue;  // the case of a cache that cannot tell
        CacheAnswers answers(c.cache);
        g_largestColdAsk = 0;
        PlatformFile file(temporary.path());
        uint8_t buffer[16];
        for (int64_t offset = 0; offset + 16 <= static_cast<int64_t>(kSize); offset += 1024) {
            file.SeekFromStart(offset);
            ASSERT_EQ(file.Read(buffer, 16), 16u);
            ASSERT_EQ(buffer[15], bytes[static_cast<size_t>(offset) + 15]);
        }
        EXPECT_EQ(file.Counters().platformReads, c.reads);
        EXPECT_EQ(file.Counters().platformReadsCached, c.cachedReads);
        EXPECT_EQ(file.Counters().platformBytes, kSize);
        if (c.cache == Cache::Cold) {
            EXPECT_EQ(g_largestColdAsk, static_cast<int32_t>(PlatformFile::kBlockSize));
        }
        const uint64_t before = file.Counters().platformBytes;
        file.SeekFromStart(10000);  // none of the four windows holds it
        ASSERT_EQ(file.Read(buffer, 16), 16u);
        EXPECT_EQ(buffer[0], bytes[10000]);
        EXPECT_EQ(file.Counters().platformBytes - before, PlatformFile::kBlockSize);
    }
}

// A stored 32-bit position plus a field offset can pass 2^31 - 1, which the
// platform cannot set: such reads are short, and never read at the position
// the platform happened to hold.
TEST(PlatformFile, PositionsBeyondWhatThePlatformCanSetReadNothing) {
    const fixtures::Bytes bytes = Counting(300);
    TemporaryFile temporary(bytes);
    PlatformFile file(temporary.path());
    uint8_t buffer[26];
    file.SeekFromStart(10);
    ASSERT_EQ(file.Read(buffer, 4), 4u);
    const uint64_t before = file.Counters().platformReads;
    for (int64_t offset : {int64_t{0x7FFFFFF0} + 20, int64_t{0xFFFFFFFF} + 20, (int64_t{1} << 32) + 10, int64_t{-1}}) {
        file.SeekFromStart(offset);
        EXPECT_EQ(file.Read(buffer, 26), 0u) << offset;
        EXPECT_EQ(buffer[0], 0) << offset;
    }
    EXPECT_EQ(file.Counters().platformReads, before);
}

// The large windows' buffers come from a pool that all threads share: files
// walked on many threads at once must each get their own bytes.
TEST(PlatformFile, ThreadsWalkingAtOnceKeepTheirOwnWindows) {
    constexpr size_t kThreads = 8;
    std::vector<fixtures::Bytes> contents;
    std::vector<std::unique_ptr<TemporaryFile>> files;
    for (size_t t = 0; t < kThreads; ++t) {
        fixtures::Bytes bytes = Counting(200000);
        for (size_t i = 0; i < bytes.size(); i += 997) bytes[i] = static_cast<uint8_t>(t);
        files.push_back(std::make_unique<TemporaryFile>(bytes));
        contents.push_back(std::move(bytes));
    }
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                PlatformFile file(files[t]->path());
                uint8_t buffer[32];
                for (size_t offset = 0; offset + 32 <= contents[t].size(); offset += 997 * 3) {
                    file.ReadFrom(static_cast<int64_t>(offset), buffer, 32);
                    if (!std::equal(buffer, buffer + 32, contents[t].begin() + static_cast<ptrdiff_t>(offset)))
                        ++mismatches[t];
                }
            }
        });
    for (std::thread& thread : threads) thread.join();
    for (size_t t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// Where the platform cannot tell what it holds, a window that grows goes on
// from the end of the last one, where a plain read leaves the platform's
// position: no seek, the gap read along.
TEST(PlatformFile, GrowingWindowGoesOnWhereAPlainReadStopped) {
    CacheAnswers unknown(Cache::CannotTell);
    const fixtures::Bytes bytes = Counting(40000);
    TemporaryFile temporary(bytes);
    PlatformFile file(temporary.path());
    uint8_t buffer[16];
    ASSERT_EQ(file.ReadFrom(10, buffer, 16), 16u);
    ASSERT_EQ(file.ReadFrom(4096 + 1000, buffer, 16), 16u);
    EXPECT_EQ(buffer[0], bytes[5096]);
    EXPECT_EQ(file.Counters().platformReads, 2u);
    EXPECT_EQ(file.Counters().platformReadsAt, 0u);
    EXPECT_EQ(file.Counters().platformBytes, 4096u + 16384u);
}

// What the walk says of its steps shapes the windows: a step over more than
// kReadAlong unused bytes is never read along (one block at its end), and
// one that says nothing follows the size rule (here: a fourfold window, going
// on from where the last one ended when the platform's position stands
// there).  A short step with a known way ahead gets a window covering it:
// where windows follow the walk, from the read on and no further (at least
// kStepWindow), the gap never read; elsewhere from the sector or the last
// window's end, and at least as large as the size rule makes it.  After a
// long step the way ahead is not read along: one block, or where windows
// follow the walk, kStepWindow.
TEST(PlatformFile, StepsTellTheWindowWhatToRead) {
    const int64_t kLong = PlatformFile::kReadAlong + 1000;
    const bool follow = PlatformFile::kWindowFollowsTheWalk;
    const int64_t kStepWindow = static_cast<int64_t>(PlatformFile::kStepWindow);
    const struct {
        const char* what;
        int64_t step;
        int64_t ahead;
        int64_t farthestFree;  // a read this far past the step's end costs no platform read
        uint64_t bytes;        // the second window's size
    } cases[] = {
        {"long step", kLong, -1, 100, PlatformFile::kBlockSize},
        {"long step, a way ahead given", kLong, 60000, follow ? kStepWindow - 9 : 100,
         follow ? PlatformFile::kStepWindow : PlatformFile::kBlockSize},
        {"short step, a way ahead given", 5000, 60000, follow ? 60000 - 9 : 60000, follow ? 60000u : 61440u},
        {"short step, a short way ahead", 5000, 10, follow ? kStepWindow - 9 : 100,
         follow ? PlatformFile::kStepWindow : 4 * PlatformFile::kBlockSize},
        {"short step, nothing said", 5000, -1, 100, 4 * PlatformFile::kBlockSize},
    };
    const fixtures::Bytes bytes = Counting(200000);
    TemporaryFile temporary(bytes);
    for (Cache cache : {Cache::Real, Cache::CannotTell}) {
        CacheAnswers answers(cache);
        for (const auto& c : cases) {
            PlatformFile file(temporary.path());
            uint8_t buffer[9];
            ASSERT_EQ(file.ReadFrom(100, buffer, 9), 9u);  // the first window: block 0
            file.StepOver(static_cast<int32_t>(c.step), c.ahead);
            const int64_t target = 109 + c.step;
            ASSERT_EQ(file.Read(buffer, 9), 9u);
            EXPECT_EQ(buffer[0], bytes[static_cast<size_t>(target)]) << c.what;
            EXPECT_EQ(file.Counters().platformBytes, PlatformFile::kBlockSize + c.bytes) << c.what;
            ASSERT_EQ(file.ReadFrom(target + c.farthestFree, buffer, 9), 9u);
            EXPECT_EQ(file.Counters().platformReads, 2u) << c.what;
        }
    }
}

// The read budget: a walk that keeps reaching blocks it has not read lately
// ends where the budget does, exactly as at the end of the file, and in the
// same place whatever implements the file and whatever the cache holds.
// Blocks read lately, and the first block, cost nothing.  Without the limit
// (the structure reader's files) the same walk reads everything.
TEST(ReadBudget, EndsAWalkOverTooManyBlocksLikeTheEndOfTheFile) {
    constexpr int64_t kBlock = ModuleFile::kBudgetBlock;
    constexpr int64_t kBlocks = static_cast<int64_t>(ModuleFile::kReadBudget) + 3;
    const fixtures::Bytes bytes = Counting(static_cast<size_t>(kBlock * kBlocks));
    TemporaryFile temporary(bytes);
    auto walk = [&](ModuleFile& file) {
        file.LimitReads();
        std::vector<size_t> counts;
        uint8_t buffer[8];
        // One new block a read, and back to the first block between them.
        for (int64_t block = 1; block < kBlocks; ++block) {
            counts.push_back(file.ReadFrom(block * kBlock + 7, buffer, 8));
            counts.push_back(file.ReadFrom(100, buffer, 8));
        }
        // The block read last, and a read that runs from it into a block the
        // budget cannot pay for: the bytes before that block.
        const int64_t last = static_cast<int64_t>(ModuleFile::kReadBudget);
        counts.push_back(file.ReadFrom(last * kBlock + 2000, buffer, 8));
        counts.push_back(file.ReadFrom((last + 1) * kBlock - 3, buffer, 8));
        EXPECT_EQ(fixtures::Bytes(buffer, buffer + 8),
                  fixtures::Bytes({bytes[(last + 1) * kBlock - 3], bytes[(last + 1) * kBlock - 2],
                                   bytes[(last + 1) * kBlock - 1], 0, 0, 0, 0, 0}));
        EXPECT_TRUE(file.Counters().budgetEnded);
        EXPECT_EQ(file.Counters().budgetSpent, ModuleFile::kReadBudget);
        return counts;
    };
    MemoryImage image(bytes);
    const std::vector<size_t> fromImage = walk(image);
    ASSERT_EQ(fromImage.size(), 2 * (kBlocks - 1) + 2);
    for (size_t k = 0; k + 2 < fromImage.size(); ++k) {
        const bool paid = k % 2 == 1 || k / 2 < ModuleFile::kReadBudget;
        ASSERT_EQ(fromImage[k], paid ? 8u : 0u) << "read " << k;
    }
    EXPECT_EQ(fromImage[fromImage.size() - 2], 8u);
    EXPECT_EQ(fromImage.back(), 3u);
    EXPECT_EQ(walk(image), fromImage) << "a second check of the same file starts with the whole budget";
    MemoryImage unlimited(bytes);
    uint8_t buffer[8];
    for (int64_t block = 1; block < kBlocks; ++block)
        ASSERT_EQ(unlimited.ReadFrom(block * kBlock, buffer, 8), 8u) << "block " << block;
    for (const auto& cache : kCaches) {
        CacheAnswers answers(cache.cache);
        PlatformFile file(temporary.path());
        EXPECT_EQ(walk(file), fromImage) << cache.name;
        EXPECT_LE(file.Counters().platformReads, ModuleFile::kReadBudget + 2) << cache.name;
    }
}

// A walk among a few blocks pays for each of them once, however long it runs.
TEST(ReadBudget, BlocksReadLatelyCostNothing) {
    const fixtures::Bytes bytes = Counting(40 * 4096);
    MemoryImage image(bytes);
    image.LimitReads();
    uint8_t buffer[4];
    for (int round = 0; round < 10000; ++round)
        for (int64_t at : {5 * 4096 + 1, 0, 9 * 4096 + 500, 20 * 4096 + 4088})
            ASSERT_EQ(image.ReadFrom(at + round % 3, buffer, 4), 4u);
    EXPECT_EQ(image.Counters().budgetSpent, 3u);
    EXPECT_FALSE(image.Counters().budgetEnded);
}

// Whatever the reads, the platform is asked at most kMostPlatformReads times:
// reads too large for a window, each over bytes the budget holds at no cost,
// go to the platform one by one until that bound.
TEST(ReadBudget, PlatformFileAsksThePlatformAtMostItsBound) {
    for (const auto& cache : kCaches) {
        CacheAnswers answers(cache.cache);
        const fixtures::Bytes bytes = Counting(3000);
        TemporaryFile temporary(bytes);
        PlatformFile file(temporary.path());
        file.LimitReads();
        uint8_t buffer[2048];
        size_t delivered = 0;
        for (int k = 0; k < 2000; ++k) delivered += file.ReadFrom(k % 2, buffer, sizeof buffer) != 0;
        EXPECT_LE(file.Counters().platformReads, PlatformFile::kMostPlatformReads) << cache.name;
        EXPECT_GE(delivered, ModuleFile::kReadBudget) << cache.name;
        EXPECT_LT(delivered, 2000u) << cache.name;
    }
}

// The system call table lets a plain or a positioned read of the platform
// fail; the cache holds nothing, so that the reads reach them.
class FailingPlatform : public ::testing::Test {
protected:
    void TearDown() override { plat::SystemCalls() = plat::DefaultCalls(); }
};

TEST_F(FailingPlatform, FailedPlatformReadIsAShortRead) {
    CacheAnswers cold(Cache::Cold);
    TemporaryFile temporary(Counting(100));
    PlatformFile file(temporary.path());
    plat::SystemCalls().read = [](plat::FileHandle, void*, int32_t) -> int32_t { return 0; };
    uint8_t buffer[4] = {9, 9, 9, 9};
    EXPECT_EQ(file.Read(buffer, 4), 0u);
    EXPECT_EQ(buffer[3], 0);
}

TEST_F(FailingPlatform, FailedPositionedReadReadsNothingAndIsRetried) {
    CacheAnswers cold(Cache::Cold);
    TemporaryFile temporary(Counting(10000));
    PlatformFile file(temporary.path());
    plat::SystemCalls().readAt = [](plat::FileHandle, int32_t, void*, int32_t) -> int32_t { return 0; };
    uint8_t buffer[4];
    file.SeekFromStart(5000);
    EXPECT_EQ(file.Read(buffer, 4), 0u);
    plat::SystemCalls() = plat::DefaultCalls();
    file.SeekFromStart(0);
    EXPECT_EQ(file.Read(buffer, 4), 4u);
    EXPECT_EQ(buffer[1], Counting(10000)[1]);
}

// A window whose fill failed ends the file at its start, but a window that
// holds the bytes of a read answers it first.
TEST_F(FailingPlatform, FailedFillDoesNotHideAWindowThatHoldsTheBytes) {
    CacheAnswers cold(Cache::Cold);
    const fixtures::Bytes bytes = Counting(3 * PlatformFile::kBlockSize);
    TemporaryFile temporary(bytes);
    PlatformFile file(temporary.path());
    uint8_t buffer[4];
    ASSERT_EQ(file.ReadFrom(4096 + 100, buffer, 4), 4u);  // fills the window 4096..8191
    plat::SystemCalls().read = [](plat::FileHandle, void*, int32_t) -> int32_t { return -1; };
    plat::SystemCalls().readAt = [](plat::FileHandle, int32_t, void*, int32_t) -> int32_t { return -1; };
    EXPECT_EQ(file.ReadFrom(10, buffer, 4), 0u);  // the fill of 0..4095 fails
    plat::SystemCalls().read = plat::DefaultCalls().read;
    plat::SystemCalls().readAt = plat::DefaultCalls().readAt;

    const uint64_t platformReads = file.Counters().platformReads;
    ASSERT_EQ(file.ReadFrom(4096 + 200, buffer, 4), 4u);
    EXPECT_EQ(fixtures::Bytes(buffer, buffer + 4), fixtures::Bytes(bytes.begin() + 4296, bytes.begin() + 4300));
    EXPECT_EQ(file.Counters().platformReads, platformReads) << "served by the window that holds the bytes";
}

int g_closes = 0;

TEST_F(FailingPlatform, HandleIsClosedOnceByWhoeverOwnsItLast) {
    TemporaryFile temporary(Counting(10));
    g_closes = 0;
    plat::SystemCalls().close = [](plat::FileHandle f) {
        ++g_closes;
        plat::DefaultCalls().close(f);
    };
    {
        PlatformFile first(temporary.path());
        PlatformFile second(std::move(first));
        EXPECT_FALSE(first.IsOpen());
        EXPECT_TRUE(second.IsOpen());
        EXPECT_EQ(g_closes, 0);
    }
    EXPECT_EQ(g_closes, 1);
}

}  // namespace
