// The walk of an XM file from its first pattern to its last instrument, with
// what it takes to survive hostile sizes and counts.
//
// The walk goes from front to back: every pattern is stepped over (header
// read, data skipped), every instrument's name is listed at once, and the
// names of its samples are collected for the "Samples" section that follows
// the instrument list; sample data is stepped over by the sum of the sample
// lengths.  Every step is a 32-bit value taken as a signed distance, as the
// file interface moves: a size smaller than the bytes already read of its
// record steps back, and so does a value of 2^31 or more, the sum of the
// sample lengths included.
//
// Bounds.  Counts reach 65535 and sizes can make the walk go back over the
// same bytes, so the full walk can take billions of reads and write a sample
// list of gigabytes.  The text keeps only what the host sees, and the walk is
// bounded by that alone:
// - It stops as soon as the text is full (checked before every instrument
//   and after every instrument name line).  Each instrument adds at least its
//   name line's LF, so at most about kHostInfoTextLimit instruments are
//   walked.
// - Sample names are collected only while the list is shorter than the
//   room left in the text, since the list stands after everything the text
//   holds.  Whether the samples' reads succeed, and their lengths, are still
//   taken from every sample header.
// - The sample headers of one instrument lie at a constant step; they are
//   read in chunks of up to 64 KiB that hold only sample header bytes, and
//   once no more names are wanted their lengths are summed in a tight loop
//   over each chunk; when the step is 0, every header is the same one and its
//   length is counted for all of them at once.
// - An instrument's outcome (name, sample names, where the next instrument
//   starts) depends only on where it starts, so a start met again (a walk that
//   cycles) costs no reads.
// What the bound drops is only what lies beyond the host's view: later
// instrument names, a later error line, the "Samples" section or the tail of
// its list.  Work is at most about kHostInfoTextLimit instruments of up to
// 65535 sample headers each (the lengths of every walked instrument's samples
// must be summed to find the next one), plus up to 65535 patterns of one read
// each.  Where those headers lie far apart (a crafted file whose instruments
// each declare 65535 sample headers spread over 2 GiB), the file's read
// budget (module_file.h) ends the walk first, with the error line: the rest
// of the file was not read.
#pragma once

#include <cstdint>

#include "info_text.h"
#include "module_file.h"

// From the file's position (the first pattern): steps over `patterns`
// patterns, then walks `instruments` instruments, appending one name line per
// instrument and then a blank line, the "Samples" section title and the
// sample name list; a short read appends the error line instead and ends the
// walk, the collected sample names dropped.
void WalkXmPatternsAndInstruments(ModuleFile& file, uint16_t patterns, uint16_t instruments, InfoText& text);

// size - consumed in 32 bits, as the signed distance of the step.
inline int32_t XmStepAfter(uint32_t size, uint32_t consumed) { return static_cast<int32_t>(size - consumed); }
