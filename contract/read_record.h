// The out fields of TDecReadRec.  Every decRead writes all five, the one that
// ends the stream included, so a host never reads a field left from before.
// module.dec (before modshim is loaded) and modshim.dll both answer through
// FinishRead.
#pragma once

#include <cstdint>

#include "plugin_abi.h"

namespace read_record {

inline constexpr uint32_t kSampleRate = 44100;
inline constexpr uint32_t kChannels = 2;
inline constexpr uint32_t kBitsPerSample = 16;
inline constexpr uint32_t kBytesPerFrame = kChannels * kBitsPerSample / 8;

// Writes the byte count and the fixed format; rcEndOfStream exactly when no
// byte was written.
inline TStatus FinishRead(TDecReadRec& rec, uint32_t bytesWritten) {
    rec.BytesWritten = bytesWritten;
    rec.SampleRate = kSampleRate;
    rec.BitsPerSample = kBitsPerSample;
    rec.Channels = kChannels;
    rec.ReadAux = 0;
    return bytesWritten == 0 ? rcEndOfStream : rcOK;
}

}  // namespace read_record
