// A TCheckFileRec pre-filled with a pattern, so that every byte a call leaves
// alone can be told from one it wrote.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "plugin_abi.h"

namespace hostile {

class CheckRecord {
public:
    static constexpr unsigned char kPrefill = 0xA5;

    CheckRecord(const char* path, uint32_t flags) : rec_(std::make_unique<TCheckFileRec>()) {
        std::memset(rec_.get(), kPrefill, sizeof *rec_);
        rec_->FileName = path;
        rec_->Flags = flags;
    }

    TCheckFileRec& Get() const { return *rec_; }
    // No byte from TypeName on was written.
    bool Untouched() const {
        const auto* bytes = reinterpret_cast<const unsigned char*>(rec_.get());
        return std::all_of(bytes + offsetof(TCheckFileRec, TypeName), bytes + sizeof *rec_,
                           [](unsigned char b) { return b == kPrefill; });
    }
    std::string Info() const { return std::string(rec_->Info, strnlen(rec_->Info, sizeof rec_->Info)); }
    std::string TypeName() const { return std::string(rec_->TypeName, strnlen(rec_->TypeName, sizeof rec_->TypeName)); }
    bool SameAs(const CheckRecord& other) const { return std::memcmp(rec_.get(), other.rec_.get(), sizeof *rec_) == 0; }

private:
    std::unique_ptr<TCheckFileRec> rec_;
};

}  // namespace hostile
