// inCheckFile through the export of the staged module.dec, with whole-file
// fixtures of the four formats written to temporary files.
#include "check_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "plugin_loader.h"
#include "temporary_file.h"
#include "xmodhelp.h"

namespace {

using fixtures::Bytes;
using testsupport::ModulePlugin;
using testsupport::TemporaryFile;

constexpr unsigned char kPrefill = 0xA5;
constexpr uint32_t kAllFields = cfTypeName | cfInfo | cfTitle;

// A record pre-filled with a pattern, so that every byte the call leaves
// alone can be told from one it wrote.
struct CheckCall {
    std::unique_ptr<TCheckFileRec> rec = std::make_unique<TCheckFileRec>();
    TStatus rc = -1;

    CheckCall(const std::string& path, uint32_t flags) {
        std::memset(rec.get(), kPrefill, sizeof *rec);
        rec->FileName = path.c_str();
        rec->Flags = flags;
        rc = ModulePlugin().call("inCheckFile", rec.get());
    }
    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(rec.get()); }
    // Offsets in [begin, end) that no longer hold the pattern.
    std::vector<size_t> Changed(size_t begin, size_t end) const {
        std::vector<size_t> changed;
        for (size_t i = begin; i < end; ++i)
            if (bytes()[i] != kPrefill) changed.push_back(i);
        return changed;
    }
    std::string Info() const { return std::string(rec->Info, strnlen(rec->Info, sizeof rec->Info)); }
};

constexpr size_t kFieldsBegin = offsetof(TCheckFileRec, TypeName);
constexpr size_t kRecordEnd = sizeof(TCheckFileRec);

// The information text as the summary gives it over the same bytes in memory.
std::string ExpectedInfo(const Bytes& bytes) {
    MemoryImage image(bytes);
    const ModuleFormat* format = DetectModuleFormat(image);
    if (format == nullptr) {
        ADD_FAILURE() << "fixture not recognised";
        return {};
    }
    InfoText text(kNoTextLimit);
    format->summary(image, text);
    return std::string(text.View());
}

struct FormatCase {
    const char* name;
    Bytes bytes;
    const char* typeName;
    const char* titleTag;
};

std::vector<FormatCase> FormatCases() {
    fixtures::ModSpec mod;
    mod.names = {"kick", "snare"};
    fixtures::S3mSpec s3m;
    s3m.names = {"lead", "bass"};
    fixtures::XmSpec xm;
    xm.instruments = {{"piano", {{"piano c4", 32}}, 0, 40}};
    fixtures::ItSpec it;
    it.instrumentNames = {"strings"};
    it.sampleNames = {"strings c5"};
    it.special = 1;
    it.message = "hello\rworld";
    return {
        {"MOD", fixtures::BuildMod(mod).bytes, "ProTracker Module (MOD)", "title=mod title"},
        {"S3M", fixtures::BuildS3m(s3m).bytes, "ScreamTracker Module (S3M)", "title=s3m title"},
        {"XM", fixtures::BuildXm(xm).bytes, "FastTracker II Module (XM)", "title=xm title"},
        {"IT", fixtures::BuildIt(it).bytes, "ImpulseTracker Module (IT)", "title=it title"},
    };
}

TEST(CheckFile, AllFieldsOfEachFormat) {
    for (const FormatCase& c : FormatCases()) {
        SCOPED_TRACE(c.name);
        TemporaryFile file(c.bytes);
        CheckCall call(file.path(), kAllFields);
        ASSERT_EQ(call.rc, rcOK);
        const std::string info = call.Info();
        EXPECT_EQ(info, ExpectedInfo(c.bytes));
        EXPECT_EQ(info.compare(0, 14, "\x01General Info\n"), 0);
        EXPECT_NE(info.find("\n\n\x01"), std::string::npos) << "one empty line between general and detail";
        EXPECT_EQ(info.back(), '\n');
        EXPECT_EQ(call.rec->InfoMark, -1);
        // A constant text goes over its whole field.
        EXPECT_EQ(std::string(call.rec->TypeName), c.typeName);
        for (size_t i = std::strlen(c.typeName); i < sizeof call.rec->TypeName; ++i)
            ASSERT_EQ(call.rec->TypeName[i], '\0');
        EXPECT_EQ(std::string(call.rec->Title), c.titleTag);
        // Nothing between the title tag's 0 byte and InfoMark.
        const size_t titleEnd = offsetof(TCheckFileRec, Title) + std::strlen(c.titleTag) + 1;
        EXPECT_TRUE(call.Changed(titleEnd, offsetof(TCheckFileRec, InfoMark)).empty());
        // Nothing in Info after its 0 byte.
        const size_t infoEnd = offsetof(TCheckFileRec, Info) + info.size() + 1;
        EXPECT_TRUE(call.Changed(infoEnd, offsetof(TCheckFileRec, Title)).empty());
        EXPECT_TRUE(call.Changed(offsetof(TCheckFileRec, Unused), kFieldsBegin).empty()) << "the unused word stays";
    }
}

// Each request bit writes its own field and nothing else.  The bits are the
// host's numbers, not the header's names: a bit that drifted in the header
// would still agree with every caller built from it.
TEST(CheckFile, RequestBitsWriteOnlyTheirFields) {
    struct FieldRange {
        uint32_t flag;
        size_t begin, end;
    };
    const FieldRange kFields[] = {
        {0x4, offsetof(TCheckFileRec, TypeName), offsetof(TCheckFileRec, Info)},
        {0x8, offsetof(TCheckFileRec, Info), offsetof(TCheckFileRec, Title)},
        {0x200, offsetof(TCheckFileRec, Title), offsetof(TCheckFileRec, InfoMark)},
    };
    const uint32_t kIgnoredBits = ~uint32_t{0x20C};
    const FormatCase c = FormatCases()[3];
    TemporaryFile file(c.bytes);
    const uint32_t kFlagSets[] = {0u, 0x4, 0x8, 0x200, 0x20C, kIgnoredBits, kIgnoredBits | 0x200};
    for (uint32_t flags : kFlagSets) {
        SCOPED_TRACE(flags);
        CheckCall call(file.path(), flags);
        ASSERT_EQ(call.rc, rcOK);
        for (const FieldRange& field : kFields) {
            const bool asked = (flags & field.flag) != 0;
            EXPECT_EQ(call.Changed(field.begin, field.end).empty(), !asked) << "field at " << field.begin;
        }
        const bool markSet = (flags & 0x8) != 0;
        EXPECT_EQ(call.Changed(offsetof(TCheckFileRec, InfoMark), kRecordEnd).empty(), !markSet);
        if (markSet) {
            EXPECT_EQ(call.rec->InfoMark, -1);
        }
    }
}

TEST(CheckFile, EmptyTitleGivesTagAlone) {
    fixtures::ModSpec spec;
    spec.title = "";
    TemporaryFile file(fixtures::BuildMod(spec).bytes);
    CheckCall call(file.path(), cfTitle);
    ASSERT_EQ(call.rc, rcOK);
    EXPECT_STREQ(call.rec->Title, "title=");
    EXPECT_TRUE(call.Changed(offsetof(TCheckFileRec, Title) + 7, kRecordEnd).empty());
}

// Whatever cannot be described is refused, and the record stays as it was.
TEST(CheckFile, RefusedFilesLeaveRecordUntouched) {
    TemporaryFile fewBytes(Bytes{'I', 'M', 'P'});
    TemporaryFile empty(Bytes{});
    Bytes noSignature(2000, 'x');
    TemporaryFile plain(noSignature);
    const std::string folder = std::filesystem::temp_directory_path().string();
    const std::string missing = folder + "/no such module here.it";
    for (const std::string& path :
         {std::string(fewBytes.path()), std::string(empty.path()), std::string(plain.path()), folder, missing}) {
        SCOPED_TRACE(path);
        for (uint32_t flags : {0u, kAllFields}) {
            CheckCall call(path, flags);
            EXPECT_EQ(call.rc, rcNotSupported);
            EXPECT_TRUE(call.Changed(kFieldsBegin, kRecordEnd).empty());
        }
    }
}

#if !defined(_WIN32)
// A FIFO without a writer, a device: refused at once, never waited on.
TEST(CheckFile, FifosAndDevicesAreRefusedWithoutBlocking) {
    const std::string fifo = testsupport::TemporaryPath("check_file_test_fifo", ".mod");
    std::filesystem::remove(fifo);
    ASSERT_EQ(std::system(("mkfifo '" + fifo + "'").c_str()), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/null")}) {
        CheckCall call(path, kAllFields);
        EXPECT_EQ(call.rc, rcNotSupported) << path;
        EXPECT_TRUE(call.Changed(kFieldsBegin, kRecordEnd).empty());
    }
    std::filesystem::remove(fifo);
}

// A FIFO that holds a whole module and has a writer that keeps it open: its
// bytes would read like a file's, but it is no regular file, so it is refused
// at once and the record stays as it was.  The writer lets go after a while
// in any case, so that a check that read on would end rather than hang.
TEST(CheckFile, FifoHeldOpenWithAModuleIsRefused) {
    const std::string fifo = testsupport::TemporaryPath("check_file_test_fed_fifo", ".it");
    std::filesystem::remove(fifo);
    ASSERT_EQ(std::system(("mkfifo '" + fifo + "'").c_str()), 0);
    const Bytes module = FormatCases()[3].bytes;
    ASSERT_LT(module.size(), 4096u) << "the whole module fits in the pipe";
    // Read and write ("r+") does not wait for a reader to come.
    std::fstream writer(fifo, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(writer.is_open());
    writer.write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
    writer.flush();

    auto check = std::async(std::launch::async, [&] { return std::make_unique<CheckCall>(fifo, kAllFields); });
    const bool returned = check.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    writer.close();
    EXPECT_TRUE(returned) << "the check waited on the FIFO's writer";
    std::unique_ptr<CheckCall> call = check.get();
    EXPECT_EQ(call->rc, rcNotSupported);
    EXPECT_TRUE(call->Changed(kFieldsBegin, kRecordEnd).empty());
    std::filesystem::remove(fifo);
}

// A symbolic link to a module is the module.
TEST(CheckFile, SymbolicLinkToAModuleIsAccepted) {
    const FormatCase c = FormatCases()[1];
    TemporaryFile target(c.bytes);
    const std::string link = std::string(target.path()) + ".link.s3m";
    std::filesystem::remove(link);
    std::filesystem::create_symlink(target.path(), link);
    CheckCall call(link, kAllFields);
    std::filesystem::remove(link);
    ASSERT_EQ(call.rc, rcOK);
    EXPECT_STREQ(call.rec->TypeName, c.typeName);
    EXPECT_EQ(call.Info(), ExpectedInfo(c.bytes));
}
#endif

// Names of what is not a disk file ----------------------------------------

// The file check and decOpen of one name, each on a thread of its own, so
// that a call that waits for ever fails the test instead of hanging it (the
// thread is left behind; its record lives as long as it may need it).
struct RefusalOutcome {
    bool returned = false;
    TStatus rc = -1;
    bool untouched = false;
};

template <typename Call>
RefusalOutcome RunWithin(std::chrono::seconds limit, Call call) {
    struct Shared {
        std::atomic<bool> done{false};
        TStatus rc = -1;
        bool untouched = false;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, call] {
        bool untouched = false;
        shared->rc = call(untouched);
        shared->untouched = untouched;
        shared->done.store(true);
    }).detach();
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!shared->done.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!shared->done.load()) return {};
    return {true, shared->rc, shared->untouched};
}

RefusalOutcome CheckWithin(const std::string& path) {
    return RunWithin(std::chrono::seconds(10), [path](bool& untouched) {
        CheckCall call(path, kAllFields);
        untouched = call.Changed(kFieldsBegin, kRecordEnd).empty();
        return call.rc;
    });
}

RefusalOutcome OpenWithin(const std::string& path) {
    return RunWithin(std::chrono::seconds(10), [path](bool& untouched) {
        TDecOpenRec rec;
        std::memset(&rec, kPrefill, sizeof rec);
        rec.FileName = path.c_str();
        const TDecOpenRec before = rec;
        const TStatus rc = ModulePlugin().call("decOpen", &rec);
        if (rc == rcOK) {
            TDecCloseRec close{rec.Handle};
            ModulePlugin().call("decClose", &close);
        }
        untouched = std::memcmp(&rec, &before, sizeof rec) == 0;
        return rc;
    });
}

// Refused at once by both roads, each record as it was.
void ExpectRefusedAtOnce(const std::string& path) {
    SCOPED_TRACE(path);
    const RefusalOutcome check = CheckWithin(path);
    ASSERT_TRUE(check.returned) << "the file check waited";
    EXPECT_EQ(check.rc, rcNotSupported);
    EXPECT_TRUE(check.untouched);
    const RefusalOutcome open = OpenWithin(path);
    ASSERT_TRUE(open.returned) << "decOpen waited";
    EXPECT_EQ(open.rc, rcOpenFailed);
    EXPECT_TRUE(open.untouched);
}

#if defined(_WIN32)
// A reserved device name opens the device in any folder and with any
// extension; reading AUX or COM1 waits for ever, and so may opening PRN.
TEST(CheckFile, ReservedDeviceNamesAreRefusedAtOnce) {
    const std::string folder = std::filesystem::temp_directory_path().string();
    for (const char* name : {"aux.mod", "com1.s3m", "con.it", "nul.xm", "prn.mod", "lpt1.it", "AUX", "Prn.IT",
                             "com9.xm", "lpt9.s3m", "nul.tar.gz", "aux .mod"})
        ExpectRefusedAtOnce(folder + "\\" + name);
}

// Only the names themselves are devices: a module whose name begins like
// one is a file like any other.
TEST(CheckFile, NamesLikeDevicesAreFiles) {
    const Bytes module = fixtures::BuildMod(fixtures::ModSpec{}).bytes;
    const std::filesystem::path folder = testsupport::TemporaryPath("check_file_test_names");
    std::filesystem::create_directories(folder);
    for (const char* name : {"com10.mod", "auxiliary.mod", "con_.mod", "lpt.mod", "nul1.mod"}) {
        SCOPED_TRACE(name);
        const std::string path = (folder / name).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(module.data()), module.size());
        CheckCall call(path, cfTypeName);
        EXPECT_EQ(call.rc, rcOK);
    }
    std::filesystem::remove_all(folder);
}
#else
// A name that leads to something other than a regular file is never opened:
// not a device (opening some does something by itself: /dev/ptmx makes a
// new terminal), not a FIFO, even through a symbolic link.  A FIFO shows
// it: a writer waits in its open until a reader opens the other end.
TEST(CheckFile, LinksToDevicesAndFifosAreRefusedUnopened) {
    testsupport::TemporaryFolder folder("check_file_test_links");
    const std::string fifo = (folder.path() / "pipe").string();
    ASSERT_EQ(std::system(("mkfifo '" + fifo + "'").c_str()), 0);
    auto writerIn = std::make_shared<std::atomic<bool> >(false);
    std::thread([fifo, writerIn] {
        std::ofstream writer(fifo, std::ios::binary);  // returns once a reader opened the FIFO
        writerIn->store(true);
    }).detach();

    for (const std::string& target : {fifo, std::string("/dev/ptmx"), std::string("/dev/zero")}) {
        const std::string link = (folder.path() / "song.mod").string();
        std::filesystem::remove(link);
        std::filesystem::create_symlink(target, link);
        ExpectRefusedAtOnce(link);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(writerIn->load()) << "the FIFO was opened";
    std::ifstream reader(fifo, std::ios::binary);  // lets the writer go
    for (int i = 0; i < 200 && !writerIn->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(writerIn->load()) << "the writer never saw a reader";
}
#endif

TEST(CheckFile, NullRecordOrNameIsRefused) {
    EXPECT_EQ(ModulePlugin().call("inCheckFile", nullptr), rcNotSupported);
    TCheckFileRec rec{};
    rec.FileName = nullptr;
    rec.Flags = kAllFields;
    EXPECT_EQ(ModulePlugin().call("inCheckFile", &rec), rcNotSupported);
}

// A text longer than the field keeps the longest run of whole lines that fits.
TEST(CheckFile, LongTextIsCutAtLastWholeLine) {
    fixtures::ItSpec spec;
    for (int i = 0; i < 400; ++i) spec.sampleNames.push_back("sample name number " + std::to_string(i));
    spec.special = 1;
    spec.message = std::string(9000, 'm');
    const Bytes bytes = fixtures::BuildIt(spec).bytes;
    const std::string full = ExpectedInfo(bytes);
    ASSERT_GT(full.size(), 3 * sizeof(TCheckFileRec::Info));
    TemporaryFile file(bytes);
    CheckCall call(file.path(), cfInfo);
    ASSERT_EQ(call.rc, rcOK);
    const std::string info = call.Info();
    ASSERT_LE(info.size(), sizeof(TCheckFileRec::Info) - 1);
    EXPECT_EQ(info.back(), '\n');
    EXPECT_EQ(full.compare(0, info.size(), info), 0) << "a prefix of the full text";
    const size_t nextLineEnd = full.find('\n', info.size());
    EXPECT_GT(nextLineEnd + 1, sizeof(TCheckFileRec::Info) - 1) << "the next whole line would not have fit";
    EXPECT_TRUE(call.Changed(offsetof(TCheckFileRec, Info) + info.size() + 1, offsetof(TCheckFileRec, Title)).empty());
}

TEST(InfoLength, WholeLinesThatFit) {
    struct Case {
        std::string text;
        size_t capacity;
        size_t expected;
    };
    const Case kCases[] = {
        {"ab\ncd\n", 7, 6},  // fits with its 0 byte
        {"ab\ncd\n", 6, 3},  // the 0 byte would not fit: last whole line dropped
        {"ab\ncd\n", 4, 3},  // exactly one line and its 0 byte
        {"ab\ncd\n", 3, 0},  // not even the first line
        {"abcdef\n", 5, 0},  // one long line
        // The smallest fields: none, the 0 byte alone, one byte and the 0 byte.
        {"", 1, 0},
        {"a\n", 0, 0},
        {"a\n", 1, 0},
        {"\n\n", 1, 0},
        {"\n\n", 2, 1},
        {"a\n", 2, 0},
        {"a", 2, 1},
    };
    for (const Case& c : kCases) EXPECT_EQ(InfoLengthThatFits(c.text, c.capacity), c.expected) << c.text.size();
}

}  // namespace
