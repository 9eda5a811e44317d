/*
 * Builds the WAV in memory from the inside out: a chunk's size stands before its body, so each
 * body is first filled as a string of its own. The format, data and sampler bodies are appended as
 * chunks to a body that begins with "WAVE", and that body is then wrapped the same way as the RIFF
 * chunk. Numbers go out low byte first, whatever the machine's order.
 */
#include "sample_wav.h"

namespace collection {

namespace {

void U16(std::string& b, uint32_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8 & 0xFF);
}
void U32(std::string& b, uint32_t v) {
    U16(b, v & 0xFFFF);
    U16(b, v >> 16);
}

void Chunk(std::string& out, const char* id, const std::string& body) {
    out += id;
    U32(out, static_cast<uint32_t>(body.size()));
    out += body;
    // The pad byte keeps the next chunk at an even offset and is not counted in the size: 3 bytes
    // are stored as size 3 but take 4.
    if (body.size() % 2) out += '\0';
}

constexpr uint32_t kUnityNote = 60;

std::string SamplerChunk(const SamplePcm& pcm) {
    std::string b;
    U32(b, 0);                                                               // manufacturer
    U32(b, 0);                                                               // product
    U32(b, pcm.rate ? static_cast<uint32_t>(1000000000ull / pcm.rate) : 0);  // sample period, ns
    U32(b, kUnityNote);
    U32(b, 0);  // pitch fraction
    U32(b, 0);  // SMPTE format
    U32(b, 0);  // SMPTE offset
    const SampleLoop* loops[] = {&pcm.loop, &pcm.sustain};
    uint32_t count = 0;
    // The count precedes the loop records, so this test must agree with the one that skips loops
    // below.
    for (const SampleLoop* l : loops) count += l->present && l->end > l->start;
    U32(b, count);
    U32(b, 0);  // sampler data
    for (uint32_t id = 0; id < 2; ++id) {
        const SampleLoop& l = *loops[id];
        if (!l.present || l.end <= l.start) continue;
        U32(b, id);
        U32(b, l.pingPong ? 1 : 0);
        U32(b, l.start);
        U32(b, l.end - 1);
        U32(b, 0);  // fraction
        U32(b, 0);  // play count: for ever
    }
    return b;
}

}  // namespace

std::string SampleWav(const SamplePcm& pcm) {
    const uint32_t bytesPerValue = pcm.bits / 8;
    std::string format;
    U16(format, 1);  // PCM
    U16(format, pcm.channels);
    U32(format, pcm.rate);
    U32(format, pcm.rate * pcm.channels * bytesPerValue);
    U16(format, pcm.channels * bytesPerValue);
    U16(format, pcm.bits);
    std::string data;
    data.reserve(pcm.values.size() * bytesPerValue);
    for (int16_t v : pcm.values) {
        if (pcm.bits == 8) {
            // Moves the signed range to unsigned: -128 becomes 0, silence becomes 128, 127 becomes
            // 255.
            data += static_cast<char>(static_cast<uint8_t>(v + 128));
        } else {
            U16(data, static_cast<uint16_t>(v));
        }
    }
    std::string body = "WAVE";
    Chunk(body, "fmt ", format);
    Chunk(body, "data", data);
    Chunk(body, "smpl", SamplerChunk(pcm));
    std::string out;
    Chunk(out, "RIFF", body);
    return out;
}

}  // namespace collection
