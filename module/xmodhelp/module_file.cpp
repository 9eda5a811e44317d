#include "module_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace {

// The position saturates far beyond anything reachable, so that no sequence
// of relative seeks can overflow it.
constexpr int64_t kPositionBound = int64_t{1} << 62;

}  // namespace

void ModuleFile::SetPosition(int64_t position) { position_ = std::clamp(position, -kPositionBound, kPositionBound); }

// A seek to where the file stands already keeps the step that led there.
void ModuleFile::SeekFromStart(int64_t offset) {
    if (offset != position_) step_.pending = false;
    SetPosition(offset);
}

void ModuleFile::SeekRelative(int32_t distance) {
    SetPosition(position_ + distance);
    step_.pending = false;
}

void ModuleFile::StepOver(int32_t distance, int64_t ahead) {
    const int64_t from = step_.pending ? step_.from : position_;
    SetPosition(position_ + distance);
    step_ = {from, position_, ahead, true};
}

size_t ModuleFile::Read(void* buffer, size_t n) {
    auto* out = static_cast<uint8_t*>(buffer);
    size_t got = 0;
    if (position_ >= 0 && position_ < kReachableBytes) {
        const size_t reachable = std::min(n, static_cast<size_t>(kReachableBytes - position_));
        const size_t allowed = reachable == 0 ? 0 : budget_.Allow(position_, reachable);
        if (allowed < reachable) counters_.budgetEnded = true;
        counters_.budgetSpent = budget_.Spent();
        if (allowed != 0) got = ReadAt(position_, out, allowed);
    }
    step_.pending = false;
    if (got < n) std::memset(out + got, 0, n - got);
    position_ += static_cast<int64_t>(got);
    ++counters_.reads;
    counters_.bytesAsked += n;
    counters_.bytesDelivered += got;
    return got;
}

size_t ReadBudget::AllowAcrossBlocks(int64_t offset, size_t n) {
    const int64_t last = (offset + static_cast<int64_t>(n) - 1) / kBlock;
    for (int64_t block = offset / kBlock; block <= last; ++block) {
        if (block == 0 || block == recent_[0]) continue;
        if (spent_ == limit_ && !Recent(block))
            return static_cast<size_t>(std::max(block * kBlock - offset, int64_t{0}));
        if (!Touch(block)) ++spent_;
    }
    return n;
}

bool ReadBudget::Recent(int64_t block) const {
    return std::find(recent_.begin(), recent_.end(), block) != recent_.end();
}

bool ReadBudget::Touch(int64_t block) {
    static_assert(kRecentBlocks == 3, "the three most recent blocks, kept by hand");
    if (block == recent_[1]) {
        std::swap(recent_[0], recent_[1]);
        return true;
    }
    const bool wasRecent = block == recent_[2];
    recent_[2] = recent_[1];
    recent_[1] = recent_[0];
    recent_[0] = block;
    return wasRecent;
}

size_t ModuleFile::ReadFrom(int64_t offset, void* buffer, size_t n) {
    SeekFromStart(offset);
    return Read(buffer, n);
}

MemoryImage::MemoryImage(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)), delivered_(bytes_.size(), false) {}

MemoryImage::MemoryImage(const void* data, size_t size)
    : MemoryImage(std::vector<uint8_t>(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size)) {}

size_t MemoryImage::ReadAt(int64_t offset, uint8_t* out, size_t n) {
    if (static_cast<uint64_t>(offset) >= bytes_.size()) return 0;
    size_t start = static_cast<size_t>(offset);
    size_t got = std::min(n, bytes_.size() - start);
    std::memcpy(out, bytes_.data() + start, got);
    std::fill(delivered_.begin() + static_cast<ptrdiff_t>(start),
              delivered_.begin() + static_cast<ptrdiff_t>(start + got), true);
    return got;
}

size_t MemoryImage::DeliveredIn(size_t begin, size_t end) const {
    end = std::min(end, delivered_.size());
    if (begin >= end) return 0;
    return static_cast<size_t>(std::count(delivered_.begin() + static_cast<ptrdiff_t>(begin),
                                          delivered_.begin() + static_cast<ptrdiff_t>(end), true));
}

std::vector<std::pair<size_t, size_t>> MemoryImage::DeliveredRuns() const {
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t i = 0; i < delivered_.size(); ++i) {
        if (!delivered_[i]) continue;
        if (runs.empty() || runs.back().second != i) runs.emplace_back(i, i);
        runs.back().second = i + 1;
    }
    return runs;
}

PlatformFile::PlatformFile(const char* path) : handle_(plat::OpenForReading(path)) {}

// A large read goes to the platform unless a window holds all of it (an IT
// song message inside the first block).
size_t PlatformFile::ReadAt(int64_t offset, uint8_t* out, size_t n) {
    Window* window = n > kSmallRead ? WindowHolding(offset, n) : WindowServing(offset, n);
    if (window == nullptr && n > kSmallRead) return ReadFromPlatform(offset, out, n);
    if (window == nullptr) window = &FillWindow(offset, n);
    window->lastUse = ++uses_;
    int64_t available = window->start + static_cast<int64_t>(window->length) - offset;
    if (available <= 0) return 0;
    size_t got = std::min(n, static_cast<size_t>(available));
    std::memcpy(out, window->Bytes() + (offset - window->start), got);
    return got;
}

bool PlatformFile::Window::Holds(int64_t offset, size_t n) const {
    return valid && offset >= start && offset + static_cast<int64_t>(n) <= start + static_cast<int64_t>(length);
}

bool PlatformFile::Window::EndsFileFor(int64_t offset) const { return valid && endsFile && offset >= start; }

// A window that holds the whole read comes first: a fill that a failed
// platform call cut short must not hide bytes that another window holds.
PlatformFile::Window* PlatformFile::WindowHolding(int64_t offset, size_t n) {
    for (Window& window : windows_)
        if (window.Holds(offset, n)) return &window;
    return nullptr;
}

PlatformFile::Window* PlatformFile::WindowServing(int64_t offset, size_t n) {
    if (Window* window = WindowHolding(offset, n)) return window;
    for (Window& window : windows_)
        if (window.EndsFileFor(offset)) return &window;
    return nullptr;
}

// The least recently used window goes first, but the one holding the
// file's first block stays while any other can go: the title is read from
// it after the summary's walk.
uint64_t PlatformFile::EvictionOrder(const Window& window) {
    const bool header = window.valid && window.start == 0;
    return header ? UINT64_MAX : window.lastUse;
}

// On a cold file, one block.  A walk going forward grows the
// window fourfold: the miss lies past the last fill's start and less than
// kReadThrough (or the last window's size, if that is less) past its end.
// Any other miss starts again at one block, at the sector of the read.  Where the platform's position is still at the
// last fill's end (after a plain read), the window goes on from there, the gap read along: one read and no seek on
// Windows.
//
// At the end of a step over more than kReadAlong unused bytes, the window
// starts afresh at the read, one block, whatever the walk did before.  A
// shorter step is a walk going forward however far past the last window it
// lands, and where the walk said how far it goes on from there, the window
// covers at least that.
PlatformFile::FillPlan PlatformFile::PlanFill(int64_t offset, size_t n) const {
    if (fileIsCold_) return {WindowStart(offset, n, kBlockSize, kBlockSize), kBlockSize};
    const Step& step = PendingStep();
    const bool stepEnd = step.pending && step.to == offset;
    const bool longStep = stepEnd && offset - step.from > kReadAlong;
    if (kWindowFollowsTheWalk && stepEnd && step.ahead >= 0) return PlanAlongTheWalk(offset, n, step.ahead, longStep);
    const int64_t reach = static_cast<int64_t>(std::min(lastFill_.size, kReadThrough));
    const bool near = offset < lastFill_.end + reach || stepEnd;  // a short step is read along
    const bool forward = !longStep && lastFill_.size != 0 && offset >= lastFill_.start && near;
    const bool goOn = forward && platformPosition_ == lastFill_.end && offset >= lastFill_.end;
    const int64_t from = goOn ? lastFill_.end : offset - offset % static_cast<int64_t>(kSectorSize);
    size_t size = forward ? std::min(kGrowth * lastFill_.size, kLargestWindow) : kBlockSize;
    // Reached only where the window does not follow the walk (Windows): the
    // way ahead makes the window larger, never smaller.
    if (stepEnd && !longStep && step.ahead >= 0)
        size = std::max(size, SizeCovering(offset + static_cast<int64_t>(n) + step.ahead - from));
    const int64_t needed = offset + static_cast<int64_t>(n) - from;
    if (goOn && needed <= static_cast<int64_t>(kLargestWindow))
        return {lastFill_.end, std::max(size, SizeCovering(needed))};
    return {WindowStart(offset, n, size, kSectorSize), size};
}

// From the read on, over the way ahead the walk told: at least the read and
// kStepWindow, at most kLargestWindow.  After a long step the way ahead is
// not taken beyond kStepWindow: the walk's guess counts steps like the one
// just taken (the XM patterns left, at the mean step), and those are not
// read along either.
PlatformFile::FillPlan PlatformFile::PlanAlongTheWalk(int64_t offset, size_t n, int64_t ahead, bool longStep) {
    const int64_t way = longStep ? std::min(ahead, static_cast<int64_t>(kStepWindow)) : ahead;
    const int64_t wanted = std::max({static_cast<int64_t>(n), way, static_cast<int64_t>(kStepWindow)});
    return {offset, static_cast<size_t>(std::min(wanted, static_cast<int64_t>(kLargestWindow)))};
}

// Whole blocks, at least one and at most kLargestWindow.
size_t PlatformFile::SizeCovering(int64_t bytes) {
    const int64_t block = static_cast<int64_t>(kBlockSize);
    const int64_t blocks = (std::max<int64_t>(bytes, 1) + block - 1) / block;
    return static_cast<size_t>(std::min<int64_t>(blocks * block, static_cast<int64_t>(kLargestWindow)));
}

// The window starts at the `align` boundary below offset, or at offset
// itself when the read would cross the window's end.
int64_t PlatformFile::WindowStart(int64_t offset, size_t n, size_t size, size_t align) {
    const int64_t aligned = offset - offset % static_cast<int64_t>(align);
    return offset + static_cast<int64_t>(n) > aligned + static_cast<int64_t>(size) ? offset : aligned;
}

// A fill first takes what the page cache holds when that covers the read.
// When it does not, the bytes are not in memory, and the fill reads the one
// block that holds them; when the platform cannot tell, it reads the window
// as planned.
PlatformFile::Window& PlatformFile::FillWindow(int64_t offset, size_t n) {
    Window& window = *std::min_element(windows_.begin(), windows_.end(), [](const Window& a, const Window& b) {
        return EvictionOrder(a) < EvictionOrder(b);
    });
    FillPlan plan = PlanFill(offset, n);
    const CacheAnswer answer =
        FillFromCache(window, plan.start, plan.size, static_cast<size_t>(offset - plan.start) + n);
    switch (answer) {
        case CacheAnswer::kFilled:
            break;
        case CacheAnswer::kNotAtHand:
            plan = {WindowStart(offset, n, kBlockSize, kBlockSize), kBlockSize};
            FillFromPlatform(window, plan.start, plan.size);
            break;
        case CacheAnswer::kCannotTell:
            FillFromPlatform(window, plan.start, plan.size);
            break;
    }
    // A cache that held only part of the window is still reading the file in
    // from the device: cold as well.
    const bool partly = answer == CacheAnswer::kFilled && window.length < Reachable(plan.start, plan.size);
    if (answer == CacheAnswer::kNotAtHand || partly) fileIsCold_ = true;
    lastFill_ = {window.start, window.start + static_cast<int64_t>(window.length), plan.size};
    return window;
}

uint8_t* PlatformFile::Window::Reserve(size_t size) {
    if (size > kBlockSize && large.get() == nullptr) large.Take();
    return Bytes();
}

// The large windows' buffers are kept for the next check: a fresh allocation
// of that size costs a mapping and its page faults every time (under Wine
// about 36 us for 128 KiB, against 20 us for the read itself), a kept one
// nothing.  Lock-free, so that checks on many threads share it: a buffer is
// taken from any full slot and given back to any empty one; beyond
// kPooledBuffers in use at once, buffers are allocated and freed as usual.
// What the pool keeps is freed when the library is unloaded.
namespace {

constexpr size_t kPooledBuffers = 16;

struct BufferPool {
    std::array<std::atomic<uint8_t*>, kPooledBuffers> slots{};
    ~BufferPool() {
        for (std::atomic<uint8_t*>& slot : slots) delete[] slot.exchange(nullptr);
    }
};
BufferPool g_bufferPool;

uint8_t* TakePooledBuffer() {
    for (std::atomic<uint8_t*>& slot : g_bufferPool.slots)
        if (slot.load(std::memory_order_relaxed) != nullptr)
            if (uint8_t* bytes = slot.exchange(nullptr, std::memory_order_acquire)) return bytes;
    return new uint8_t[PlatformFile::kLargestWindow];
}

void GiveBackPooledBuffer(uint8_t* bytes) {
    for (std::atomic<uint8_t*>& slot : g_bufferPool.slots) {
        uint8_t* empty = nullptr;
        if (slot.compare_exchange_strong(empty, bytes, std::memory_order_release, std::memory_order_relaxed)) return;
    }
    delete[] bytes;
}

}  // namespace

void PlatformFile::LargeBuffer::Take() {
    if (bytes_ == nullptr) bytes_ = TakePooledBuffer();
}

PlatformFile::LargeBuffer& PlatformFile::LargeBuffer::operator=(LargeBuffer&& other) noexcept {
    if (this != &other) {
        if (bytes_ != nullptr) GiveBackPooledBuffer(bytes_);
        bytes_ = std::exchange(other.bytes_, nullptr);
    }
    return *this;
}

PlatformFile::LargeBuffer::~LargeBuffer() {
    if (bytes_ != nullptr) GiveBackPooledBuffer(bytes_);
}

size_t PlatformFile::Reachable(int64_t start, size_t size) {
    return static_cast<size_t>(std::min(static_cast<int64_t>(size), kReachableBytes - start));
}

// What the cache gives is not the file's end, so such a window never ends
// the file.
PlatformFile::CacheAnswer PlatformFile::FillFromCache(Window& window, int64_t start, size_t size, size_t needed) {
    if (!IsOpen()) return CacheAnswer::kNotAtHand;
    if (cacheCannotTell_) return CacheAnswer::kCannotTell;
    if (fileIsCold_ || !PlatformReadsLeft()) return CacheAnswer::kNotAtHand;  // not asked again
    const size_t asked = Reachable(start, size);
    const int32_t got = plat::ReadCachedFileAt(handle_.get(), static_cast<int32_t>(start), window.Reserve(asked),
                                               static_cast<int32_t>(asked));
    if (got < 0) {
        cacheCannotTell_ = true;  // it will not tell for this file later either
        return CacheAnswer::kCannotTell;
    }
    ++counters_.platformReads;
    ++counters_.platformReadsCached;
    counters_.platformBytes += static_cast<uint64_t>(got);
    if (static_cast<size_t>(got) < needed) {
        window.valid = false;
        return CacheAnswer::kNotAtHand;
    }
    window.start = start;
    window.length = static_cast<size_t>(got);
    window.endsFile = false;
    window.valid = true;
    return CacheAnswer::kFilled;
}

void PlatformFile::FillFromPlatform(Window& window, int64_t start, size_t size) {
    const size_t asked = Reachable(start, size);
    window.start = start;
    window.length = ReadFromPlatform(start, window.Reserve(asked), asked);
    window.endsFile = window.length < asked;
    window.valid = true;
}

// One platform call per read: a positioned read, or a plain read where the
// platform's position is known to be the offset already (a file just opened
// is at 0), which spares Windows its seek.
size_t PlatformFile::ReadFromPlatform(int64_t offset, uint8_t* out, size_t n) {
    if (!IsOpen() || !PlatformReadsLeft()) return 0;
    const int32_t asked = static_cast<int32_t>(std::min<size_t>(n, INT32_MAX));
    int32_t got = 0;
    if (platformPosition_ == offset) {
        got = plat::ReadFile(handle_.get(), out, asked);
        platformPosition_ = got > 0 ? offset + got : -1;
    } else {
        got = plat::ReadFileAt(handle_.get(), static_cast<int32_t>(offset), out, asked);
        platformPosition_ = -1;
        ++counters_.platformReadsAt;
    }
    ++counters_.platformReads;
    if (got <= 0) return 0;
    counters_.platformBytes += static_cast<uint64_t>(got);
    return static_cast<size_t>(got);
}
