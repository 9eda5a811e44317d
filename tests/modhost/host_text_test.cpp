// modhost's texts and walk: the module charset chosen by format and
// tracker, code-page decoding, how a text is shown on a terminal, UTF-8
// checking of file names, display widths, and the parallel folder walk.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "check_view.h"
#include "host_platform.h"
#include "parallel_walk.h"
#include "temporary_file.h"
#include "terminal_text.h"
#include "utf8_text.h"

namespace modhost {
namespace {

namespace fs = std::filesystem;

// A 64-byte header with a 16-bit word or a text at an offset.
std::string HeaderWithWord(size_t at, uint16_t word) {
    std::string h(64, '\0');
    h[at] = static_cast<char>(word & 0xFF);
    h[at + 1] = static_cast<char>(word >> 8);
    return h;
}

std::string HeaderWithText(size_t at, const std::string& text) {
    std::string h(64, ' ');
    h.replace(at, text.size(), text);
    return h;
}

constexpr char kMod[] = "ProTracker Module (MOD)";
constexpr char kS3m[] = "ScreamTracker Module (S3M)";
constexpr char kXm[] = "FastTracker II Module (XM)";
constexpr char kIt[] = "ImpulseTracker Module (IT)";

TEST(ModuleCharsetTest, FollowsTheFormatAndTheTrackerThatWroteTheFile) {
    const struct {
        const char* name;
        const char* typeName;
        std::string header;
        CodePage page;
    } cases[] = {
        {"MOD: Amiga", kMod, std::string(64, '\0'), CodePage::Latin1},
        {"S3M: Scream Tracker 3.20", kS3m, HeaderWithWord(40, 0x1320), CodePage::Cp437},
        {"S3M: Impulse Tracker", kS3m, HeaderWithWord(40, 0x3214), CodePage::Cp437},
        {"S3M: Cwt/v 0x4xxx", kS3m, HeaderWithWord(40, 0x4050), CodePage::Cp437},
        {"S3M: Cwt/v 0x5xxx, a Windows tracker", kS3m, HeaderWithWord(40, 0x5131), CodePage::Windows1252},
        {"S3M: Cwt/v 0x6xxx, a Windows tracker", kS3m, HeaderWithWord(40, 0x6000), CodePage::Windows1252},
        {"XM: FastTracker 2", kXm, HeaderWithText(38, "FastTracker v2.00   "), CodePage::Cp437},
        {"XM: FastTracker 2, another version", kXm, HeaderWithText(38, "FastTracker v2.06   "), CodePage::Cp437},
        {"XM: any other tracker", kXm, HeaderWithText(38, "Windows Tracker 1.0 "), CodePage::Windows1252},
        // Shares all of "FastTracker" but its last letter: the whole name is compared.
        {"XM: a name that only starts like FastTracker's", kXm, HeaderWithText(38, "FastTracke 2.0      "),
         CodePage::Windows1252},
        {"XM: blank tracker field", kXm, HeaderWithText(38, ""), CodePage::Cp437},
        {"XM: tracker field of zero bytes", kXm, "Extended Module: " + std::string(47, '\0'), CodePage::Cp437},
        {"XM: header cut short", kXm, "Extended Module: ", CodePage::Cp437},
        {"IT: Impulse Tracker 2.14", kIt, HeaderWithWord(40, 0x0214), CodePage::Cp437},
        {"IT: Cwt/v 0x1xxx", kIt, HeaderWithWord(40, 0x1050), CodePage::Cp437},
        {"IT: Cwt/v 0x5xxx, a Windows tracker", kIt, HeaderWithWord(40, 0x5131), CodePage::Windows1252},
        {"IT: Cwt/v 0x0888, a Windows tracker", kIt, HeaderWithWord(40, 0x0888), CodePage::Windows1252},
        {"IT: Cmwt 0x0888, a Windows tracker", kIt, HeaderWithWord(42, 0x0888), CodePage::Windows1252},
        {"unknown format", "?", std::string(), CodePage::Cp437},
    };
    for (const auto& c : cases) EXPECT_EQ(ModuleCharset(c.typeName, c.header), c.page) << c.name;
}

// The header view reads a module the way the plug-in does: a file swapped
// for a FIFO (or, on Windows, a reserved device name) after the plug-in's
// check gives no header at once, instead of a wait for a writer.
std::optional<std::string> HeaderWithin(const std::string& path) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto header = std::make_shared<std::string>();
    std::thread([path, done, header] {
        *header = FileHeader(path);
        done->store(true);
    }).detach();
    for (int i = 0; i < 1000 && !done->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done->load()) return std::nullopt;
    return *header;
}

TEST(FileHeaderTest, ReadsDiskFilesOnlyAndNeverWaits) {
    testsupport::TemporaryFolder folder("host_text_test_header");
    const std::string path = (folder.path() / "song.it").string();
    std::ofstream(path, std::ios::binary) << "IMPM" << std::string(100, 'x');
    EXPECT_EQ(HeaderWithin(path), "IMPM" + std::string(60, 'x'));
#if defined(_WIN32)
    EXPECT_EQ(HeaderWithin((folder.path() / "aux.mod").string()), "") << "a reserved device name";
    EXPECT_EQ(HeaderWithin((folder.path() / "com1.s3m").string()), "") << "a reserved device name";
#else
    std::filesystem::remove(path);
    ASSERT_EQ(std::system(("mkfifo '" + path + "'").c_str()), 0);
    EXPECT_EQ(HeaderWithin(path), "") << "the file swapped for a FIFO";
    std::filesystem::remove(path);
    std::filesystem::create_symlink("/dev/zero", path);
    EXPECT_EQ(HeaderWithin(path), "") << "a link to a device";
#endif
}

TEST(ModuleTextTest, DecodesEachCodePageAndBlanksControlBytes) {
    const struct {
        std::string bytes;
        CodePage page;
        std::string utf8;
    } cases[] = {
        {"Beno\xEEt", CodePage::Windows1252, "Beno\xC3\xAEt"},                      // î
        {"Beno\xEEt", CodePage::Cp437, "Beno\xCE\xB5t"},                            // the same byte in CP437 is ε
        {"\xC9\xCD\xBB", CodePage::Cp437, "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},  // box drawing
        {"\x80 \x99", CodePage::Windows1252, "\xE2\x82\xAC \xE2\x84\xA2"},          // € ™
        {"caf\xE9", CodePage::Latin1, "caf\xC3\xA9"},
        {"\x9B"
         "2J \x9D"
         "0;x\x07",
         CodePage::Latin1,
         "\xC2\x9B"
         "2J \xC2\x9D"
         "0;x\x07"},  // C1 controls kept: shown later
    };
    for (const auto& c : cases) EXPECT_EQ(ModuleText(c.bytes, c.page), c.utf8) << c.bytes;
}

// A title of bytes up to 0x7F is shown without its file's header being read
// (ModuleTitle): that holds only while every charset decodes those bytes to
// the code points of their values.
TEST(ModuleTextTest, TheCharsetsAgreeOnEveryByteUpTo0x7F) {
    std::string ascii;
    for (int b = 0; b < 0x80; ++b) ascii += static_cast<char>(b);
    for (CodePage page : {CodePage::Cp437, CodePage::Windows1252, CodePage::Latin1})
        EXPECT_EQ(ModuleText(ascii, page), ascii) << CharsetName(page);
}

// ISO-8859-1 maps every byte to the code point of its value; Windows-1252
// puts printable characters at 0x80-0x9F (0x80 is the euro sign).
TEST(ModuleTextTest, Latin1BytesAreTheirOwnCodePointsWhereWindows1252Differs) {
    EXPECT_EQ(plat::host::DecodeToUtf8("\x80\x8D\x9F", CodePage::Latin1), "\xC2\x80\xC2\x8D\xC2\x9F");
    EXPECT_EQ(plat::host::DecodeToUtf8("\x80", CodePage::Windows1252), "\xE2\x82\xAC");
}

// check --json: each byte of the record's texts as the code point of its
// value (bytes 0x80-0xFF too, where raw bytes would be no UTF-8), and the
// info mark whenever info was asked, for a refused file as well.
TEST(CheckJsonTest, GivesEveryByteAsItsCodePointAndTheInfoMarkOfEveryAnswer) {
    std::string high;
    std::u32string codePoints;
    for (int b = 0x80; b <= 0xFF; ++b) {
        high += static_cast<char>(b);
        codePoints += static_cast<char32_t>(b);
    }
    CheckResult module;
    module.rc = rcOK;
    module.flags = cfTypeName | cfInfo | cfTitle;
    module.typeName = "type";
    module.info = "\x01General\n" + high;
    module.title = "title=" + high;
    module.infoMark = 7;
    const nlohmann::json json = nlohmann::json::parse(CheckJson(module));
    const auto decoded = [](const std::string& utf8) {
        std::u32string out;
        plat::host::ForEachCodePoint(utf8, [&out](uint32_t cp) { out += static_cast<char32_t>(cp); });
        return out;
    };
    EXPECT_EQ(decoded(json.at("title").get<std::string>()), U"title=" + codePoints);
    EXPECT_EQ(decoded(json.at("info").get<std::string>()), U"\x01General\n" + codePoints);
    EXPECT_EQ(json.at("infomark"), 7);

    CheckResult refused;
    refused.rc = rcNotSupported;
    refused.flags = cfInfo;
    refused.infoMark = -1;
    const nlohmann::json refusedJson = nlohmann::json::parse(CheckJson(refused));
    EXPECT_EQ(refusedJson.at("rc"), rcNotSupported);
    EXPECT_EQ(refusedJson.at("infomark"), -1);
    EXPECT_FALSE(refusedJson.contains("info"));
}

// Every control a terminal would act on becomes a visible stand-in; a Line
// shows its line breaks too, Lines keeps its line feeds.
TEST(ShownTextTest, NoControlReachesTheTerminal) {
    using plat::host::TextShape;
    const struct {
        const char* name;
        std::string text;
        TextShape shape;
        std::string shown;
    } cases[] = {
        {"plain text and UTF-8", "Beno\xC3\xAEt \xE2\x99\xAA", TextShape::Line, "Beno\xC3\xAEt \xE2\x99\xAA"},
        {"7-bit CSI", "a\x1B[2Jb", TextShape::Line, "a\\x1B[2Jb"},
        {"7-bit OSC clipboard write, BEL ended", "\x1B]52;c;eA==\x07", TextShape::Line, "\\x1B]52;c;eA==\\x07"},
        {"8-bit CSI and OSC (U+009B, U+009D)",
         "\xC2\x9B"
         "2J\xC2\x9D"
         "0;t\xC2\x9C",
         TextShape::Line, "\\x9B2J\\x9D0;t\\x9C"},
        {"CR, backspace, tab, DEL, NUL", std::string("r\rb\bt\td\x7Fn\0", 10), TextShape::Line,
         "r\\x0Db\\x08t\\x09d\\x7Fn\\x00"},
        {"a line feed in a Line", "Title\nPlaying time: 9:99", TextShape::Line, "Title\\x0APlaying time: 9:99"},
        {"line feeds in Lines", "one\ntwo\x1B[m\n", TextShape::Lines, "one\ntwo\\x1B[m\n"},
        {"CR in Lines", "one\r\ntwo", TextShape::Lines, "one\\x0D\ntwo"},
        {"line separator and a right-to-left override",
         "a\xE2\x80\xA8"
         "b\xE2\x80\xAE"
         "c",
         TextShape::Lines, "a\\u2028b\\u202Ec"},
        {"raw 8-bit CSI byte, not UTF-8",
         "x\x9B"
         "2J",
         TextShape::Line,
         "x\xEF\xBF\xBD"
         "2J"},
        {"a backslash stays", "C:\\music\\a.mod", TextShape::Line, "C:\\music\\a.mod"},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::host::ShownText(c.text, c.shape), c.shown) << c.name;
}

// The marks of a program's own emphasis survive ShownText and become bold
// on and off; the text's own ESC does not.
TEST(ShownTextTest, EmphasisIsTheProgramsOwn) {
    using namespace plat::host;
    const std::string text = std::string("a") + kEmphasisStart + "b\x1B[31m" + kEmphasisEnd;
    EXPECT_EQ(Emphasized(ShownText(text, TextShape::Line)), "a\x1B[1mb\\x1B[31m\x1B[0m");
}

// The human view of a module whose title and information text hold
// controls and line breaks: one "Title:" line, no control byte but the
// view's own line feeds; only the song message's carriage returns end lines.
TEST(ShownTextTest, HumanViewShowsOneTitleLineAndNoControls) {
    CheckResult r;
    r.rc = rcOK;
    r.typeName = "ImpulseTracker Module (IT)";
    r.title =
        "title=A\nPlaying time: 9:99\x9B"
        "2J";
    r.info = "\x01Song Message\nmsg one\rmsg \x1B[2J\n\n\x01Samples\n1 kick\x1B]0;x\x07\nline\rtwo\n";
    const std::string view = HumanView("name\x1B[2J.it", r, CodePage::Latin1);
    EXPECT_EQ(view,
              "File:  name\\x1B[2J.it\nType:  ImpulseTracker Module (IT)\nTitle: A\\x0APlaying time: 9:99\\x9B2J\n\n"
              "== Song Message ==\nmsg one\nmsg \\x1B[2J\n\n== Samples ==\n1 kick\\x1B]0;x\\x07\nline\\x0Dtwo\n");
}

TEST(ModuleCharsetTest, ParsesTheCharsetNamesOfTheCommandLine) {
    CodePage page = CodePage::Latin1;
    EXPECT_TRUE(ParseCharset("cp437", page));
    EXPECT_EQ(page, CodePage::Cp437);
    EXPECT_TRUE(ParseCharset("windows-1252", page));
    EXPECT_EQ(page, CodePage::Windows1252);
    EXPECT_FALSE(ParseCharset("utf-8", page));
}

TEST(Utf8TextTest, ReplacesEveryByteThatBeginsNoValidSequence) {
    const struct {
        std::string bytes;
        std::string valid;
        bool exact;
    } cases[] = {
        {"d\xC3\xADr", "d\xC3\xADr", true},
        {"\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5", true},  // U+1F3B5
        {"a\xFFz", "a\xEF\xBF\xBDz", false},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", false},                  // overlong '/'
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},  // a surrogate
        {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD", false},                  // cut short
    };
    for (const auto& c : cases) {
        bool exact = !c.exact;
        EXPECT_EQ(plat::host::ValidUtf8(c.bytes, &exact), c.valid);
        EXPECT_EQ(exact, c.exact);
    }
}

TEST(DisplayWidthTest, CountsCharactersNotBytes) {
    EXPECT_EQ(plat::host::DisplayWidth("Beno\xC3\xAEt"), 6u);
    EXPECT_EQ(plat::host::DisplayWidth("\xE2\x95\x94\xE2\x95\x90"), 2u);
    EXPECT_EQ(plat::host::DisplayWidth(""), 0u);
}

// A tree of folders and files: every file is visited exactly once, whatever
// the number of threads, links to folders are not followed, and a folder
// that is not there is reported.
TEST(ParallelWalkTest, VisitsEveryFileOnceOnAnyNumberOfThreads) {
    testsupport::TemporaryFolder dir("host_text_test");
    std::set<std::string> expected;
    for (int folder = 0; folder < 12; ++folder) {
        fs::path sub = fs::path(dir.path()) / ("f" + std::to_string(folder)) / "deeper";
        fs::create_directories(sub);
        for (int file = 0; file < 40 + folder; ++file) {
            const fs::path p = (file % 2 ? sub : sub.parent_path()) / ("m" + std::to_string(file) + ".mod");
            std::ofstream(p) << "x";
            expected.insert(p.string());
        }
    }
    std::error_code ec;
    fs::create_directory_symlink(fs::path(dir.path()) / "f0", fs::path(dir.path()) / "loop", ec);

    for (unsigned threads : {1u, 2u, 7u}) {
        std::mutex mutex;
        std::multiset<std::string> seen;
        std::set<unsigned> threadIds;
        const std::vector<WalkProblem> problems = WalkInParallel(
            {fs::path(dir.path()), fs::path(dir.path()) / "missing"}, threads,
            [&](const fs::path& file, unsigned thread) {
                std::lock_guard<std::mutex> lock(mutex);
                seen.insert(file.string());
                threadIds.insert(thread);
            },
            [] { return false; });
        EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), expected) << threads;
        EXPECT_EQ(seen.size(), expected.size()) << threads;
        EXPECT_LT(*threadIds.rbegin(), threads);
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].path.filename(), "missing");
    }
}

TEST(ParallelWalkTest, StopsWhenAskedTo) {
    testsupport::TemporaryFolder dir("host_text_test");
    for (int file = 0; file < 500; ++file) std::ofstream(fs::path(dir.path()) / std::to_string(file)) << "x";
    std::atomic<int> visits{0};
    WalkInParallel(
        {fs::path(dir.path())}, 1, [&](const fs::path&, unsigned) { ++visits; }, [&] { return visits >= 10; });
    EXPECT_LT(visits.load(), 500);
}

}  // namespace
}  // namespace modhost
