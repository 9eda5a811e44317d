// Module type detection over the format table, module titles and the MOD
// signature table.
#include <cstring>
#include <iterator>

#include "mod_signatures.h"
#include "module_formats.h"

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

// Differs from every position counted from the start of a file, so the first call to Holds reads.
constexpr int64_t kNoOffset = -1;

// The bytes read at one offset for the signatures there, kept while the next
// signature asks for the same offset.
class SignatureReads {
public:
    explicit SignatureReads(ModuleFile& file) : file_(file) {}

    // Only the latest offset is kept, so signatures that share one save a read only when they
    // follow each other; going back to an earlier offset reads the file again.
    bool Holds(const FormatSignature& signature) {
        if (signature.offset != offset_) {
            offset_ = signature.offset;
            // Reads enough for the longest signature at this offset, not just this one, since a
            // longer one asked for next gets no second read.
            got_ = file_.ReadFrom(offset_, bytes_, LongestSignatureAt(offset_));
        }
        // A file that ends early can still match a shorter signature: with 4 bytes got, a length
        // of 4 is compared and a length of 5 is refused.
        if (got_ < signature.length) return false;
        if (signature.text != nullptr) return std::memcmp(bytes_, signature.text, signature.length) == 0;
        return signature.matches(bytes_);
    }

private:
    ModuleFile& file_;
    int64_t offset_ = kNoOffset;
    size_t got_ = 0;
    uint8_t bytes_[LongestSignature()];
};

}  // namespace

// `bytes` must hold at least 4 readable bytes; no 0 byte is needed after them. The result points
// into the constant table and is not to be freed.
const ModSignature* FindModSignature(const uint8_t* bytes) {
    for (const ModSignature& entry : kModSignatures)
        if (std::memcmp(entry.tag, bytes, sizeof entry.tag) == 0) return &entry;
    return nullptr;
}

// The first format in table order whose signature holds wins, so the order of kModuleFormats
// decides when a file satisfies two of them.
const ModuleFormat* DetectModuleFormat(ModuleFile& file) {
    SignatureReads reads(file);
    for (const ModuleFormat& format : kModuleFormats)
        if (reads.Holds(format.signature)) return &format;
    return nullptr;
}

const ModuleFormat* FormatOfType(TModuleType type) {
    for (const ModuleFormat& format : kModuleFormats)
        if (format.type == type) return &format;
    return nullptr;
}

TModuleType DetectModuleType(ModuleFile& file) {
    const ModuleFormat* format = DetectModuleFormat(file);
    return format != nullptr ? format->type : mtUnknown;
}

// The count actually read goes along with the buffer, as a file that ends inside the title leaves
// the rest of `bytes` unset.
std::string ReadModuleTitle(const ModuleFormat& format, ModuleFile& file) {
    uint8_t bytes[LongestTitle()];
    return FieldName(bytes, file.ReadFrom(format.title.offset, bytes, format.title.length));
}

// A type without a table row gives an empty title, and the file is not read.
std::string ReadModuleTitle(TModuleType type, ModuleFile& file) {
    const ModuleFormat* format = FormatOfType(type);
    return format != nullptr ? ReadModuleTitle(*format, file) : std::string();
}
