// The one fake platform table of the tests and fuzz targets that run the
// plug-in's forwarding and modshim's streams in their own process.
//
// While a FakePlatform lives, its calls stand in the platform table: module
// names and library loads answer as the test sets them, libraries and files
// that exist only in the test can be added, everything else goes to the
// table as it was before.  Every call is one step in a log (in order, across
// threads), any step can be made to fail, and the files, mappings, views and
// view watches handed out are counted, with every close of something not
// open noted as misuse.  Free of any test framework, so that fuzz targets use it too.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform.h"

namespace testsupport {

// One platform call.  `call` is one of "host name", "own name", "module
// handle", "load", "export", "open", "size", "mapping", "view", "watch",
// "end watch", "unmap", "close mapping", "close"; `argument` is what it was
// asked for, if anything ("into 260", a path, an export's name).  Asking a
// watch whether its view was mended is no step.
struct PlatformStep {
    std::string call;
    std::string argument;

    // call and argument, one blank between: "load /opt/player/MPP.DLL".
    std::string Text() const { return argument.empty() ? call : call + " " + argument; }
};

class FakePlatform {
public:
    // Installs the fake over plat::SystemCalls(); one at a time.
    FakePlatform();
    // Puts the table back as it was.
    ~FakePlatform();
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    // --- What the calls answer; set before the calls run.
    std::string executable;                  // ModuleFileName(null); empty: the call fails
    std::string ownName;                     // ModuleFileName(the own module); empty: fails
    bool ownHandleFound = true;              // OwnLibrary finds the own module
    std::chrono::milliseconds loadDelay{0};  // every load waits this long first
    uint32_t fileSizeSurplus = 0;            // added to every file size
    uint32_t failedSize = 0;                 // what a failed "size" step returns

    // A library that exists only in the test: loading `path` gives it, and
    // its exports are looked up in `exports` (a name not there: null).
    void AddLibrary(const std::string& path, std::map<std::string, void*> exports);
    plat::LibraryHandle LibraryAt(const std::string& path) const;
    // A file that exists only in the test: opening `path` gives it; its size,
    // mapping and view are the bytes [data, data + size), which the caller
    // keeps alive.  Like Windows, an empty file has no mapping.  Adding the
    // same path again replaces the bytes.
    void AddFile(const std::string& path, const void* data, size_t size);

    // --- Failures.  The step numbered failAt (from 1, counted since the
    // last TakeSteps) fails, and so does every step whose call or whose
    // Text() equals `failing`.  Letting go ("end watch", "unmap", "close
    // mapping", "close") cannot fail.
    int failAt = 0;
    std::string failing;

    // --- What happened.
    // Called for each step as it happens, outside the fake's lock.
    std::function<void(const PlatformStep&)> onStep;
    // The steps since the last call, and a fresh count for failAt.
    std::vector<PlatformStep> TakeSteps();
    std::vector<std::string> TakeStepTexts();
    // Files, mappings, views and watches handed out and not yet given back.
    size_t OpenFiles() const;
    size_t OpenMappings() const;
    size_t MappedViews() const;
    size_t OpenWatches() const;
    bool HoldsNothing() const {
        return OpenFiles() == 0 && OpenMappings() == 0 && MappedViews() == 0 && OpenWatches() == 0;
    }
    // The view the last "view" step handed out ({} when it failed).
    plat::View LastView() const;
    size_t LastViewLength() const { return LastView().length; }
    // Closes of what was not open, and the like.
    std::vector<std::string> Misuse() const;

    // The table calls; public for the C-style trampolines only.
    uint32_t ModuleFileName(plat::LibraryHandle module, char* buffer, uint32_t capacity);
    plat::LibraryHandle OwnLibrary();
    plat::LibraryHandle LoadLibrary(const char* path);
    void* FindExport(plat::LibraryHandle library, const char* name);
    plat::FileHandle Open(const char* path);
    uint32_t FileSize(plat::FileHandle file);
    plat::MappingHandle CreateMapping(plat::FileHandle file);
    plat::View MapView(plat::MappingHandle mapping);
    plat::ViewWatch WatchView(plat::View view, plat::FileHandle file);
    bool ViewMended(plat::ViewWatch watch);
    plat::ViewState EndWatch(plat::ViewWatch watch);
    void UnmapView(plat::View view, plat::ViewState state);
    void CloseMapping(plat::MappingHandle mapping);
    void Close(plat::FileHandle file);

private:
    struct MemoryFile {
        const void* data;
        size_t size;
    };

    // Logs the step; true when it is to fail.
    bool Step(const std::string& call, const std::string& argument = {});
    void NoteMisuse(const std::string& what);
    // Takes `handle` out of `held`; false, noted as `misuse`, when it was not there.
    template <typename Handle>
    bool GiveBack(std::set<Handle>& held, Handle handle, const char* misuse);
    const MemoryFile* MemoryFileOf(plat::FileHandle file) const;
    const MemoryFile* MemoryFileMappedBy(plat::MappingHandle mapping) const;
    bool HoldsFile(plat::FileHandle file) const;

    plat::Calls saved_;
    mutable std::mutex lock_;
    std::vector<PlatformStep> steps_;
    std::map<std::string, std::map<std::string, void*>> libraries_;  // by path
    std::deque<MemoryFile> files_;                                   // handle: kMemoryFileBase + index
    std::map<std::string, size_t> fileIndex_;                        // by path
    std::set<plat::FileHandle> openFiles_;
    std::set<plat::MappingHandle> openMappings_;
    std::map<const void*, bool> views_;  // mapped views by address: true when served from memory
    std::set<plat::ViewWatch> watches_;
    plat::View lastView_;
    std::vector<std::string> misuse_;
};

}  // namespace testsupport
