#include "check_file.h"

#include <cstring>

#include "record_fields.h"
#include "xmodhelp.h"

namespace {

constexpr char kTitleTag[] = "title=";

// The texts are built first and written after, so that a failure while
// building leaves the record untouched.
struct CheckTexts {
    InfoText info;  // only what the host's field can show is built
    std::string titleTag;
};

CheckTexts BuildTexts(const ModuleFormat& format, ModuleFile& file, uint32_t flags) {
    CheckTexts texts;
    if (flags & cfInfo) format.summary(file, texts.info);
    if (flags & cfTitle) texts.titleTag = kTitleTag + ReadModuleTitle(format, file);
    return texts;
}

void WriteInfo(TCheckFileRec& rec, std::string_view info) {
    size_t n = InfoLengthThatFits(info, sizeof rec.Info);
    std::memcpy(rec.Info, info.data(), n);
    rec.Info[n] = '\0';
    rec.InfoMark = -1;
}

// "title=" and at most 28 bytes of title, then the 0 byte: at most 35 bytes
// written, nothing after them.
void WriteTitle(TCheckFileRec& rec, const std::string& tag) {
    constexpr size_t kMaxTag = 34;
    const size_t n = tag.size() < kMaxTag ? tag.size() : kMaxTag;
    std::memcpy(rec.Title, tag.data(), n);
    rec.Title[n] = '\0';
}

}  // namespace

// A field of one byte holds the 0 byte alone.
size_t InfoLengthThatFits(std::string_view info, size_t capacity) {
    if (capacity <= 1) return 0;
    if (info.size() < capacity) return info.size();
    size_t lastFeed = info.rfind('\n', capacity - 2);
    return lastFeed == std::string_view::npos ? 0 : lastFeed + 1;
}

TStatus CheckOpenFile(ModuleFile& file, TCheckFileRec& rec) {
    file.LimitReads();
    const ModuleFormat* format = DetectModuleFormat(file);
    if (format == nullptr) return rcNotSupported;
    const uint32_t flags = rec.Flags;
    const CheckTexts texts = BuildTexts(*format, file, flags);
    if (flags & cfInfo) WriteInfo(rec, texts.info.Visible());
    if (flags & cfTypeName) WriteConstantField(rec.TypeName, format->typeName);
    if (flags & cfTitle) WriteTitle(rec, texts.titleTag);
    return rcOK;
}
