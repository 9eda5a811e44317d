// Builds without libsndfile (win32) write WAV files with our own writer.
#include "wav_writer.h"

namespace modhost {

std::unique_ptr<WavWriter> NewWavWriter() { return NewRiffWavWriter(); }

}  // namespace modhost
