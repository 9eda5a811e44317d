// One check per code, each over the plain data of the structure and walk.
#include "lint.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

namespace structure {

namespace {

// Turns the plain facts about a module and its walk into findings that carry a code, a place and a
// sentence. LintModule builds a Linter and calls Run, which makes each check in turn and then
// sorts what they added. CodeIndex picks the row of kLintCodes that a finding points to, so the
// enum and the table must stay in the same order. Notes has to run before Unused, because it
// gathers the instruments and samples that Unused then looks for.
enum CodeIndex : size_t {
    kPatternTruncated,
    kSampleTruncated,
    kPatternUnread,
    kOrderMissingPattern,
    kPatternRows,
    kPackedLength,
    kLoopPastEnd,
    kMissingInstrument,
    kSilentInstrument,
    kDisabledChannelCells,
    kWalkLimit,
    kTrailingBytes,
    kUnusedPattern,
    kUnusedSample,
    kUnusedInstrument,
    kSongNeverEnds,
    kCodeCount,
};

}  // namespace

// clang-format off
const LintCode kLintCodes[] = {
    {"pattern-truncated",      Severity::kError,   "a pattern's data runs past the end of the file"},
    {"sample-truncated",       Severity::kError,   "a sample's data runs past the end of the file (a truncated tail)"},
    {"pattern-unread",         Severity::kWarning, "a pattern lies beyond the most pattern data a file is read for"},
    {"order-missing-pattern",  Severity::kWarning, "an order names a pattern the file does not store"},
    {"pattern-rows",           Severity::kWarning, "a pattern has no rows, or more than the format allows"},
    {"packed-length",          Severity::kWarning, "a pattern's packed length disagrees with the rows its data holds"},
    {"loop-past-end",          Severity::kWarning, "a sample's loop ends past the sample's end"},
    {"missing-instrument",     Severity::kWarning, "notes use an instrument or sample that does not exist"},
    {"silent-instrument",      Severity::kWarning, "notes use an instrument or sample that has no sample data"},
    {"disabled-channel-cells", Severity::kWarning, "cells on a disabled S3M channel, which players ignore"},
    {"walk-limit",             Severity::kWarning, "the song is too long to follow: its playing time is a lower bound"},
    {"trailing-bytes",         Severity::kInfo,    "bytes after the last sample's data"},
    {"unused-pattern",         Severity::kInfo,    "a pattern no order names"},
    {"unused-sample",          Severity::kInfo,    "a sample with data that no note plays"},
    {"unused-instrument",      Severity::kInfo,    "an instrument with samples that no note uses"},
    {"song-never-ends",        Severity::kInfo,    "the song loops back forever instead of ending"},
};
// clang-format on
const size_t kLintCodeCount = std::size(kLintCodes);
// Compares the counts only: two rows exchanged would still compile, and findings would then carry
// each other's code and severity.
static_assert(std::size(kLintCodes) == kCodeCount, "one row for each code");

// The spelling here is also what ParseSeverity accepts. The empty string is for a value outside
// the enum.
const char* SeverityName(Severity severity) {
    switch (severity) {
        case Severity::kInfo:
            return "info";
        case Severity::kWarning:
            return "warning";
        case Severity::kError:
            return "error";
    }
    return "";
}

// Matches the exact lower-case names from SeverityName. On an unknown name it returns false and
// leaves severity as it was.
bool ParseSeverity(std::string_view name, Severity& severity) {
    for (Severity s : {Severity::kInfo, Severity::kWarning, Severity::kError})
        if (name == SeverityName(s)) return severity = s, true;
    return false;
}

namespace {

std::string N(int64_t value) { return std::to_string(value); }

// Only a count of 1 takes the singular: "1 byte", but "0 bytes" and "2 bytes".
std::string Plural(uint64_t count, const char* one, const char* many) {
    return N(static_cast<int64_t>(count)) + " " + (count == 1 ? one : many);
}

// Holds references to the module and the walk, so both must outlive it. It is meant for a single
// Run, which moves the findings out and leaves the sets of used numbers filled.
class Linter {
public:
    Linter(const ModuleStructure& module, const SongWalk& walk) : module_(module), walk_(walk) {}

    std::vector<Finding> Run() {
        Patterns();
        Samples();
        Orders();
        Notes();
        DisabledChannels();
        Song();
        TrailingBytes();
        Unused();
        // The code pointers all lead into one array, so comparing them gives table order, errors
        // first. The stable sort keeps findings of the same code in the order the checks found
        // them.
        std::stable_sort(findings_.begin(), findings_.end(),
                         [](const Finding& a, const Finding& b) { return a.code < b.code; });
        return std::move(findings_);
    }

private:
    void Add(CodeIndex code, const Place& place, std::string sentence) {
        findings_.push_back({&kLintCodes[code], place, std::move(sentence)});
    }

    // Pattern numbers in a Place count from 0, while samples, instruments and channels count from
    // 1.
    Place PatternPlace(size_t p, int64_t offset) const {
        Place place;
        place.pattern = static_cast<int32_t>(p);
        place.offset = offset;
        return place;
    }

    void Patterns() {
        for (size_t p = 0; p < module_.patterns.size(); ++p) {
            const Pattern& pattern = module_.patterns[p];
            const std::string name = "Pattern " + N(static_cast<int64_t>(p));
            // There is no continue here: the row count from the header is still checked, and
            // PackedLength passes over such a pattern by itself.
            if (pattern.overBudget)
                Add(kPatternUnread, PatternPlace(p, pattern.offset),
                    name + " was not read: the file's pattern data before it reached the reader's limit.");
            // Without a header there are no row or length fields to judge, so this is the only
            // truncation finding for the pattern.
            if (!pattern.stored && pattern.truncated) {
                Add(kPatternTruncated, PatternPlace(p, pattern.offset),
                    name + "'s header lies past the end of the file.");
                continue;
            }
            // Not stored and not truncated means the file simply has no data for this pattern,
            // which is no fault in itself.
            if (!pattern.stored) continue;
            if (pattern.truncated) {
                std::string missing;
                // S3M gets no count of missing bytes: its length word need not agree with what the
                // rows take, as PackedLength shows.
                if (module_.format != Format::kS3m) {
                    // With data at 1000, a packed size of 300 and a file of 1200 bytes, the data
                    // would end at 1300, so 100 bytes are missing.
                    const int64_t end = pattern.dataOffset + pattern.packedSize;
                    missing =
                        " (" + Plural(static_cast<uint64_t>(end - module_.fileSize), "byte", "bytes") + " missing)";
                }
                // The smaller of the two keeps the offset within the file when the header is the
                // last thing in it.
                Add(kPatternTruncated, PatternPlace(p, std::min(module_.fileSize, pattern.dataOffset)),
                    name + "'s data runs past the end of the file" + missing + "; its rows from there on are empty.");
            }
            Rows(p, pattern, name);
            PackedLength(p, pattern, name);
        }
    }

    // Judges the declared count, not the decoded one. An IT pattern of 300 rows is reported
    // against the limit of 200, though the reader decodes up to 1024.
    void Rows(size_t p, const Pattern& pattern, const std::string& name) {
        const uint32_t most = module_.format == Format::kXm ? 256 : module_.format == Format::kIt ? 200 : 64;
        if (pattern.declaredRows == 0) {
            Add(kPatternRows, PatternPlace(p, pattern.offset),
                name + " has no rows; it plays as " + N(pattern.rows) + " rows.");
        } else if (pattern.declaredRows > most) {
            Add(kPatternRows, PatternPlace(p, pattern.offset),
                name + " has " + N(pattern.declaredRows) + " rows, more than the " + N(most) + " the format allows.");
        }
    }

    void PackedLength(size_t p, const Pattern& pattern, const std::string& name) {
        // Data that was cut off or not read says nothing about the packed length, and both cases
        // already have a finding.
        if (pattern.truncated || pattern.overBudget) return;
        if (module_.format == Format::kS3m) {
            // The S3M length word may or may not count its own two bytes, so for rows that take
            // 500 bytes both 500 and 502 are accepted.
            if (pattern.packedSize == pattern.dataBytes || pattern.packedSize == pattern.dataBytes + 2) return;
            Add(kPackedLength, PatternPlace(p, pattern.offset),
                name + "'s length word says " + N(pattern.packedSize) + " bytes, but its 64 rows take " +
                    N(pattern.dataBytes) +
                    (pattern.dataBytes > pattern.packedSize ? "; players read its last rows from the bytes after it."
                                                            : "."));
            return;
        }
        // Tested before the leftover bytes: either the rows ran out of data, or data remains after
        // the rows, and one finding covers the pattern.
        if (pattern.dataEndsEarly) {
            Add(kPackedLength, PatternPlace(p, pattern.offset),
                name + "'s packed data (" + N(pattern.packedSize) +
                    " bytes) ends before its last row; the rest is empty.");
        } else if (pattern.dataBytes < pattern.packedSize) {
            // Points at the first byte no row uses. With a packed size of 120 and 117 bytes used,
            // that is 117 bytes into the data, and 3 are left over.
            Add(kPackedLength, PatternPlace(p, pattern.dataOffset + pattern.dataBytes),
                name + "'s packed data holds " + N(pattern.packedSize - pattern.dataBytes) +
                    " bytes after its last row.");
        }
    }

    Place SamplePlace(size_t s, int64_t offset) const {
        Place place;
        place.sample = static_cast<int32_t>(s + 1);
        place.offset = offset;
        return place;
    }

    void Samples() {
        for (size_t s = 0; s < module_.samples.size(); ++s) {
            const Sample& sample = module_.samples[s];
            if (!sample.hasData) continue;
            const std::string name = "Sample " + N(static_cast<int64_t>(s + 1));
            if (sample.availableBytes < sample.storedBytes) {
                // Points at the first missing byte: with 3500 of 4000 bytes available, the offset
                // is 3500 past the start of the data and 500 are missing.
                Add(kSampleTruncated, SamplePlace(s, sample.dataOffset + static_cast<int64_t>(sample.availableBytes)),
                    name +
                        "'s data is cut short: " + N(static_cast<int64_t>(sample.storedBytes - sample.availableBytes)) +
                        " of its " + N(static_cast<int64_t>(sample.storedBytes)) + " bytes are missing.");
            }
            // The loop end is exclusive, so one equal to the frame count is fine. Compressed and
            // ADPCM samples are left out of this check.
            if (sample.hasLoop && sample.loopEnd > sample.frames && !sample.compressed && !sample.adpcm) {
                Add(kLoopPastEnd, SamplePlace(s, sample.headerOffset),
                    name + "'s loop ends at frame " + N(sample.loopEnd) + ", past the sample's end at frame " +
                        N(sample.frames) + ".");
            }
        }
    }

    // Outside XM any number below the pattern count will do, even without stored data: an IT
    // pattern with pointer 0, for one, plays as an empty pattern. XM also needs the pattern to be
    // stored.
    bool PatternStored(uint16_t entry) const {
        return entry < module_.patterns.size() && (module_.format != Format::kXm || module_.patterns[entry].stored);
    }

    void Orders() {
        // Only S3M and IT give the skip and end values a meaning in the order list; in other
        // formats they are judged as ordinary pattern numbers.
        const bool markers = module_.format == Format::kS3m || module_.format == Format::kIt;
        for (size_t o = 0; o < module_.orders.size(); ++o) {
            const uint16_t entry = module_.orders[o];
            if ((markers && (entry == kOrderSkip || entry == kOrderEnd)) || PatternStored(entry)) continue;
            Place place;
            place.order = static_cast<int32_t>(o);
            place.pattern = entry;
            // Order entries are taken as one byte each, so the position in the list is also the
            // distance from its start.
            place.offset = module_.ordersOffset + static_cast<int64_t>(o);
            Add(kOrderMissingPattern, place,
                "Order " + N(static_cast<int64_t>(o)) + " names pattern " + N(entry) +
                    ", which the file does not store; " +
                    (module_.format == Format::kXm ? "the song ends there." : "players skip it."));
        }
    }

    // The sample a note plays, 1-based; 0 none.  Sets exists to whether the
    // instrument (or sample) the cell names is in the file.
    uint32_t SampleOfNote(const Cell& cell, bool& exists) const {
        // Without instruments, the cell's instrument column names a sample directly.
        if (!module_.usesInstruments) {
            exists = cell.instrument <= module_.samples.size();
            return exists ? cell.instrument : 0;
        }
        exists = cell.instrument <= module_.instruments.size();
        if (!exists) return 0;
        // Both indexes subtract 1, so the caller must pass an instrument above 0 and a note from 1
        // to 120; Notes filters out the others first.
        const uint16_t sample = module_.instruments[cell.instrument - 1].sampleOfNote[cell.note - 1];
        // A sample number beyond the list gives 0 while exists stays true, so the note is reported
        // as silent and not as using a missing instrument.
        return sample <= module_.samples.size() ? sample : 0;
    }

    // An AdLib sample is not silent, although it has no sample data. Sample 0 must be caught
    // first, as it has no entry in the list.
    bool Silent(uint32_t sample) const {
        if (sample == 0) return true;
        const Sample& s = module_.samples[sample - 1];
        return !s.hasData && !s.adlib;
    }

    // Per instrument, the first note and how many: one finding each, not
    // one per note.
    struct NoteUse {
        int32_t pattern;
        uint16_t row;
        uint8_t channel;
        uint32_t count;
        // A set, so several notes in one pattern count that pattern once.
        std::set<size_t> patterns;
    };

    // Goes through all stored patterns by number, whether or not the song plays them. It fills
    // used_ and usedSamples_ for Unused and gathers the failing notes by instrument, to report
    // them together at the end.
    void Notes() {
        // Ordered maps, so the findings of one code come out by instrument number.
        std::map<uint8_t, NoteUse> missing, silent;
        // A note without an instrument plays the channel's last one.
        std::vector<uint8_t> last(module_.channels, 0);
        for (size_t p = 0; p < module_.patterns.size(); ++p) {
            // A copy, because the instrument is filled in below from the channel's memory and the
            // module must stay unchanged.
            for (Cell cell : module_.patterns[p].cells) {
                // Comes before the note test, since a cell with an instrument but no note still
                // sets what later notes on the channel use.
                if (cell.instrument != 0) last[cell.channel] = cell.instrument;
                // Values above 120 are cuts, offs and the like, which play no sample and would
                // index past the note table.
                if (cell.note == kNoNote || cell.note > 120) continue;
                const bool named = cell.instrument != 0;
                cell.instrument = last[cell.channel];
                // No instrument has been named on this channel so far, so there is nothing to look
                // up.
                if (cell.instrument == 0) continue;
                bool exists = true;
                const uint32_t sample = SampleOfNote(cell, exists);
                // Only a note that can sound marks its instrument and sample as used; a silent one
                // does not keep them off the unused list.
                if (exists && !Silent(sample)) {
                    usedSamples_.insert(sample);
                    used_.insert(cell.instrument);
                    continue;
                }
                // A remembered instrument depends on the order in which patterns are visited here,
                // which need not be the playing order. Such a note can therefore count as a use
                // but is never reported as faulty.
                if (!named) continue;
                auto& uses = !exists ? missing : silent;
                // An entry already there is left alone, so it keeps the place of the first note.
                // Three notes, two in pattern 2 and one in pattern 5, give a count of 3, two
                // patterns, and a first note in pattern 2.
                auto [at, fresh] =
                    uses.try_emplace(cell.instrument, NoteUse{static_cast<int32_t>(p), cell.row, cell.channel, 0, {}});
                ++at->second.count;
                at->second.patterns.insert(p);
            }
        }
        const char* what = module_.usesInstruments ? "instrument " : "sample ";
        const size_t count = module_.usesInstruments ? module_.instruments.size() : module_.samples.size();
        for (const auto& [instrument, use] : missing)
            Add(kMissingInstrument, NotePlace(use, instrument),
                NotesText(use) + what + N(instrument) + ", which does not exist (the module has " + N(count) + ").");
        for (const auto& [instrument, use] : silent)
            Add(kSilentInstrument, NotePlace(use, instrument),
                NotesText(use) + what + N(instrument) + ", which has no sample data" +
                    (module_.usesInstruments ? " for " + std::string(use.count == 1 ? "that note" : "those notes")
                                             : "") +
                    (use.count == 1 ? ": it is silent." : ": they are silent."));
    }

    // The offset of -1 stands for no file position, because cells do not record where they were
    // stored. The number goes into place.instrument or place.sample, depending on what the
    // module's cells name.
    Place NotePlace(const NoteUse& use, uint8_t instrument) const {
        Place place = PatternPlace(static_cast<size_t>(use.pattern), -1);
        place.row = use.row;
        place.channel = use.channel + 1;
        (module_.usesInstruments ? place.instrument : place.sample) = instrument;
        return place;
    }

    // Builds the start of a sentence, such as "3 notes in 2 patterns (the first in pattern 4, row
    // 16, channel 2) play ", and the caller appends the instrument. Patterns and rows are shown
    // from 0, channels from 1.
    static std::string NotesText(const NoteUse& use) {
        return Plural(use.count, "note", "notes") + " in " + Plural(use.patterns.size(), "pattern", "patterns") +
               " (the first in pattern " + N(use.pattern) + ", row " + N(use.row) + ", channel " + N(use.channel + 1) +
               ") " + (use.count == 1 ? "plays " : "play ");
    }

    // Makes one finding per disabled channel, not one per cell, so a full channel does not flood
    // the list.
    void DisabledChannels() {
        if (module_.format != Format::kS3m) return;
        std::map<uint8_t, std::pair<uint32_t, int32_t>> cells;  // channel: count, first pattern
        for (size_t p = 0; p < module_.patterns.size(); ++p)
            for (const Cell& cell : module_.patterns[p].cells)
                if (!module_.channelEnabled[cell.channel]) {
                    // The pattern is stored only when the channel is first met, so it remains the
                    // lowest-numbered pattern with cells there.
                    auto [at, fresh] = cells.try_emplace(cell.channel, 0, static_cast<int32_t>(p));
                    ++at->second.first;
                }
        for (const auto& [channel, use] : cells) {
            Place place;
            place.channel = channel + 1;
            place.pattern = use.second;
            Add(kDisabledChannelCells, place,
                "Channel " + N(channel + 1) + " is disabled: players ignore the " + Plural(use.first, "cell", "cells") +
                    " on it (the first in pattern " + N(use.second) + ").");
        }
    }

    void Song() {
        // Only the first subsong is judged, and front needs the walk to hold at least one.
        const Subsong& first = walk_.subsongs.front();
        // Times are cut to whole seconds, so 61900 ms is given as 61 s. For a lower bound that
        // rounding errs on the right side.
        if (first.end == SongEnd::kWalkLimit)
            Add(kWalkLimit, Place{},
                "The song plays more than " + N(kWalkRowLimit) + " rows; its time is at least " +
                    N(first.Milliseconds() / 1000) + " s.");
        if (first.end == SongEnd::kLoops) {
            Place place;
            place.order = first.loopOrder;
            place.row = first.loopRow;
            Add(kSongNeverEnds, place,
                "The song never ends: it goes back to order " + N(first.loopOrder) + ", row " + N(first.loopRow) +
                    ", after " + N(first.Milliseconds() / 1000) + " s.");
        }
    }

    void TrailingBytes() {
        // For S3M up to 15 extra bytes pass as padding and 16 are reported; in the other formats a
        // single byte is enough.
        const int64_t extra = module_.fileSize - module_.dataEnd;
        // S3M files are padded to whole 16-byte paragraphs.
        if (extra <= 0 || (module_.format == Format::kS3m && extra < 16)) return;
        Place place;
        place.offset = module_.dataEnd;
        Add(kTrailingBytes, place,
            "The file holds " + Plural(static_cast<uint64_t>(extra), "byte", "bytes") +
                " after the end of its last sample's data.");
    }

    void Unused() {
        // Marks patterns by order list alone, not by what the walk reached. Entries beyond the
        // pattern count, such as end markers, mark nothing.
        std::vector<bool> named(module_.patterns.size(), false);
        for (uint16_t entry : module_.orders)
            if (entry < named.size()) named[entry] = true;
        for (size_t p = 0; p < named.size(); ++p)
            if (!named[p] && module_.patterns[p].stored)
                Add(kUnusedPattern, PatternPlace(p, module_.patterns[p].offset),
                    "Pattern " + N(static_cast<int64_t>(p)) + " is stored but no order names it.");
        if (module_.usesInstruments) {
            for (size_t i = 0; i < module_.instruments.size(); ++i) {
                const Instrument& instrument = module_.instruments[i];
                // An instrument whose notes lead to no sample data is not reported, as nothing is
                // lost if no note uses it. Sample 0 means none and must be excluded before the
                // index subtracts 1.
                const bool hasSamples =
                    std::any_of(instrument.sampleOfNote.begin(), instrument.sampleOfNote.end(), [this](uint16_t s) {
                        return s != 0 && s <= module_.samples.size() && module_.samples[s - 1].hasData;
                    });
                // Cells name instruments with one byte, so 255 is the highest that can be used,
                // and i = 255 would wrap to number 0. Instruments beyond that are not reported, as
                // no cell could name them.
                if (!hasSamples || used_.count(static_cast<uint8_t>(i + 1)) || i >= 255) continue;
                Place place;
                place.instrument = static_cast<int32_t>(i + 1);
                place.offset = instrument.headerOffset;
                Add(kUnusedInstrument, place,
                    "Instrument " + N(static_cast<int64_t>(i + 1)) + " has samples, but no note uses it.");
            }
        }
        for (size_t s = 0; s < module_.samples.size(); ++s) {
            // Used samples are numbered from 1, hence s + 1. In a module with instruments, a
            // sample counts as used only if some note reaches it through an instrument's note
            // table.
            if (!module_.samples[s].hasData || usedSamples_.count(static_cast<uint32_t>(s + 1))) continue;
            Add(kUnusedSample, SamplePlace(s, module_.samples[s].headerOffset),
                "Sample " + N(static_cast<int64_t>(s + 1)) + " has data, but no note plays it.");
        }
    }

    const ModuleStructure& module_;
    const SongWalk& walk_;
    std::vector<Finding> findings_;
    std::set<uint8_t> used_;  // instruments (or samples) that notes play, with their data
    // Sample numbers from 1, filled by Notes. They are kept apart from used_ because an instrument
    // can play a different sample for each note.
    std::set<uint32_t> usedSamples_;
};

}  // namespace

// The walk must belong to this same module and hold at least one subsong. The findings own their
// sentences and point to codes in the static table, so they stay valid after module and walk are
// gone.
std::vector<Finding> LintModule(const ModuleStructure& module, const SongWalk& walk) {
    return Linter(module, walk).Run();
}

}  // namespace structure
