// How a rendered WAV file takes its name: what a folder holds after each
// ending of a render, the races a plan made beforehand cannot see included
// (a file that appears under the output's name while the render runs).
#include "render_output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "temporary_file.h"

namespace modhost {
namespace {

namespace fs = std::filesystem;
using Folder = std::map<std::string, std::string>;  // name -> bytes

// Takes a folder as names and bytes, so one comparison shows lost, changed and left-over files
// alike. The map sorts by name, which makes the order of the directory listing irrelevant. Binary
// mode keeps line breaks as they are.
Folder Contents(const fs::path& folder) {
    Folder out;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        std::ifstream in(e.path(), std::ios::binary);
        out[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return out;
}

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the next step. A file already there is overwritten.
void Put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The ways a render ends, and what then has the output's name.
enum class Ending { Succeeded, SucceededForced, Interrupted, Failed };

TEST(OutputFileTest, NothingThatWasThereIsLostWhateverTheEnding) {
    const struct {
        const char* name;
        bool outputThere;           // a file has the output's name while the render runs
        bool interruptedNameTaken;  // ... and one has NAME.interrupted.wav
        Ending ending;
        bool kept;     // Keep's result
        Folder after;  // "new": the rendered bytes
    } cases[] = {
        {"succeeded", false, false, Ending::Succeeded, true, {{"out.wav", "new"}}},
        {"a file appeared meanwhile", true, false, Ending::Succeeded, false, {{"out.wav", "old"}}},
        {"replaced with --force", true, false, Ending::SucceededForced, true, {{"out.wav", "new"}}},
        {"failed", true, false, Ending::Failed, false, {{"out.wav", "old"}}},
        {"failed, nothing there", false, false, Ending::Failed, false, {}},
        {"interrupted", false, false, Ending::Interrupted, true, {{"out.wav", "new"}}},
        {"interrupted over a file",
         true,
         false,
         Ending::Interrupted,
         true,
         {{"out.wav", "old"}, {"out.interrupted.wav", "new"}}},
        {"interrupted, both names taken",
         true,
         true,
         Ending::Interrupted,
         false,
         {{"out.wav", "old"}, {"out.interrupted.wav", "older"}}},
    };
    // Each case gets a folder of its own, as the check at the end compares everything in it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TemporaryFolder folder("render_output_test");
        const fs::path output = folder.path() / "out.wav";
        {
            // The inner block ends this object's life before the folder is examined, so what its
            // destructor does counts as well.
            OutputFile out;
            std::string error;
            ASSERT_TRUE(out.Open(output.string(), error)) << error;
            // The steps below put another file at the output's name, so the rendered bytes must be
            // held elsewhere until the ending is known.
            ASSERT_FALSE(out.inPlace());
            ASSERT_EQ(std::fwrite("new", 1, 3, out.file()), 3u);
            // These files come after Open has succeeded, which makes them the ones no earlier
            // check could have seen.
            if (c.outputThere) Put(output, "old");
            if (c.interruptedNameTaken) Put(folder.path() / "out.interrupted.wav", "older");
            switch (c.ending) {
                case Ending::Succeeded:
                case Ending::SucceededForced:
                    EXPECT_EQ(out.Keep(c.ending == Ending::SucceededForced, error), c.kept);
                    // Compares two truths: the message must be there exactly when Keep is expected
                    // to refuse. With "old" in place and no force, kept is false and the text is
                    // required; with force it must be absent.
                    EXPECT_EQ(error.find("the file exists") != std::string::npos, !c.kept) << error;
                    break;
                case Ending::Interrupted: {
                    const std::string where = out.KeepInterrupted();
                    // An empty path means that the render was not kept, as when both names are
                    // taken.
                    EXPECT_EQ(!where.empty(), c.kept);
                    if (c.kept) {
                        // The output's own name is used while it is free, and the interrupted name
                        // only when another file holds it.
                        EXPECT_EQ(fs::path(where).filename(), c.outputThere ? "out.interrupted.wav" : "out.wav");
                    }
                    break;
                }
                case Ending::Failed:
                    out.Discard();
                    break;
            }
        }
        // Compares the whole folder, so a working file left behind fails the case even when
        // out.wav is right.
        EXPECT_EQ(Contents(folder.path()), c.after);
    }
}

TEST(OutputFileTest, AFolderThatCannotTakeAFileIsAnErrorAndLeavesNothing) {
    testsupport::TemporaryFolder folder("render_output_test");
    OutputFile out;
    std::string error;
    // The parent folder does not exist, and the empty listing below shows that Open did not create
    // it either.
    EXPECT_FALSE(out.Open((folder.path() / "missing" / "out.wav").string(), error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(Contents(folder.path()).empty());
}

TEST(InterruptedNameTest, GoesBesideTheOutput) {
    // Only the last extension gives way: song.it.wav keeps its ".it", and a name without an
    // extension just gains the ending.
    EXPECT_EQ(InterruptedName("out/song.it.wav"), fs::path("out/song.it.interrupted.wav"));
    EXPECT_EQ(InterruptedName("out/song"), fs::path("out/song.interrupted.wav"));
}

}  // namespace
}  // namespace modhost
