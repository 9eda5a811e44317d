// Short reads at every step of every walk: the Nth call of the platform's file
// layer fails, for every N until the file check completes without meeting it,
// for a fixture of each format read through the platform file.  Two kinds of
// failure: the call fails outright (a read that delivers nothing; on
// Windows a positioned read whose seek is refused fails so), or a read (plain or positioned) delivers half of what it
// asked for.  Each sweep runs with the page cache answering what it holds, nothing at all, or that it cannot tell.  The
// fixtures are large enough that their walks need several of the platform file's read-ahead windows (and reads larger
// than kSmallRead, which go to the platform directly), so each fill is a call that can fail.
//
// A failed call shows as one or more reads that deliver less than the file
// holds (and every byte a read delivers must be the file's own).  What the
// check must give then:
// - a cut detection read: rcNotSupported with the record untouched, or, if
//   detection still found the type, a described module;
// - otherwise rcOK and a well formed text whose error line, if any, is its
//   last line, and which has the error line exactly when a read of the walk
//   came up short;
// - a cut walk read: the general text whole, and the detail text exactly as
//   the whole file's walk had it just before that read, then the error line;
// - a cut header read alone: the text that the same bytes in memory give
//   with that one read delivering as little.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "check_file.h"
#include "check_record.h"
#include "fixtures.h"
#include "temporary_file.h"
#include "xmodhelp.h"

namespace {

using fixtures::Bytes;

constexpr uint32_t kFlags = cfInfo | cfTypeName;
const std::string kError = "\x02Unexpected EOF\n";

// The failing call ------------------------------------------------------------

enum class Failure {
    Nothing,  // the Nth read delivers nothing
    Half,     // the Nth read delivers half of what it asks for
};

struct FaultState {
    Failure failure = Failure::Nothing;
    int failAt = 0;
    int calls = 0;
    bool fired = false;
    plat::Calls next{};
};
FaultState g_fault;

// Counts the call; true when it is the one to fail.
bool Fails() {
    if (++g_fault.calls != g_fault.failAt) return false;
    g_fault.fired = true;
    return true;
}

int32_t ReadOrFail(plat::FileHandle file, void* buffer, int32_t n) {
    if (!Fails()) return g_fault.next.read(file, buffer, n);
    return g_fault.failure == Failure::Nothing ? 0 : g_fault.next.read(file, buffer, n / 2);
}

int32_t ReadAtOrFail(plat::FileHandle file, int32_t offset, void* buffer, int32_t n) {
    if (!Fails()) return g_fault.next.readAt(file, offset, buffer, n);
    return g_fault.failure == Failure::Nothing ? 0 : g_fault.next.readAt(file, offset, buffer, n / 2);
}

// A read of the page cache that fails says that nothing is at hand; one that
// delivers half, that only half is.
int32_t ReadCachedAtOrFail(plat::FileHandle file, int32_t offset, void* buffer, int32_t n) {
    if (!Fails()) return g_fault.next.readCachedAt(file, offset, buffer, n);
    return g_fault.failure == Failure::Nothing ? 0 : g_fault.next.readCachedAt(file, offset, buffer, n / 2);
}

// What the page cache answers while a sweep runs: what it really holds (the
// fixture was just written, so all of it), nothing (a cold file: every fill
// reads one block, so a walk needs the most calls), or that it cannot tell
// (as on Windows: windows grow with plain reads).
enum class Cache { Real, Cold, CannotTell };

int32_t NothingAtHand(plat::FileHandle, int32_t, void*, int32_t) { return 0; }
int32_t CannotTell(plat::FileHandle, int32_t, void*, int32_t) { return -1; }

// While it lives, the Nth platform call of the file layer fails as said.
// The table is restored when it goes.
class FailingCall {
public:
    FailingCall(Failure failure, int n, Cache cache) : saved_(plat::SystemCalls()) {
        g_fault = FaultState{failure, n, 0, false, saved_};
        if (cache == Cache::Cold) g_fault.next.readCachedAt = NothingAtHand;
        if (cache == Cache::CannotTell) g_fault.next.readCachedAt = CannotTell;
        plat::SystemCalls().read = ReadOrFail;
        plat::SystemCalls().readAt = ReadAtOrFail;
        plat::SystemCalls().readCachedAt = ReadCachedAtOrFail;
    }
    FailingCall(const FailingCall&) = delete;
    FailingCall& operator=(const FailingCall&) = delete;
    ~FailingCall() { plat::SystemCalls() = saved_; }

    bool Fired() const { return g_fault.fired; }

private:
    plat::Calls saved_;
};

// Recording reads ------------------------------------------------------------

// A read that comes up short: read `index` (counted from 0) delivers at most
// `delivers` bytes.
struct ShortRead {
    size_t index = SIZE_MAX;
    size_t delivers = 0;
};

// Hands every read on to another file and records it: where, how much, and
// whether the bytes delivered are the file's own.  The short read, if given,
// delivers less: what that one short read alone gives.  With a text to watch,
// each record also holds the text's length when the read was made.
class ObservedFile final : public ModuleFile {
public:
    struct ReadRecord {
        int64_t offset;
        size_t asked;
        size_t got;
        bool filesOwnBytes;
        size_t watchedLength;
    };

    ObservedFile(ModuleFile& inner, const Bytes& whole, ShortRead shortRead = {}, const InfoText* watched = nullptr)
        : inner_(inner), whole_(whole), shortRead_(shortRead), watched_(watched) {}

    const std::vector<ReadRecord>& Reads() const { return reads_; }

    // The indices of the reads that delivered less than the file holds.
    std::vector<size_t> ShortReads() const {
        std::vector<size_t> found;
        for (size_t i = 0; i < reads_.size(); ++i)
            if (reads_[i].got < Holds(reads_[i].offset, reads_[i].asked)) found.push_back(i);
        return found;
    }

    bool AllBytesAreTheFilesOwn() const {
        return std::all_of(reads_.begin(), reads_.end(), [](const ReadRecord& r) { return r.filesOwnBytes; });
    }

protected:
    size_t ReadAt(int64_t offset, uint8_t* out, size_t n) override {
        const size_t watchedLength = watched_ != nullptr ? watched_->Detail().size() : 0;
        const size_t asked = reads_.size() == shortRead_.index ? std::min(n, shortRead_.delivers) : n;
        const size_t got = inner_.ReadFrom(offset, out, asked);
        const bool own =
            got <= Holds(offset, n) && std::equal(out, out + got, whole_.begin() + static_cast<ptrdiff_t>(offset));
        reads_.push_back({offset, n, got, own, watchedLength});
        return got;
    }

private:
    size_t Holds(int64_t offset, size_t n) const {
        const size_t at = static_cast<size_t>(offset);
        return at >= whole_.size() ? 0 : std::min(n, whole_.size() - at);
    }

    ModuleFile& inner_;
    const Bytes& whole_;
    ShortRead shortRead_;
    const InfoText* watched_;
    std::vector<ReadRecord> reads_;
};

struct Outcome {
    TStatus rc;
    std::string info;
    std::string typeName;
    bool untouched;
};

Outcome Check(ModuleFile& file) {
    hostile::CheckRecord record("", kFlags);
    const TStatus rc = CheckOpenFile(file, record.Get());
    return {rc, record.Info(), record.TypeName(), record.Untouched()};
}

// Memory image checks: the whole file, and the file with one short read.
Outcome CheckInMemory(const Bytes& bytes, ShortRead shortRead = {}) {
    MemoryImage image(bytes);
    ObservedFile observed(image, bytes, shortRead);
    return Check(observed);
}

size_t DetectionReads(const Bytes& bytes) {
    MemoryImage image(bytes);
    ObservedFile observed(image, bytes);
    DetectModuleType(observed);
    return observed.Reads().size();
}

// The error line at most once, and then as the last line.
void ExpectErrorLineLastIfAny(const std::string& info) {
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(info.back(), '\n');
    EXPECT_EQ(info.rfind("\x01General Info\n", 0), 0u);
    const size_t error = info.find(kError);
    if (error != std::string::npos) {
        EXPECT_EQ(error + kError.size(), info.size());
    }
}

// The fixtures ---------------------------------------------------------------

using Summary = SummaryBuilder;

struct SweepCase {
    const char* name;
    Summary summary;
    Bytes bytes;
    size_t headerReads;  // reads of the summary before its walk
};

// "stem 007", filled with dots to the width of its field, so that a read cut
// anywhere inside the field shows in the name.
std::string Numbered(const char* stem, size_t i, size_t width) {
    std::string name = stem + std::to_string(1000 + i).substr(1);
    return name + std::string(width - name.size(), '.');
}

// The MOD header area lies within the first window, which detection fills:
// only that one call can fail.
SweepCase ModCase() {
    fixtures::ModSpec spec;
    for (size_t k = 0; k < 31; ++k) spec.names.push_back(Numbered("instrument ", k, 22));
    spec.songLength = 3;
    spec.orders = {0, 2, 1};
    return {"MOD", ModSummary, fixtures::BuildMod(spec).bytes, 2};
}

// 3991 orders put the position table across the first window's end (an
// entry at 4095..4096); 100 instrument headers of 80 bytes span three more.
SweepCase S3mCase() {
    fixtures::S3mSpec spec;
    spec.orders.assign(3991, 0);
    for (size_t j = 0; j < 100; ++j) spec.names.push_back(Numbered("instrument ", j, 28));
    return {"S3M", S3mSummary, fixtures::BuildS3m(spec).bytes, 2};
}

// Patterns of 900 bytes over the first windows, instruments with long sample
// data between them, and one with 40 sample headers (1600 bytes: a read
// straight from the platform).
SweepCase XmCase() {
    fixtures::XmSpec spec;
    spec.patterns.assign(12, fixtures::XmPattern{9, 64, 900});
    for (size_t i = 0; i < 6; ++i)
        spec.instruments.push_back({Numbered("instrument ", i, 22),
                                    {{Numbered("sample a", i, 22), 1500}, {Numbered("sample b", i, 22), 700}},
                                    0,
                                    40});
    fixtures::XmInstrument many{"forty samples", {}, 0, 40};
    for (size_t k = 0; k < 40; ++k) many.samples.push_back({Numbered("many ", k, 22), 8});
    spec.instruments.push_back(many);
    spec.instruments.push_back({"no samples", {}, 0, 40});
    return {"XM", XmSummary, fixtures::BuildXm(spec).bytes, 2};
}

// 3901 orders put the position tables across the first window's end; the
// 1500-byte song message after them is read straight from the platform; 30
// instrument headers of 554 bytes and 30 sample headers follow.
SweepCase ItCase() {
    fixtures::ItSpec spec;
    spec.orders.assign(3901, 0);
    for (size_t i = 0; i < 30; ++i) {
        spec.instrumentNames.push_back(Numbered("instrument ", i, 26));
        spec.sampleNames.push_back(Numbered("sample ", i, 26));
    }
    spec.special = 1;
    for (int i = 0; i < 75; ++i) spec.message += "message line " + std::to_string(10000 + i) + "\r";
    return {"IT", ItSummary, fixtures::BuildIt(spec).bytes, 3};
}

// The song message (1500 bytes read straight from the platform, over the
// order list and the instrument table) ends at 8192, where the sample table
// starts and a window begins: when the message read comes up short, the next
// fill starts where that read would have ended, and must still seek.
SweepCase ItMessageBeforeTableCase() {
    fixtures::ItSpec spec;
    spec.orders.assign(8192 - 192 - 4 * 30, 0);
    for (size_t i = 0; i < 30; ++i) {
        spec.instrumentNames.push_back(Numbered("instrument ", i, 26));
        spec.sampleNames.push_back(Numbered("sample ", i, 26));
    }
    spec.special = 1;
    Bytes bytes = fixtures::BuildIt(spec).bytes;
    fixtures::PutU16(bytes, 54, 1500);
    fixtures::PutU32(bytes, 56, 8192 - 1500);
    return {"IT, message up to the sample table", ItSummary, bytes, 3};
}

std::vector<SweepCase> SweepCases() { return {ModCase(), S3mCase(), XmCase(), ItCase(), ItMessageBeforeTableCase()}; }

// The sweep ----------------------------------------------------------------

// What the whole file gives, and where the walk's reads begin.
struct WholeCheck {
    Outcome outcome;
    std::string general;
    std::string detail;
    size_t detectionReads;
    size_t walkStart;
    std::vector<size_t> detailBeforeRead;  // by read of the summary: the detail text's length then
};

WholeCheck CheckWhole(const SweepCase& c) {
    WholeCheck whole{CheckInMemory(c.bytes), {}, {}, DetectionReads(c.bytes), 0, {}};
    whole.walkStart = whole.detectionReads + c.headerReads;
    MemoryImage image(c.bytes);
    InfoText text(kNoTextLimit);
    ObservedFile observed(image, c.bytes, {}, &text);
    c.summary(observed, text);
    whole.general = text.General();
    whole.detail = text.Detail();
    for (const ObservedFile::ReadRecord& r : observed.Reads()) whole.detailBeforeRead.push_back(r.watchedLength);
    return whole;
}

enum class Cut { None, Detection, Header, Walk };

// The outcome of a check whose reads `observed` recorded, against the rules
// above; which kind of read the first short one was.
Cut ExpectRightOutcome(const SweepCase& c, const WholeCheck& whole, const ObservedFile& observed, const Outcome& got) {
    EXPECT_TRUE(observed.AllBytesAreTheFilesOwn());
    const std::vector<size_t> cut = observed.ShortReads();
    if (cut.empty()) {
        EXPECT_EQ(got.rc, rcOK);
        EXPECT_EQ(got.info, whole.outcome.info);
        return Cut::None;
    }
    const size_t first = cut.front();
    if (first < whole.detectionReads && got.rc == rcNotSupported) {
        EXPECT_TRUE(got.untouched);
        return Cut::Detection;
    }
    EXPECT_EQ(got.rc, rcOK);
    EXPECT_EQ(got.typeName, whole.outcome.typeName);
    ExpectErrorLineLastIfAny(got.info);
    EXPECT_EQ(got.info.find(kError) != std::string::npos, cut.back() >= whole.walkStart)
        << "error line exactly when a walk read came up short";
    if (first < whole.walkStart) {
        if (cut.size() == 1) {
            EXPECT_EQ(got.info, CheckInMemory(c.bytes, {first, observed.Reads()[first].got}).info)
                << "as the one short read gives it";
        }
        return first < whole.detectionReads ? Cut::Detection : Cut::Header;
    }
    const size_t summaryRead = first - whole.detectionReads;
    EXPECT_LT(summaryRead, whole.detailBeforeRead.size());
    if (summaryRead < whole.detailBeforeRead.size()) {
        EXPECT_EQ(got.info, whole.general + "\n" + whole.detail.substr(0, whole.detailBeforeRead[summaryRead]) + kError)
            << "the whole general text, the detail text as it stood before read " << summaryRead;
    }
    return Cut::Walk;
}

// For N = 1, 2, ... until the check no longer meets it, the Nth platform call
// fails; the number of failures that cut a walk read.
int SweepEveryCall(const SweepCase& c, Failure failure, Cache cache) {
    const WholeCheck whole = CheckWhole(c);
    EXPECT_EQ(whole.outcome.rc, rcOK);
    EXPECT_EQ(whole.outcome.info, whole.general + "\n" + whole.detail) << "the text fits the host's field";
    EXPECT_EQ(whole.outcome.info.find(kError), std::string::npos);

    testsupport::TemporaryFile file(c.bytes);
    int walkCuts = 0;
    for (int n = 1; n < 10000; ++n) {
        SCOPED_TRACE("platform call " + std::to_string(n) + " fails");
        PlatformFile platformFile(file.path());
        EXPECT_TRUE(platformFile.IsOpen());
        ObservedFile observed(platformFile, c.bytes);
        Outcome got{};
        bool fired = false;
        {
            FailingCall failing(failure, n, cache);
            got = Check(observed);
            fired = failing.Fired();
        }
        if (!fired) {
            EXPECT_EQ(got.rc, rcOK);
            EXPECT_EQ(got.info, whole.outcome.info);
            return walkCuts;
        }
        if (ExpectRightOutcome(c, whole, observed, got) == Cut::Walk) ++walkCuts;
    }
    ADD_FAILURE() << "the check never completes";
    return walkCuts;
}

TEST(ShortReadSweep, EveryPlatformCallInTurn) {
    const struct {
        Failure failure;
        const char* what;
        int leastWalkCuts;  // on a cold file, failures that cut a walk read, per format but MOD
    } kFailures[] = {
        {Failure::Nothing, "the call fails", 4},
        {Failure::Half, "the read delivers half", 1},
    };
    // Warm, a failed read of the cache only sends the fill to the platform,
    // which then delivers: the walk is cut only where it reads past a window.
    const struct {
        Cache cache;
        const char* what;
        bool walkCutsExpected;
    } kCaches[] = {
        {Cache::Real, "warm", false}, {Cache::Cold, "cold", true}, {Cache::CannotTell, "cache unknown", true}};
    for (const auto& f : kFailures) {
        for (const auto& cache : kCaches) {
            for (const SweepCase& c : SweepCases()) {
                SCOPED_TRACE(std::string(c.name) + ", " + cache.what + ", " + f.what);
                const int walkCuts = SweepEveryCall(c, f.failure, cache.cache);
                // The MOD header area is read whole by detection's first call.
                if (std::string(c.name) != "MOD" && cache.walkCutsExpected) {
                    EXPECT_GE(walkCuts, cache.cache == Cache::Cold ? f.leastWalkCuts : 1)
                        << "the walk needs several platform calls";
                }
            }
        }
    }
}

}  // namespace
