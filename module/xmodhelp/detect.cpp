// Module type detection, module titles and the MOD signature table.
#include <cstring>
#include <iterator>

#include "mod_signatures.h"
#include "xmodhelp.h"

namespace {

// clang-format off
constexpr ModSignature kModSignatures[] = {
    {{'M', '.', 'K', '.'}, 4, 31}, {{'M', '!', 'K', '!'}, 4, 31}, {{'F', 'L', 'T', '4'}, 4, 31},
    {{'F', 'L', 'T', '8'}, 8, 31}, {{'N', '.', 'T', '.'}, 4, 15}, {{'C', 'D', '8', '1'}, 8, 31},
    {{'T', 'D', 'Z', '1'}, 1, 31}, {{'T', 'D', 'Z', '2'}, 2, 31}, {{'T', 'D', 'Z', '3'}, 3, 31},
    {{'T', 'D', 'Z', '4'}, 4, 31}, {{'T', 'D', 'Z', '5'}, 5, 31}, {{'T', 'D', 'Z', '6'}, 6, 31},
    {{'T', 'D', 'Z', '7'}, 7, 31}, {{'T', 'D', 'Z', '8'}, 8, 31}, {{'T', 'D', 'Z', '9'}, 9, 31},
    {{'1', 'C', 'H', 'N'}, 1, 31}, {{'2', 'C', 'H', 'N'}, 2, 31}, {{'3', 'C', 'H', 'N'}, 3, 31},
    {{'4', 'C', 'H', 'N'}, 4, 31}, {{'5', 'C', 'H', 'N'}, 5, 31}, {{'6', 'C', 'H', 'N'}, 6, 31},
    {{'7', 'C', 'H', 'N'}, 7, 31}, {{'8', 'C', 'H', 'N'}, 8, 31}, {{'9', 'C', 'H', 'N'}, 9, 31},
    {{'1', '0', 'C', 'H'}, 10, 31}, {{'1', '1', 'C', 'H'}, 11, 31}, {{'1', '2', 'C', 'H'}, 12, 31},
    {{'1', '3', 'C', 'H'}, 13, 31}, {{'1', '4', 'C', 'H'}, 14, 31}, {{'1', '5', 'C', 'H'}, 15, 31},
    {{'1', '6', 'C', 'H'}, 16, 31}, {{'1', '7', 'C', 'H'}, 17, 31}, {{'1', '8', 'C', 'H'}, 18, 31},
    {{'1', '9', 'C', 'H'}, 19, 31}, {{'2', '0', 'C', 'H'}, 20, 31}, {{'2', '1', 'C', 'H'}, 21, 31},
    {{'2', '2', 'C', 'H'}, 22, 31}, {{'2', '3', 'C', 'H'}, 23, 31}, {{'2', '4', 'C', 'H'}, 24, 31},
    {{'2', '5', 'C', 'H'}, 25, 31}, {{'2', '6', 'C', 'H'}, 26, 31}, {{'2', '7', 'C', 'H'}, 27, 31},
    {{'2', '8', 'C', 'H'}, 28, 31}, {{'2', '9', 'C', 'H'}, 29, 31}, {{'3', '0', 'C', 'H'}, 30, 31},
    {{'3', '1', 'C', 'H'}, 31, 31}, {{'3', '2', 'C', 'H'}, 32, 31},
};
// clang-format on
static_assert(std::size(kModSignatures) == 47);

struct Signature {
    int64_t offset;
    const char* bytes;
    size_t length;
};

constexpr Signature kS3mSignature{44, "SCRM", 4};
constexpr Signature kItSignature{0, "IMPM", 4};
constexpr Signature kXmSignature{0, "Extended Module:", 16};
constexpr int64_t kModSignatureOffset = 1080;

struct TitleField {
    int64_t offset;
    size_t length;
};

// By TModuleType value; mtUnknown has none.
constexpr TitleField kTitleFields[] = {{0, 20}, {0, 28}, {17, 20}, {4, 26}};
constexpr size_t kLongestTitle = 28;

bool Matches(const uint8_t* got, size_t count, const Signature& signature) {
    return count >= signature.length && std::memcmp(got, signature.bytes, signature.length) == 0;
}

bool HasSignature(ModuleFile& file, const Signature& signature) {
    uint8_t got[16];
    return Matches(got, file.ReadFrom(signature.offset, got, signature.length), signature);
}

bool HasModSignature(ModuleFile& file) {
    uint8_t tag[4];
    return file.ReadFrom(kModSignatureOffset, tag, sizeof tag) == sizeof tag && FindModSignature(tag) != nullptr;
}

}  // namespace

const ModSignature* FindModSignature(const uint8_t* bytes) {
    for (const ModSignature& entry : kModSignatures)
        if (std::memcmp(entry.tag, bytes, sizeof entry.tag) == 0) return &entry;
    return nullptr;
}

TModuleType DetectModuleType(ModuleFile& file) {
    if (HasSignature(file, kS3mSignature)) return mtS3M;
    // One 16-byte read at 0 serves the IT and the XM test.
    uint8_t head[16];
    size_t got = file.ReadFrom(0, head, sizeof head);
    if (Matches(head, got, kItSignature)) return mtIT;
    if (Matches(head, got, kXmSignature)) return mtXM;
    if (HasModSignature(file)) return mtMOD;
    return mtUnknown;
}

std::string ReadModuleTitle(TModuleType type, ModuleFile& file) {
    if (type >= std::size(kTitleFields)) return {};
    const TitleField& field = kTitleFields[type];
    uint8_t bytes[kLongestTitle];
    return FieldName(bytes, file.ReadFrom(field.offset, bytes, field.length));
}
