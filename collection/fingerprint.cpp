#include "fingerprint.h"

#include <algorithm>

#include "content_hash.h"
#include "sample_pcm.h"

namespace collection {

namespace {

void Append16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8 & 0xFF);
}

std::string PatternHash(const structure::Pattern& p) {
    std::string song;
    Append16(song, p.rows);
    for (const structure::Cell& c : p.cells) {
        if (c.note == structure::kNoNote && c.instrument == 0) continue;
        Append16(song, c.row);
        song += static_cast<char>(c.channel);
        song += static_cast<char>(c.note);
        song += static_cast<char>(c.instrument);
    }
    return BytesHash(song);
}

// The orders as played: S3M and IT end at their first end marker and skip
// their skip markers; MOD and XM have none.
std::vector<uint16_t> PlayedOrders(const structure::ModuleStructure& m) {
    const bool markers = m.format == structure::Format::kS3m || m.format == structure::Format::kIt;
    std::vector<uint16_t> played;
    for (uint16_t order : m.orders) {
        if (markers && order == structure::kOrderEnd) break;
        if (markers && order == structure::kOrderSkip) continue;
        played.push_back(order);
    }
    return played;
}

std::string PcmHash(const SamplePcm& pcm) {
    std::string bytes;
    bytes += static_cast<char>(pcm.bits);
    bytes += static_cast<char>(pcm.channels);
    for (int16_t v : pcm.values) Append16(bytes, static_cast<uint16_t>(v));
    return BytesHash(bytes);
}

}  // namespace

Fingerprint TakeFingerprint(const structure::ModuleStructure& module, std::string_view file) {
    Fingerprint f;
    std::string whole;
    const std::string missing = BytesHash("no such pattern");
    std::vector<std::string> byPattern(module.patterns.size());  // each hashed once, however often played
    for (uint16_t order : PlayedOrders(module)) {
        const bool stored = order < module.patterns.size();
        const bool first = stored && byPattern[order].empty();
        if (first) byPattern[order] = PatternHash(module.patterns[order]);
        const std::string& hash = stored ? byPattern[order] : missing;
        whole += hash;
        if ((first || !stored) &&
            std::find(f.patternHashes.begin(), f.patternHashes.end(), hash) == f.patternHashes.end())
            f.patternHashes.push_back(hash);
    }
    whole += "|";
    for (size_t i = 0; i < module.samples.size(); ++i) {
        const SamplePcm pcm = DecodeSample(module, i, file);
        if (pcm.values.empty()) continue;
        f.sampleHashes.push_back(PcmHash(pcm));
        whole += f.sampleHashes.back();
    }
    f.musicHash = BytesHash(whole);
    return f;
}

}  // namespace collection
