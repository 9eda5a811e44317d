/*
 * Finds the message through the header's fields, where bytes beyond the file's end read as 0, so a
 * file too short to hold the flags gives an empty message.
 */
#include "song_message.h"

namespace collection {

namespace {

constexpr size_t kItSpecial = 0x2E;
constexpr size_t kItMessageLength = 0x36;
constexpr size_t kItMessageOffset = 0x38;
constexpr uint8_t kItHasMessage = 0x01;

uint32_t LittleEndian(std::string_view b, size_t at, size_t width) {
    uint32_t v = 0;
    for (size_t i = 0; i < width && at + i < b.size(); ++i)
        v |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])) << (8 * i);
    return v;
}

}  // namespace

std::string SongMessage(const structure::ModuleStructure& module, std::string_view file) {
    if (module.format != structure::Format::kIt || !(LittleEndian(file, kItSpecial, 2) & kItHasMessage)) return {};
    const size_t length = LittleEndian(file, kItMessageLength, 2);
    const size_t offset = LittleEndian(file, kItMessageOffset, 4);
    // substr throws when it starts past the end; a length that runs past it is merely cut.
    if (offset >= file.size()) return {};
    std::string message(file.substr(offset, length));
    // Without a zero byte find gives npos, which keeps the whole text.
    message = message.substr(0, message.find('\0'));
    for (char& c : message)
        if (c == '\r') c = '\n';
    return message;
}

}  // namespace collection
