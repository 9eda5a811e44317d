/*
 * Replaces the table of platform calls for as long as a FakePlatform lives, and puts the saved
 * table back afterwards. Each replaced call goes through one global pointer to the active object,
 * so only one may exist at a time. All but viewMended are recorded as steps that a test can watch
 * or make fail; then the call is answered from registered files and libraries or passed to the
 * saved system call. Handles given out are kept in sets, so a wrong or repeated release is noted
 * as misuse. The lock covers these records and is let go before the hook or a system call runs.
 */
#include "fake_platform.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

namespace testsupport {
namespace {

// The replacement lambdas capture nothing and find their object here. Null outside its lifetime.
FakePlatform* g_active = nullptr;
int g_ownModuleAnchor;
// Only the address counts: it is a handle that no other library can have.
const plat::LibraryHandle kOwnModule = &g_ownModuleAnchor;

// Handles of the files and mappings that exist only in the test: far from
// what a system hands out, one apart per file.
constexpr plat::FileHandle kMemoryFileBase = 0x7A000000;
// The offset from the base is the file's index, the same for both kinds of handle: the third file
// is 0x7A000002, its mapping 0x7B000002.
constexpr uintptr_t kMemoryMappingBase = 0x7B000000;

// A name that does not fit is cut and left without a terminating zero, and the count returned
// equals the capacity. Ten characters into 10 bytes return 10 with no zero; into 11 they return 10
// and a zero follows.
uint32_t CopyName(const std::string& name, char* buffer, uint32_t capacity) {
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(name.size(), capacity));
    std::memcpy(buffer, name.data(), n);
    if (n < capacity) buffer[n] = '\0';
    return n;
}

// Releases are recorded like other steps but cannot be made to fail. The texts must match those
// the release methods pass to Step.
bool IsLettingGo(const std::string& call) {
    return call == "end watch" || call == "unmap" || call == "close mapping" || call == "close";
}

plat::Calls FakeCalls(const plat::Calls& base) {
    // Starting from a copy leaves any call not replaced below as the system's own.
    plat::Calls calls = base;
    calls.moduleFileName = [](plat::LibraryHandle m, char* b, uint32_t c) { return g_active->ModuleFileName(m, b, c); };
    calls.ownLibrary = [] { return g_active->OwnLibrary(); };
    calls.loadLibrary = [](const char* path) { return g_active->LoadLibrary(path); };
    calls.findExport = [](plat::LibraryHandle l, const char* name) { return g_active->FindExport(l, name); };
    calls.openForReading = [](const char* path) { return g_active->Open(path); };
    calls.fileSize = [](plat::FileHandle f) { return g_active->FileSize(f); };
    calls.createReadOnlyMapping = [](plat::FileHandle f) { return g_active->CreateMapping(f); };
    calls.mapReadOnlyView = [](plat::MappingHandle m) { return g_active->MapView(m); };
    calls.watchView = [](plat::View v, plat::FileHandle f) { return g_active->WatchView(v, f); };
    calls.viewMended = [](plat::ViewWatch w) { return g_active->ViewMended(w); };
    calls.endWatch = [](plat::ViewWatch w) { return g_active->EndWatch(w); };
    calls.unmapView = [](plat::View v, plat::ViewState state) { g_active->UnmapView(v, state); };
    calls.closeMapping = [](plat::MappingHandle m) { g_active->CloseMapping(m); };
    calls.close = [](plat::FileHandle f) { g_active->Close(f); };
    return calls;
}

}  // namespace

FakePlatform::FakePlatform() : saved_(plat::SystemCalls()) {
    g_active = this;
    // The saved copy was taken in the initializer, before this line overwrites the table.
    plat::SystemCalls() = FakeCalls(saved_);
}

FakePlatform::~FakePlatform() {
    // The table goes back first, so that no call is routed through the pointer once it is null.
    plat::SystemCalls() = saved_;
    g_active = nullptr;
}

void FakePlatform::AddLibrary(const std::string& path, std::map<std::string, void*> exports) {
    std::lock_guard<std::mutex> hold(lock_);
    // Adding a path again replaces its exports in place, so a handle already given out stays good.
    libraries_[path] = std::move(exports);
}

plat::LibraryHandle FakePlatform::LibraryAt(const std::string& path) const {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = libraries_.find(path);
    // The handle is the address of the library's export map. Entries of a std::map do not move
    // when others are added, so it identifies the library as long as the object lives.
    return found != libraries_.end() ? const_cast<void*>(static_cast<const void*>(&found->second)) : nullptr;
}

// The bytes are not copied: views point straight at them, so the caller must keep them alive.
// Adding a path again reuses its index, and with it its handles.
void FakePlatform::AddFile(const std::string& path, const void* data, size_t size) {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = fileIndex_.find(path);
    if (found != fileIndex_.end()) {
        files_[found->second] = {data, size};
        return;
    }
    fileIndex_[path] = files_.size();
    files_.push_back({data, size});
}

std::vector<PlatformStep> FakePlatform::TakeSteps() {
    std::lock_guard<std::mutex> hold(lock_);
    // Emptying the list also restarts the count that failAt is compared with.
    return std::exchange(steps_, {});
}

std::vector<std::string> FakePlatform::TakeStepTexts() {
    std::vector<std::string> texts;
    // TakeSteps locks for itself, so the lock must not be held here: a std::mutex cannot be taken
    // twice by one thread.
    for (const PlatformStep& step : TakeSteps()) texts.push_back(step.Text());
    return texts;
}

size_t FakePlatform::OpenFiles() const {
    std::lock_guard<std::mutex> hold(lock_);
    return openFiles_.size();
}

size_t FakePlatform::OpenMappings() const {
    std::lock_guard<std::mutex> hold(lock_);
    return openMappings_.size();
}

size_t FakePlatform::MappedViews() const {
    std::lock_guard<std::mutex> hold(lock_);
    return views_.size();
}

size_t FakePlatform::OpenWatches() const {
    std::lock_guard<std::mutex> hold(lock_);
    return watches_.size();
}

plat::View FakePlatform::LastView() const {
    std::lock_guard<std::mutex> hold(lock_);
    return lastView_;
}

std::vector<std::string> FakePlatform::Misuse() const {
    std::lock_guard<std::mutex> hold(lock_);
    return misuse_;
}

// Records the call and tells whether it is to fail: by position, by the call's name, or by its
// full text with the argument. Positions count from one since the steps were last taken, so failAt
// 3 fails the third.
bool FakePlatform::Step(const std::string& call, const std::string& argument) {
    PlatformStep step{call, argument};
    bool fails;
    {
        std::lock_guard<std::mutex> hold(lock_);
        steps_.push_back(step);
        fails = static_cast<int>(steps_.size()) == failAt || call == failing || step.Text() == failing;
    }
    // Called without the lock, so the hook may ask this object for its counts or steps. It also
    // sees the steps that are about to fail.
    if (onStep) onStep(step);
    return fails && !IsLettingGo(call);
}

// Takes the lock itself. Code that already holds it adds to misuse_ directly.
void FakePlatform::NoteMisuse(const std::string& what) {
    std::lock_guard<std::mutex> hold(lock_);
    misuse_.push_back(what);
}

// Goes by the handle's number alone, open or not; Close depends on this, as it asks after the
// handle has left the open set. Null means the handle is the system's.
const FakePlatform::MemoryFile* FakePlatform::MemoryFileOf(plat::FileHandle file) const {
    std::lock_guard<std::mutex> hold(lock_);
    if (file < kMemoryFileBase || file >= kMemoryFileBase + static_cast<plat::FileHandle>(files_.size()))
        return nullptr;
    return &files_[static_cast<size_t>(file - kMemoryFileBase)];
}

const FakePlatform::MemoryFile* FakePlatform::MemoryFileMappedBy(plat::MappingHandle mapping) const {
    const uintptr_t at = reinterpret_cast<uintptr_t>(mapping);
    std::lock_guard<std::mutex> hold(lock_);
    if (at < kMemoryMappingBase || at >= kMemoryMappingBase + files_.size()) return nullptr;
    return &files_[at - kMemoryMappingBase];
}

bool FakePlatform::HoldsFile(plat::FileHandle file) const {
    std::lock_guard<std::mutex> hold(lock_);
    return openFiles_.count(file) != 0;
}

uint32_t FakePlatform::ModuleFileName(plat::LibraryHandle module, char* buffer, uint32_t capacity) {
    // The capacity becomes part of the step, so that repeated tries with larger buffers can be
    // told apart.
    const std::string into = "into " + std::to_string(capacity);
    // A null module asks for the host program's name. An empty name set by the test answers 0,
    // just as a failed step does.
    if (module == nullptr)
        return Step("host name", into) || executable.empty() ? 0 : CopyName(executable, buffer, capacity);
    if (Step("own name", into)) return 0;
    if (module != kOwnModule) return saved_.moduleFileName(module, buffer, capacity);
    return ownName.empty() ? 0 : CopyName(ownName, buffer, capacity);
}

plat::LibraryHandle FakePlatform::OwnLibrary() {
    if (Step("own handle", "") || !ownHandleFound) return nullptr;
    return kOwnModule;
}

plat::LibraryHandle FakePlatform::LoadLibrary(const char* path) {
    // Sleeps before the step is recorded and without the lock, so loads on several threads can
    // overlap.
    std::this_thread::sleep_for(loadDelay);
    if (Step("load", path)) return nullptr;
    plat::LibraryHandle library = LibraryAt(path);
    // A path that was not registered is loaded by the system.
    return library != nullptr ? library : saved_.loadLibrary(path);
}

void* FakePlatform::FindExport(plat::LibraryHandle library, const char* name) {
    if (Step("export", name)) return nullptr;
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (const auto& [path, exports] : libraries_) {
            // A handle is recognised by its address. Once the library is found its answer is
            // final: a missing name gives null and the system is not asked.
            if (library != static_cast<const void*>(&exports)) continue;
            auto found = exports.find(name);
            return found != exports.end() ? found->second : nullptr;
        }
    }
    return saved_.findExport(library, name);
}

plat::FileHandle FakePlatform::Open(const char* path) {
    if (Step("open", path)) return plat::kNoFile;
    plat::FileHandle file = plat::kNoFile;
    {
        std::lock_guard<std::mutex> hold(lock_);
        auto found = fileIndex_.find(path);
        // A registered path wins over a real file. Opening it again gives the same handle, which
        // the set holds once.
        if (found != fileIndex_.end()) file = kMemoryFileBase + static_cast<plat::FileHandle>(found->second);
    }
    if (file == plat::kNoFile) file = saved_.openForReading(path);
    if (file != plat::kNoFile) {
        std::lock_guard<std::mutex> hold(lock_);
        openFiles_.insert(file);
    }
    return file;
}

uint32_t FakePlatform::FileSize(plat::FileHandle file) {
    // Misuse is only noted, and the call goes on, so a test can check the list at the end.
    if (!HoldsFile(file)) NoteMisuse("size of a file not open");
    // What a failed size call returns is chosen by the test.
    if (Step("size")) return failedSize;
    const MemoryFile* memory = MemoryFileOf(file);
    uint32_t size = memory != nullptr ? static_cast<uint32_t>(memory->size) : saved_.fileSize(file);
    // The surplus is added for real files as well, but the view keeps its true size: 100 bytes
    // with a surplus of 10 report 110 and map 100.
    return size + fileSizeSurplus;
}

plat::MappingHandle FakePlatform::CreateMapping(plat::FileHandle file) {
    if (!HoldsFile(file)) NoteMisuse("mapping of a file not open");
    if (Step("mapping")) return nullptr;
    plat::MappingHandle mapping;
    if (const MemoryFile* memory = MemoryFileOf(file)) {
        uintptr_t index = static_cast<uintptr_t>(file - kMemoryFileBase);
        // An empty file cannot be mapped, so it gets null, and null is not entered as open.
        mapping = memory->size == 0 ? nullptr : reinterpret_cast<plat::MappingHandle>(kMemoryMappingBase + index);
    } else {
        mapping = saved_.createReadOnlyMapping(file);
    }
    if (mapping != nullptr) {
        std::lock_guard<std::mutex> hold(lock_);
        openMappings_.insert(mapping);
    }
    return mapping;
}

plat::View FakePlatform::MapView(plat::MappingHandle mapping) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (openMappings_.count(mapping) == 0) misuse_.push_back("view of a mapping not open");
    }
    // A failed step returns before lastView_ is set, so the view before it remains the last.
    if (Step("view")) return {};
    const MemoryFile* memory = MemoryFileMappedBy(mapping);
    plat::View view = memory != nullptr ? plat::View{memory->data, memory->size} : saved_.mapReadOnlyView(mapping);
    std::lock_guard<std::mutex> hold(lock_);
    // Keyed by address, with true for views served from memory, which tells UnmapView later
    // whether the system has anything to unmap.
    if (view.data != nullptr) views_[view.data] = memory != nullptr;
    lastView_ = view;
    return view;
}

// Views served from memory are watched by the system too: nothing in them
// faults, so the watch only holds a slot, as a real one would.
plat::ViewWatch FakePlatform::WatchView(plat::View view, plat::FileHandle file) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (views_.count(view.data) == 0) misuse_.push_back("watch of a view not mapped");
        if (openFiles_.count(file) == 0) misuse_.push_back("watch with a file not open");
    }
    // Fails before the system is asked, so no slot is used up.
    if (Step("watch")) return plat::kNoWatch;
    plat::ViewWatch watch = saved_.watchView(view, file);
    if (watch != plat::kNoWatch) {
        std::lock_guard<std::mutex> hold(lock_);
        watches_.insert(watch);
    }
    return watch;
}

// Not recorded as a step, so asking does not shift the positions that failAt counts.
bool FakePlatform::ViewMended(plat::ViewWatch watch) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (watches_.count(watch) == 0) misuse_.push_back("question of no watch");
    }
    return saved_.viewMended(watch);
}

// Takes a handle out of its set and tells whether it was there. On false the caller must not pass
// it on, so the system never sees a handle released twice. The handle leaves the set before the
// system frees it, because the same value may be given out again at once on another thread.
template <typename Handle>
bool FakePlatform::GiveBack(std::set<Handle>& held, Handle handle, const char* misuse) {
    bool known;
    {
        std::lock_guard<std::mutex> hold(lock_);
        known = held.erase(handle) != 0;
    }
    if (!known) NoteMisuse(misuse);
    return known;
}

plat::ViewState FakePlatform::EndWatch(plat::ViewWatch watch) {
    Step("end watch");
    // An unknown watch counts as whole, without asking the system.
    return GiveBack(watches_, watch, "end of no watch") ? saved_.endWatch(watch) : plat::ViewState::kWhole;
}

void FakePlatform::UnmapView(plat::View view, plat::ViewState state) {
    Step("unmap");
    bool known = false, fromMemory = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        auto found = views_.find(view.data);
        if (found != views_.end()) {
            known = true;
            fromMemory = found->second;
            // Forgotten before the system unmaps it, as the address may be reused at once for
            // another view.
            views_.erase(found);
        }
    }
    if (!known) NoteMisuse("unmap of no view");
    if (known && !fromMemory) saved_.unmapView(view, state);
}

void FakePlatform::CloseMapping(plat::MappingHandle mapping) {
    Step("close mapping");
    // GiveBack comes first so that a memory mapping leaves the set too; only the system's own
    // mappings are then passed on.
    if (GiveBack(openMappings_, mapping, "close of no mapping") && MemoryFileMappedBy(mapping) == nullptr)
        saved_.closeMapping(mapping);
}

void FakePlatform::Close(plat::FileHandle file) {
    Step("close");
    // The same order as for mappings: struck from the open files first, then closed by the system
    // if it is not from memory.
    if (GiveBack(openFiles_, file, "close of no file") && MemoryFileOf(file) == nullptr) saved_.close(file);
}

}  // namespace testsupport
