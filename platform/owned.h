// The one way to hold a resource: a small move-only owner that lets go of it
// exactly once, when the owner goes or hands it over.  Owners declared in the
// order their resources are taken are let go in reverse order on every path,
// so "closed on every path" holds by construction.
//
// A resource kind is a traits type: its Value, the None() value that owns
// nothing, Valid(v), and LetGo(v).  The platform's own kinds are below;
// other kinds (an engine object, a block of the host allocator) write their
// traits where they are used.
#pragma once

#include <utility>

#include "platform.h"

namespace plat {

template <typename Traits>
class Owned {
public:
    using Value = typename Traits::Value;

    Owned() : value_(Traits::None()) {}
    explicit Owned(Value value) : value_(value) {}
    Owned(Owned&& other) noexcept : value_(other.Give()) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) {
            Reset();
            value_ = other.Give();
        }
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { Reset(); }

    explicit operator bool() const { return Traits::Valid(value_); }
    const Value& get() const { return value_; }
    // Hands the resource over; this no longer lets it go.
    Value Give() { return std::exchange(value_, Traits::None()); }
    // Lets go of the resource now, if there is one.
    void Reset() {
        if (Traits::Valid(value_)) Traits::LetGo(Give());
    }

private:
    Value value_;
};

struct FileTraits {
    using Value = FileHandle;
    static Value None() { return kNoFile; }
    static bool Valid(Value v) { return v != kNoFile; }
    static void LetGo(Value v) { CloseFile(v); }
};

struct MappingTraits {
    using Value = MappingHandle;
    static Value None() { return nullptr; }
    static bool Valid(Value v) { return v != nullptr; }
    static void LetGo(Value v) { CloseMapping(v); }
};

struct ViewTraits {
    using Value = View;
    static Value None() { return {}; }
    static bool Valid(const Value& v) { return v.data != nullptr; }
    static void LetGo(const Value& v) { UnmapView(v, ViewState::kWhole); }
};

using OwnedFile = Owned<FileTraits>;
using OwnedMapping = Owned<MappingTraits>;
using OwnedView = Owned<ViewTraits>;

// A view and its watch under one owner: when it goes, it ends the watch
// first and then lets the view go as the watch left it (a mended view's
// memory released, a lost one's address left alone).  A view that could not
// be watched is let go all the same.
class WatchedView {
public:
    WatchedView(OwnedView view, FileHandle file) : view_(view.Give()), watch_(WatchView(view_, file)) {}
    WatchedView(WatchedView&& other) noexcept
        : view_(std::exchange(other.view_, View{})), watch_(std::exchange(other.watch_, kNoWatch)) {}
    WatchedView& operator=(WatchedView&&) = delete;
    WatchedView(const WatchedView&) = delete;
    WatchedView& operator=(const WatchedView&) = delete;
    ~WatchedView() {
        const ViewState state = watch_ != kNoWatch ? EndWatch(watch_) : ViewState::kWhole;
        if (view_.data != nullptr) UnmapView(view_, state);
    }

    bool watching() const { return watch_ != kNoWatch; }
    const View& view() const { return view_; }
    // True once a fault inside the view was met: it no longer holds the file.
    bool mended() const { return watching() && ViewMended(watch_); }

private:
    View view_;
    ViewWatch watch_;
};

}  // namespace plat
