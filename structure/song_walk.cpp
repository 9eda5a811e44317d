// The walk: one subsong at a time, each row's timing effects read from its
// cells in channel order, the row's ticks counted, then the next position
// found as the player finds it.
#include "song_walk.h"

#include <algorithm>
#include <string>

namespace structure {
namespace {

// What a cell does to the song's time and course.
enum class Timing : uint8_t {
    kNone,
    kSpeed,
    kTempo,
    kTempoSlideDown,
    kTempoSlideUp,
    kJump,
    kBreak,
    kLoopStart,
    kLoop,
    kRowDelay,
    kTickDelay,
};

struct TimingEffect {
    Timing kind = Timing::kNone;
    uint8_t value = 0;
};

constexpr uint8_t Decimal(uint8_t param) { return static_cast<uint8_t>((param >> 4) * 10 + (param & 0x0F)); }

// MOD and XM: Bxx, Dxx (rows in decimal), E6x, EEx, Fxx, as the MOD's
// tracker meant them (XM: the rules are all off).
TimingEffect ProTrackerTiming(const Cell& cell, const ModTimingRules& rules) {
    const uint8_t high = cell.param >> 4, low = cell.param & 0x0F;
    switch (cell.effect) {
        case 0x0B:
            return {Timing::kJump, cell.param};
        case 0x0D:
            if (rules.breakIsSlide) return {};
            return {Timing::kBreak, rules.breakToFirstRow ? uint8_t{0} : Decimal(cell.param)};
        case 0x0E:
            if (rules.extendedIgnored) return {};
            if (high == 0x6) return {low == 0 ? Timing::kLoopStart : Timing::kLoop, low};
            if (high == 0xE) return {Timing::kRowDelay, low};
            return {};
        case 0x0F: {
            const uint8_t param = rules.speedLowNibble ? low : cell.param;
            if (param == 0) return {};
            // A MOD's speed is at most 31 ticks: vertical-blank timing's F20 and above are 31.
            if (rules.speedOnly) return {Timing::kSpeed, std::min<uint8_t>(param, 0x1F)};
            return {param < 0x20 ? Timing::kSpeed : Timing::kTempo, param};
        }
        default:
            return {};
    }
}

constexpr uint8_t kLetterA = 1, kLetterB = 2, kLetterC = 3, kLetterS = 19, kLetterT = 20;

// S3M and IT: Axx, Bxx, Cxx (S3M in decimal, IT in hex), SBx, SEx, S6x,
// Txx (below 0x20 a slide).  sMemory is the channel's last S parameter,
// which S00 repeats.
TimingEffect ScreamTrackerTiming(const Cell& cell, Format format, uint8_t& sMemory) {
    switch (cell.effect) {
        case kLetterA:
            return cell.param == 0 ? TimingEffect{} : TimingEffect{Timing::kSpeed, cell.param};
        case kLetterB:
            return {Timing::kJump, cell.param};
        case kLetterC: {
            if (format == Format::kIt) return {Timing::kBreak, cell.param};
            const uint8_t row = Decimal(cell.param);
            return row < 64 ? TimingEffect{Timing::kBreak, row} : TimingEffect{};  // ignored past the pattern
        }
        case kLetterS: {
            const uint8_t param = cell.param != 0 ? cell.param : sMemory;
            sMemory = param;
            const uint8_t high = param >> 4, low = param & 0x0F;
            if (high == 0xB) return {low == 0 ? Timing::kLoopStart : Timing::kLoop, low};
            if (high == 0xE) return {Timing::kRowDelay, low};
            if (high == 0x6) return {Timing::kTickDelay, low};
            return {};
        }
        case kLetterT:
            if (cell.param >= 0x20) return {Timing::kTempo, cell.param};
            if ((cell.param >> 4) == 0) return {Timing::kTempoSlideDown, static_cast<uint8_t>(cell.param & 0x0F)};
            if ((cell.param >> 4) == 1) return {Timing::kTempoSlideUp, static_cast<uint8_t>(cell.param & 0x0F)};
            return {};
        default:
            return {};
    }
}

constexpr uint32_t kNone = UINT32_MAX;
constexpr uint16_t kTempoLowest = 32;
constexpr uint16_t kTempoHighest = 255;

// Tempos in 1/10000 beats per minute, as the engine keeps them.
constexpr uint32_t kTempoUnit = 10000;

uint64_t TickSamples(uint32_t exactTempo) {
    return uint64_t{kWalkSampleRate} * 5 * kTempoUnit / (2 * uint64_t{exactTempo});
}

struct LoopState {
    uint16_t start = 0;
    uint8_t count = 0;
};

class Walker {
public:
    explicit Walker(const ModuleStructure& module)
        : module_(module),
          enabled_(module.channelEnabled.begin(), module.channelEnabled.end()),
          visitedAt_(module.orders.size(), kNone),
          played_(module.patterns.size(), false) {}

    SongWalk Run() {
        SongWalk walk;
        Subsong first = Play(0);
        walk.subsongs.push_back(first);
        for (uint32_t order = 0; order < TrimmedLength() && rowsLeft_ > 0; ++order) {
            if (!IsPlayable(order) || visitedAt_[order] != kNone) continue;
            walk.subsongs.push_back(Play(static_cast<uint16_t>(order)));
        }
        walk.patternPlayed = played_;
        return walk;
    }

private:
    // Where an order leads.
    enum class OrderKind { kPlay, kSkip, kEnd, kMissing };

    OrderKind KindOf(uint32_t order) const {
        const uint16_t entry = module_.orders[order];
        const bool markers = module_.format == Format::kS3m || module_.format == Format::kIt;
        if (markers && entry == kOrderEnd) return OrderKind::kEnd;
        if (markers && entry == kOrderSkip) return OrderKind::kSkip;
        if (entry >= module_.patterns.size() || (module_.format == Format::kXm && !module_.patterns[entry].stored))
            return module_.format == Format::kXm ? OrderKind::kMissing : OrderKind::kSkip;
        return module_.patterns[entry].rows == 0 ? OrderKind::kSkip : OrderKind::kPlay;
    }

    bool IsPlayable(uint32_t order) const { return KindOf(order) == OrderKind::kPlay; }

    // The order list without its trailing entries that play nothing.
    uint32_t TrimmedLength() const {
        uint32_t length = static_cast<uint32_t>(module_.orders.size());
        while (length > 0 && !IsPlayable(length - 1)) --length;
        return length;
    }

    const Pattern& PatternOf(uint32_t order) const { return module_.patterns[module_.orders[order]]; }

    // From order on, the first order that plays, going on at the restart
    // position after the list's end, an end marker or a missing XM pattern
    // (the reason noted in wrap_); kNone when none is found.
    uint32_t Resolve(uint32_t order) {
        for (size_t steps = 0; steps <= module_.orders.size() + 1; ++steps) {
            if (order >= module_.orders.size()) {
                Wrap(SongEnd::kEndOfOrders, order);
                order = module_.restartOrder;
                continue;
            }
            switch (KindOf(order)) {
                case OrderKind::kPlay:
                    return order;
                case OrderKind::kSkip:
                    ++order;
                    break;
                case OrderKind::kEnd:
                    Wrap(SongEnd::kEndMarker, order);
                    order = module_.restartOrder;
                    break;
                case OrderKind::kMissing:
                    Wrap(SongEnd::kMissingPattern, order);
                    order = module_.restartOrder;
                    break;
            }
        }
        return kNone;
    }

    void Wrap(SongEnd reason, uint32_t order) {
        wrapped_ = true;
        wrap_ = reason;
        wrapOrder_ = static_cast<uint16_t>(std::min<uint32_t>(order, UINT16_MAX));
    }

    void Reset() {
        speed_ = module_.initialSpeed;
        tempo_ = module_.initialTempo;
        exactTempo_ = module_.exactTempo;
        loops_.assign(module_.channels, LoopState{});
        sMemory_.assign(module_.channels, 0);
        nextPatternStartRow_ = 0;
        visitOrder_.clear();
        wrapped_ = false;
    }

    // The order's played rows, one bit a row, made when it is first played.
    uint64_t* VisitedRows(uint32_t order) {
        if (visitedAt_[order] == kNone) {
            visitedAt_[order] = static_cast<uint32_t>(visitedBits_.size());
            visitedBits_.resize(visitedBits_.size() + (PatternOf(order).rows + 63u) / 64u, 0);
        }
        return visitedBits_.data() + visitedAt_[order];
    }

    // The first row in [first, end) of the order that was played, or end.
    uint32_t FirstVisited(uint32_t order, uint32_t first, uint32_t end) {
        const uint64_t* bits = VisitedRows(order);
        for (uint32_t row = first; row < end;) {
            const uint64_t word = bits[row / 64] >> (row % 64);
            if (word != 0) return std::min<uint32_t>(end, row + static_cast<uint32_t>(__builtin_ctzll(word)));
            row = (row / 64 + 1) * 64;
        }
        return end;
    }

    // Calls change(word, mask) for the words of the bits [first, end), each
    // mask the bits of the range in that word: a run of rows a word at a time.
    template <typename Change>
    static void ForRowBits(uint64_t* bits, uint32_t first, uint32_t end, Change change) {
        while (first < end) {
            const uint32_t bit = first % 64, count = std::min<uint32_t>(64 - bit, end - first);
            const uint64_t ones = count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
            change(bits[first / 64], ones << bit);
            first += count;
        }
    }

    // Marks rows [first, end) of the order played, in the order played.
    void MarkVisited(uint32_t order, uint32_t first, uint32_t end) {
        ForRowBits(VisitedRows(order), first, end, [](uint64_t& word, uint64_t mask) { word |= mask; });
        if (!visitOrder_.empty() && visitOrder_.back().end == first)
            visitOrder_.back().end = end;
        else
            visitOrder_.push_back({first, end});
    }

    // A pattern loop jumps back to start: its body may be played again.
    void UnvisitLoop(uint32_t order, uint16_t start) {
        uint64_t* bits = VisitedRows(order);
        while (!visitOrder_.empty()) {
            const RowRun run = visitOrder_.back();
            visitOrder_.pop_back();
            const uint32_t from = start >= run.first && start < run.end ? start : run.first;
            ForRowBits(bits, from, run.end, [](uint64_t& word, uint64_t mask) { word &= ~mask; });
            if (from == start) break;
        }
        visitOrder_.clear();
    }

    Subsong Play(uint16_t firstOrder) {
        Reset();
        Subsong song;
        song.firstOrder = firstOrder;
        uint32_t nextOrder = firstOrder, nextRow = 0, currentOrder = kNone;
        for (;;) {
            if (rowsLeft_ == 0) {
                song.end = SongEnd::kWalkLimit;
                return song;
            }
            const uint32_t order = Resolve(nextOrder);
            if (order == kNone) return Ended(song, order, 0);
            if (order != nextOrder) nextRow = 0;
            if (order != currentOrder) visitOrder_.clear();
            currentOrder = order;
            const Pattern& pattern = PatternOf(order);
            const uint16_t row = nextRow < pattern.rows ? static_cast<uint16_t>(nextRow) : 0;
            // Rows without cells change nothing but the time: played as one run.
            const uint32_t cellsEnd = RowWithCells(pattern, row);
            const uint32_t runEnd = FirstVisited(order, row, std::max<uint32_t>(cellsEnd, row + 1u));
            if (runEnd == row) return Ended(song, order, row);
            wrapped_ = false;
            played_[module_.orders[order]] = true;
            const bool rowWithCells = cellsEnd == row;
            const uint32_t run = rowWithCells ? 1u : std::min(runEnd - row, rowsLeft_);
            MarkVisited(order, row, row + run);
            rowsLeft_ -= run;
            song.rows += run;
            if (rowWithCells) {
                PlayRow(pattern, order, row, nextOrder, nextRow, song);
                continue;
            }
            song.samples += run * RowSamples(1, 0, 0);
            GoOnFrom(pattern, order, row + run, nextOrder, nextRow);
        }
    }

    // The walk goes on at `row` of the pattern at `order`, or past its end
    // at the next order.
    void GoOnFrom(const Pattern& pattern, uint32_t order, uint32_t row, uint32_t& nextOrder, uint32_t& nextRow) {
        nextOrder = order;
        nextRow = row;
        if (nextRow >= pattern.rows) {
            nextOrder = order + 1;
            nextRow = nextPatternStartRow_;
            nextPatternStartRow_ = 0;
        }
    }

    // The first row from row on that holds a cell, or the pattern's end.
    static uint32_t RowWithCells(const Pattern& pattern, uint16_t row) {
        const uint32_t next = pattern.rowStart[row];
        return next < pattern.cells.size() ? pattern.cells[next].row : pattern.rows;
    }

    Subsong& Ended(Subsong& song, uint32_t order, uint16_t row) {
        if (wrapped_) {
            song.end = wrap_;
            song.endOrder = wrapOrder_;
        } else {
            song.end = SongEnd::kLoops;
        }
        song.loopOrder = static_cast<uint16_t>(order == kNone ? module_.restartOrder : order);
        song.loopRow = row;
        return song;
    }

    // The row's effects, its time, and where the song goes next.
    void PlayRow(const Pattern& pattern, uint32_t order, uint16_t row, uint32_t& nextOrder, uint32_t& nextRow,
                 Subsong& song) {
        uint32_t rowDelay = 0, tickDelay = 0, jumpOrder = kNone, breakRow = kNone, loopRow = kNone;
        int slide = 0;
        const bool proTracker = module_.format == Format::kMod || module_.format == Format::kXm;
        for (uint32_t i = pattern.rowStart[row]; i < pattern.rowStart[row + 1u]; ++i) {
            const Cell& cell = pattern.cells[i];
            if (cell.channel >= enabled_.size() || !enabled_[cell.channel]) continue;
            const TimingEffect effect = proTracker ? ProTrackerTiming(cell, module_.modTiming)
                                                   : ScreamTrackerTiming(cell, module_.format, sMemory_[cell.channel]);
            switch (effect.kind) {
                case Timing::kNone:
                    break;
                case Timing::kSpeed:
                    speed_ = effect.value;
                    break;
                case Timing::kTempo:
                    tempo_ = effect.value;
                    exactTempo_ = 0;
                    break;
                case Timing::kTempoSlideDown:
                    slide = -effect.value;
                    break;
                case Timing::kTempoSlideUp:
                    slide = effect.value;
                    break;
                case Timing::kJump:
                    jumpOrder = effect.value;
                    // ProTracker and FastTracker II: a jump after a break on
                    // the row starts the new pattern at its first row.
                    if (proTracker && breakRow != kNone) breakRow = 0;
                    break;
                case Timing::kBreak:
                    breakRow = effect.value;
                    break;
                case Timing::kLoopStart:
                case Timing::kLoop: {
                    const uint32_t target = PatternLoop(cell.channel, row, effect.value);
                    if (target != kNone) loopRow = target;
                    break;
                }
                case Timing::kRowDelay:
                    // ScreamTracker and Impulse Tracker take the first on the row.
                    if (proTracker || rowDelay == 0) rowDelay = effect.value + 1u;
                    break;
                case Timing::kTickDelay:
                    tickDelay += effect.value;
                    break;
            }
        }
        song.samples += RowSamples(std::max<uint32_t>(rowDelay, 1), tickDelay, slide);

        GoOnFrom(pattern, order, row + 1u, nextOrder, nextRow);
        if (loopRow != kNone) {
            nextOrder = order;
            nextRow = loopRow;
            UnvisitLoop(order, static_cast<uint16_t>(loopRow));
        }
        // A running loop holds off a break or jump, except in FastTracker II
        // and, for a jump, in Impulse Tracker.
        const bool navigate =
            loopRow == kNone || module_.format == Format::kXm || (module_.format == Format::kIt && jumpOrder != kNone);
        if ((jumpOrder != kNone || breakRow != kNone) && navigate) {
            nextOrder = jumpOrder != kNone ? jumpOrder : order + 1;
            nextRow = breakRow != kNone ? breakRow : 0;
            nextPatternStartRow_ = 0;
        }
    }

    // The samples of a row of (speed + tickDelay) ticks, repeated rowDelay
    // times; a tempo slide changes the tempo on every tick but the first of
    // each repeat.
    uint64_t RowSamples(uint32_t rowDelay, uint32_t tickDelay, int slide) {
        const uint32_t ticks = speed_ + tickDelay;
        if (slide == 0) {
            const uint32_t exact = exactTempo_ != 0 ? exactTempo_ : uint32_t{tempo_} * kTempoUnit;
            if (exact != tickTempo_) tickTempo_ = exact, tickSamples_ = TickSamples(exact);
            return uint64_t{ticks} * rowDelay * tickSamples_;
        }
        exactTempo_ = 0;
        uint64_t samples = 0;
        for (uint32_t repeat = 0; repeat < rowDelay; ++repeat) {
            for (uint32_t tick = 0; tick < ticks; ++tick) {
                if (tick > 0)
                    tempo_ = static_cast<uint16_t>(
                        std::clamp<int>(int{tempo_} + slide, kTempoLowest, std::max<int>(kTempoHighest, tempo_)));
                samples += TickSamples(uint32_t{tempo_} * kTempoUnit);
            }
        }
        return samples;
    }

    // E6x / SBx on channel: x = 0 marks the loop's start; otherwise the
    // first time sets the count, and each pass jumps back until it runs out.
    // ScreamTracker keeps one loop for all channels.  The row to jump to, or
    // kNone.
    uint32_t PatternLoop(uint8_t channel, uint16_t row, uint8_t count) {
        LoopState& loop = module_.format == Format::kS3m ? loops_[0] : loops_[channel];
        if (count == 0) {
            loop.start = row;
            return kNone;
        }
        if (loop.count > 0) {
            if (--loop.count == 0) {
                // Impulse Tracker and ScreamTracker: the next loop without its
                // own start begins after this one.
                if (module_.format == Format::kIt || module_.format == Format::kS3m) loop.start = row + 1u;
                return kNone;
            }
        } else {
            loop.count = count;
        }
        // FastTracker II starts the next pattern on the loop's start row.
        if (module_.format == Format::kXm) nextPatternStartRow_ = loop.start;
        return loop.start;
    }

    const ModuleStructure& module_;
    std::vector<uint8_t> enabled_;  // by channel, as plain bytes: read on every cell
    struct RowRun {
        uint32_t first;
        uint32_t end;
    };
    std::vector<uint32_t> visitedAt_;    // by order: where its rows' bits start in visitedBits_, kNone
    std::vector<uint64_t> visitedBits_;  // played rows, one bit a row
    std::vector<RowRun> visitOrder_;     // rows of the current order in the order played, as runs
    std::vector<bool> played_;
    std::vector<LoopState> loops_;
    std::vector<uint8_t> sMemory_;
    uint32_t rowsLeft_ = kWalkRowLimit;
    uint16_t speed_ = 6;
    uint16_t tempo_ = 125;
    uint32_t exactTempo_ = 0;  // the tempo in 1/10000 where it is no whole number
    uint32_t tickTempo_ = 0;   // the exact tempo tickSamples_ is for
    uint64_t tickSamples_ = 0;
    uint32_t nextPatternStartRow_ = 0;
    bool wrapped_ = false;
    SongEnd wrap_ = SongEnd::kEndOfOrders;
    uint16_t wrapOrder_ = 0;
};

}  // namespace

SongWalk WalkSong(const ModuleStructure& module) {
    if (module.orders.empty()) return SongWalk{{Subsong{}}, std::vector<bool>(module.patterns.size(), false)};
    return Walker(module).Run();
}

std::string SongEndText(const Subsong& subsong) {
    switch (subsong.end) {
        case SongEnd::kLoops:
            return "loops to order " + std::to_string(subsong.loopOrder) + ", row " + std::to_string(subsong.loopRow);
        case SongEnd::kEndMarker:
            return "end marker at order " + std::to_string(subsong.endOrder);
        case SongEnd::kMissingPattern:
            return "missing pattern at order " + std::to_string(subsong.endOrder);
        case SongEnd::kEndOfOrders:
            return "end of the order list";
        case SongEnd::kWalkLimit:
            return "too long to follow";
    }
    return "";
}

}  // namespace structure
