/*
 * Builds a small installation on disk below the stage, copies the running test program into it and
 * runs one test there as a child. A case calls Fresh, fills the folder with the Put methods or
 * WriteFile, then calls RunInFreshProcess. The child reaches the same root through Current and
 * leaves the file "ran", which the parent demands beside a zero exit status. ScriptedEngine binds
 * its functions by export name and turns the engine's call log into vectors.
 */
#include "layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "plugin_loader.h"

namespace fs = std::filesystem;

namespace testsupport {
namespace {

// The length returned sets the string's end, so a return of 0 gives an empty path; one byte of the
// buffer is held back for a terminator.
std::string SelfPath() {
    char buffer[4096] = {};
    uint32_t n = plat::ModuleFileName(nullptr, buffer, sizeof buffer - 1);
    return std::string(buffer, n);
}

std::string FileNameOf(const std::string& path) {
    size_t cut = path.find_last_of(plat::PathSeparator());
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// A command line word: quoted for the shell (POSIX) or for cmd /c, whose
// rule drops the outermost pair of quotes of the whole line.
std::string Quoted(const std::string& word) { return "\"" + word + "\""; }

// With '\\' as separator, C:\b\t.exe and -x become ""C:\b\t.exe" -x"; once cmd drops the outer
// pair, the program's own quotes are still there.
std::string CommandLine(const std::string& program, const std::string& arguments) {
    std::string line = Quoted(program) + " " + arguments;
    return plat::PathSeparator() == '\\' ? Quoted(line) : line;
}

}  // namespace

std::string NativePath(const std::string& relative) {
    std::string path = relative;
    std::replace(path.begin(), path.end(), '/', plat::PathSeparator());
    return path;
}

std::string StagedFile(const std::string& relative) { return testsupport::StageFolder() + NativePath(relative); }

std::string HostcoreFileName() { return HOSTCORE_FILE_NAME; }

Layout Layout::Fresh(const std::string& name) {
    std::string root = StagedFile("tests/playback_layouts/" + name);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    for (const char* folder : {"bin", "plugins/moddll", "spare", "files"})
        fs::create_directories(root + NativePath(std::string("/") + folder));
    return Layout(root);
}

// StageFolder ends in a separator and Path adds its own, so the last character is cut: "/s/x/"
// becomes the root "/s/x".
Layout Layout::Current() {
    std::string stage = testsupport::StageFolder();
    return Layout(stage.substr(0, stage.size() - 1));
}

std::string Layout::Path(const std::string& relative) const {
    return root_ + plat::PathSeparator() + NativePath(relative);
}

// ASSERT_FALSE leaves only this function, so after a failed copy the test is marked failed but the
// caller runs on.
void Layout::Put(const std::string& from, const std::string& relative) const {
    std::error_code error;
    fs::copy_file(from, Path(relative), fs::copy_options::overwrite_existing, error);
    ASSERT_FALSE(error) << "copy " << from << " -> " << Path(relative) << ": " << error.message();
}

void Layout::PutScriptedInstallation() const {
    Put(StagedFile("plugins/module.dec"), "plugins/module.dec");
    Put(StagedFile("plugins/moddll/modshim.dll"), "plugins/moddll/modshim.dll");
    Put(StagedFile("tests/scripted_engine/MPP.DLL"), "plugins/moddll/MPP.DLL");
}

std::string Layout::WriteFile(const std::string& name, const std::vector<unsigned char>& bytes) const {
    std::string path = Path("files/" + name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << path;
    return path;
}

bool Layout::RunInFreshProcess(const std::string& suiteAndTest) const {
    std::string self = SelfPath();
    std::string copy = Path("bin/" + FileNameOf(self));
    Put(self, "bin/" + FileNameOf(self));
    Put(StagedFile("bin/" + HostcoreFileName()), "bin/" + HostcoreFileName());
    std::string line = CommandLine(copy, "--gtest_also_run_disabled_tests --gtest_filter=DISABLED_" + suiteAndTest);
    std::error_code ignored;
    // A mark left by an earlier child in this layout would otherwise count for this one.
    fs::remove(Path("ran"), ignored);
    // Output still buffered here would appear after the child's, out of order.
    std::fflush(stdout);
    bool passed = std::system(line.c_str()) == 0;
    bool ran = fs::exists(Path("ran"), ignored);
    EXPECT_TRUE(ran) << "the child ran no test " << suiteAndTest;
    return passed && ran;
}

void Layout::MarkRan() const { std::ofstream(Path("ran")) << "ran\n"; }

Library::Library(const std::string& path) : handle_(plat::LoadLibraryFromPath(path.c_str())) {}

// The local Library goes at the end of the constructor, but the pointers stay usable because it
// never unloads. Check bound() before calling through them.
ScriptedEngine::ScriptedEngine(const std::string& path) {
    Library library(path);
    reset = library.Get<scripted::ResetFn>("scriptedReset");
    setScript = library.Get<scripted::SetScriptFn>("scriptedSetScript");
    callLog = library.Get<scripted::CallLogFn>("scriptedCallLog");
    liveObjects = library.Get<scripted::LiveObjectsFn>("scriptedLiveObjects");
    note = library.Get<scripted::NoteFn>("scriptedNote");
}

bool ScriptedEngine::bound() const {
    return reset != nullptr && setScript != nullptr && callLog != nullptr && liveObjects != nullptr && note != nullptr;
}

// Asks for the count first, then fills a buffer of that size. If the second count is larger
// because the log grew in between, min keeps resize from adding blank records.
std::vector<scripted::Call> ScriptedEngine::Calls() const {
    std::vector<scripted::Call> calls(callLog(nullptr, 0));
    uint32_t count = callLog(calls.data(), static_cast<uint32_t>(calls.size()));
    calls.resize(std::min<size_t>(count, calls.size()));
    return calls;
}

std::vector<scripted::Call> ScriptedEngine::CallsTo(std::initializer_list<uint32_t> slots) const {
    std::vector<scripted::Call> picked;
    for (const scripted::Call& call : Calls())
        if (std::find(slots.begin(), slots.end(), call.slot) != slots.end()) picked.push_back(call);
    return picked;
}

// These are the slots from 0 to 14 without 1, 3, 5, 6 and 14; one that the bridge starts to use
// must leave the list.
size_t ScriptedEngine::UnusedSlotCalls() const { return CallsTo({0, 2, 4, 7, 8, 9, 10, 11, 12, 13}).size(); }

std::vector<unsigned char> ModuleBytes(size_t size) {
    std::vector<unsigned char> bytes(size);
    // i * 13 alone would repeat every 256 bytes; i / 251 shifts later blocks, so byte 0 is 0 but
    // byte 256 is 1 (3328 + 1, modulo 256).
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 13 + i / 251);
    return bytes;
}

}  // namespace testsupport
