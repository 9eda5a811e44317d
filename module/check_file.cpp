#include "check_file.h"

#include <cstring>

#include "record_fields.h"
#include "xmodhelp.h"

namespace {

using SummaryBuilder = void (*)(ModuleFile& file, std::string& general, std::string& detail);

struct TypeEntry {
    TModuleType type;
    const char* name;
    SummaryBuilder summary;
};

constexpr TypeEntry kTypes[] = {
    {mtMOD, "ProTracker Module (MOD)", ModSummary},
    {mtS3M, "ScreamTracker Module (S3M)", S3mSummary},
    {mtXM, "FastTracker II Module (XM)", XmSummary},
    {mtIT, "ImpulseTracker Module (IT)", ItSummary},
};

const TypeEntry* FindType(TModuleType type) {
    for (const TypeEntry& entry : kTypes)
        if (entry.type == type) return &entry;
    return nullptr;
}

constexpr char kTitleTag[] = "title=";

// The texts are built first and written after, so that a failure while
// building leaves the record untouched.
struct CheckTexts {
    std::string info;
    std::string titleTag;
};

CheckTexts BuildTexts(const TypeEntry& type, ModuleFile& file, uint32_t flags) {
    CheckTexts texts;
    if (flags & cfInfo) {
        std::string general, detail;
        type.summary(file, general, detail);
        texts.info = general + '\n' + detail;
    }
    if (flags & cfTitle) texts.titleTag = kTitleTag + ReadModuleTitle(type.type, file);
    return texts;
}

void WriteInfo(TCheckFileRec& rec, const std::string& info) {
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

const char* ModuleTypeName(TModuleType type) {
    const TypeEntry* entry = FindType(type);
    return entry != nullptr ? entry->name : "";
}

size_t InfoLengthThatFits(const std::string& info, size_t capacity) {
    if (capacity == 0) return 0;
    if (info.size() < capacity) return info.size();
    size_t lastFeed = info.rfind('\n', capacity - 2);
    return lastFeed == std::string::npos ? 0 : lastFeed + 1;
}

TStatus CheckOpenFile(ModuleFile& file, TCheckFileRec& rec) {
    const TypeEntry* type = FindType(DetectModuleType(file));
    if (type == nullptr) return rcNotSupported;
    const uint32_t flags = rec.Flags;
    const CheckTexts texts = BuildTexts(*type, file, flags);
    if (flags & cfInfo) WriteInfo(rec, texts.info);
    if (flags & cfTypeName) WriteConstantField(rec.TypeName, type->name);
    if (flags & cfTitle) WriteTitle(rec, texts.titleTag);
    return rcOK;
}
