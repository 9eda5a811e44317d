// The 47 MOD signatures found at offset 1080, in test order, with the channel
// and instrument counts each one stands for.  Detection and the MOD summary
// share this table.
#pragma once

#include <cstdint>

struct ModSignature {
    char tag[4];
    uint8_t channels;
    uint8_t instruments;
};

// The entry whose tag equals the four bytes, the first in table order; null
// when none does.  Case counts.
const ModSignature* FindModSignature(const uint8_t* bytes);
// A MOD signature: FindModSignature finds the four bytes.
inline bool IsModSignature(const uint8_t* bytes) { return FindModSignature(bytes) != nullptr; }
