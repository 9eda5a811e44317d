// A sample as a WAV file: PCM in the sample's own bit depth and channels
// (8-bit data unsigned, as WAV keeps it), at its C-5 rate, and a `smpl`
// chunk with its loops.  The loop is the chunk's loop with identifier 0,
// the sustain loop (IT) the one with identifier 1; a sample with only a
// sustain loop has only loop 1.  Each loop's type is 0 (forward) or 1
// (ping-pong), its end the last frame it plays (the chunk counts ends
// inclusively), the MIDI unity note 60 (C-5).
#pragma once

#include <string>

#include "sample_pcm.h"

namespace collection {

std::string SampleWav(const SamplePcm& pcm);

}  // namespace collection
