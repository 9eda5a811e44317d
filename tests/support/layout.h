// Private installations for the playback, stress and fault tests.  modshim
// is found only two folders above the host executable and MPP.DLL only
// beside modshim, and a process keeps every library it loaded, so each case
// that needs its own files or a fresh cache runs in a copy of the test
// program inside a layout of its own:
//
//   <stage>/tests/playback_layouts/<name>/bin/<this program>
//                                         /plugins/module.dec
//                                         /plugins/moddll/{modshim.dll, MPP.DLL}
//                                         /spare/   files a case puts in place later
//                                         /files/   module files
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform.h"
#include "plugin_abi.h"
#include "scripted_engine.h"

namespace testsupport {

// `relative` written with '/', in the platform's syntax.
std::string NativePath(const std::string& relative);

// A file of the stage this program was built into, by its path below
// <stage> ("plugins/moddll/modshim.dll").
std::string StagedFile(const std::string& relative);

// Hostcore's file name on this platform.
std::string HostcoreFileName();

class Layout {
public:
    // Made afresh: an earlier run's folder of the same name is removed.
    static Layout Fresh(const std::string& name);
    // The layout that holds the running program (in a child run).
    static Layout Current();

    // <root>/<relative>.
    std::string Path(const std::string& relative) const;
    // Copies `from` to <root>/<relative>, replacing what is there.
    void Put(const std::string& from, const std::string& relative) const;
    // The staged module.dec and modshim.dll, and the scripted engine as
    // MPP.DLL beside modshim: a whole installation over the scripted engine.
    void PutScriptedInstallation() const;
    // Writes a module file <root>/files/<name>; returns its path.
    std::string WriteFile(const std::string& name, const std::vector<unsigned char>& bytes) const;
    // Copies this program into <root>/bin and runs there the one test
    // DISABLED_<suite>.<test> of it; true when it ran (MarkRan) and passed.
    bool RunInFreshProcess(const std::string& suiteAndTest) const;
    // Called by the test in the child: a filter that matched nothing would
    // pass without it.
    void MarkRan() const;

private:
    explicit Layout(std::string root) : root_(std::move(root)) {}
    std::string root_;
};

// The fixture of a DISABLED_ test that RunInFreshProcess runs in a child:
// the layout it runs in, marked as ran when the test ends.
class InFreshProcessTest : public ::testing::Test {
protected:
    void TearDown() override { layout_.MarkRan(); }
    Layout layout_ = Layout::Current();
};

// A library loaded by full path, never unloaded, and its exports.
class Library {
public:
    explicit Library(const std::string& path);
    bool loaded() const { return handle_ != nullptr; }
    template <typename Fn>
    Fn Get(const char* name) const {
        return reinterpret_cast<Fn>(plat::FindExport(handle_, name));
    }
    TEntryPoint Entry(const char* name) const { return Get<TEntryPoint>(name); }

private:
    plat::LibraryHandle handle_;
};

// The four decoder entry points of module.dec or of modshim.dll.
struct Decoder {
    explicit Decoder(const Library& library)
        : open(library.Entry("decOpen")),
          read(library.Entry("decRead")),
          seek(library.Entry("decSeek")),
          close(library.Entry("decClose")) {}
    bool complete() const { return open != nullptr && read != nullptr && seek != nullptr && close != nullptr; }
    TEntryPoint open, read, seek, close;
};

// The scripted engine's test functions, from the MPP.DLL at `path` (the
// same library the bridge loaded from there).
struct ScriptedEngine {
    explicit ScriptedEngine(const std::string& path);
    bool bound() const;
    std::vector<scripted::Call> Calls() const;
    // The calls of these slots, in order (kFactoryCall, 1, 3, 5, 6, 14).
    std::vector<scripted::Call> CallsTo(std::initializer_list<uint32_t> slots) const;
    // Calls to slots the bridge never uses.
    size_t UnusedSlotCalls() const;

    scripted::ResetFn reset;
    scripted::SetScriptFn setScript;
    scripted::CallLogFn callLog;
    scripted::LiveObjectsFn liveObjects;
    scripted::NoteFn note;
};

// A module file for the scripted engine: `size` bytes of a fixed pattern.
std::vector<unsigned char> ModuleBytes(size_t size);

}  // namespace testsupport
