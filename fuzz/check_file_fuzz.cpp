// libFuzzer target: the whole file check over an in-memory image: detection,
// title, the summary of the type, the join and the copy into a record.
// Every field is checked for what a host relies on: 0-terminated within its
// width, the information text whole lines only.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "check_file.h"
#include "xmodhelp.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

void CheckRecord(const TCheckFileRec& rec) {
    const size_t infoLength = strnlen(rec.Info, sizeof rec.Info);
    Require(infoLength < sizeof rec.Info);
    Require(infoLength > 0 && rec.Info[infoLength - 1] == '\n');
    Require(rec.Info[0] == SectionMark);
    Require(rec.InfoMark == -1);
    Require(strnlen(rec.TypeName, sizeof rec.TypeName) < sizeof rec.TypeName);
    Require(strnlen(rec.Title, 35) < 35 && std::strncmp(rec.Title, "title=", 6) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryImage image(data, size);
    auto rec = std::make_unique<TCheckFileRec>();
    std::memset(rec.get(), 0xA5, sizeof *rec);
    rec->FileName = "fuzz input";
    rec->Flags = cfTypeName | cfInfo | cfTitle;
    if (CheckOpenFile(image, *rec) == rcOK) CheckRecord(*rec);
    return 0;
}
