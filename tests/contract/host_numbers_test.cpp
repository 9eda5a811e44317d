// The numbers a host was built with, written out here as numbers: status
// codes, module types, request bits and the offset of every record field.
// Every other test, modhost and the fuzz targets take these from the same
// header as the plug-in, so a constant or a field that drifted there would
// still agree with all of them; only a host compiled long ago would notice.
// (The request bits are also passed raw to inCheckFile by the file check's
// tests, each writing only its field.)
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "plugin_abi.h"

namespace {

TEST(HostNumbers, StatusCodesModuleTypesAndRequestBits) {
    const struct {
        const char* name;
        int64_t value;
        int64_t number;
    } kNumbers[] = {
        {"rcOK", rcOK, 0},
        {"rcOpenFailed", rcOpenFailed, 4},
        {"rcNotSupported", rcNotSupported, 9},
        {"rcNoLibrary", rcNoLibrary, 11},
        {"rcEndOfStream", rcEndOfStream, 100},
        {"mtMOD", mtMOD, 0},
        {"mtS3M", mtS3M, 1},
        {"mtXM", mtXM, 2},
        {"mtIT", mtIT, 3},
        {"mtUnknown", mtUnknown, 4},
        {"cfTypeName", cfTypeName, 0x4},
        {"cfInfo", cfInfo, 0x8},
        {"cfTitle", cfTitle, 0x200},
    };
    for (const auto& n : kNumbers) EXPECT_EQ(n.value, n.number) << n.name;
    EXPECT_EQ(sizeof(TStatus), 4u);
    EXPECT_TRUE(TStatus{-1} < 0) << "the status is signed";
    EXPECT_EQ(sizeof(TModuleType), 1u);
}

// The 32-bit offsets are the host's; on a 64-bit build the address fields
// widen to 8 bytes and the fields after them move with the alignment.
TEST(HostNumbers, RecordFieldOffsets) {
    const struct {
        const char* field;
        size_t offset;
        size_t at32, at64;
    } kFields[] = {
        // clang-format off
        {"TConfigRec.OwnerWindow",     offsetof(TConfigRec, OwnerWindow),        0,    0},
        {"sizeof TConfigRec",          sizeof(TConfigRec),                       4,    8},
        {"TPluginInfoRec.Name",        offsetof(TPluginInfoRec, Name),           0,    0},
        {"TPluginInfoRec.Value",       offsetof(TPluginInfoRec, Value),        256,  256},
        {"sizeof TPluginInfoRec",      sizeof(TPluginInfoRec),                 260,  260},
        {"TInputInfoRec.Extensions",   offsetof(TInputInfoRec, Extensions),      0,    0},
        {"TInputInfoRec.Extra",        offsetof(TInputInfoRec, Extra),        4096, 4096},
        {"sizeof TInputInfoRec",       sizeof(TInputInfoRec),                 8192, 8192},
        {"TCheckFileRec.FileName",     offsetof(TCheckFileRec, FileName),        0,    0},
        {"TCheckFileRec.Flags",        offsetof(TCheckFileRec, Flags),           4,    8},
        {"TCheckFileRec.Unused",       offsetof(TCheckFileRec, Unused),          8,   12},
        {"TCheckFileRec.TypeName",     offsetof(TCheckFileRec, TypeName),       12,   16},
        {"TCheckFileRec.Info",         offsetof(TCheckFileRec, Info),          268,  272},
        {"TCheckFileRec.Title",        offsetof(TCheckFileRec, Title),        4364, 4368},
        {"TCheckFileRec.InfoMark",     offsetof(TCheckFileRec, InfoMark),     8972, 8976},
        {"sizeof TCheckFileRec",       sizeof(TCheckFileRec),                 8976, 8984},
        {"TDecOpenRec.FileName",       offsetof(TDecOpenRec, FileName),          0,    0},
        {"TDecOpenRec.LengthMs",       offsetof(TDecOpenRec, LengthMs),          4,    8},
        {"TDecOpenRec.Handle",         offsetof(TDecOpenRec, Handle),            8,   16},
        {"TDecOpenRec.OpenAux",        offsetof(TDecOpenRec, OpenAux),          12,   24},
        {"sizeof TDecOpenRec",         sizeof(TDecOpenRec),                     16,   32},
        {"TDecReadRec.Handle",         offsetof(TDecReadRec, Handle),            0,    0},
        {"TDecReadRec.Buffer",         offsetof(TDecReadRec, Buffer),            4,    8},
        {"TDecReadRec.Frames",         offsetof(TDecReadRec, Frames),            8,   16},
        {"TDecReadRec.BytesWritten",   offsetof(TDecReadRec, BytesWritten),     12,   20},
        {"TDecReadRec.SampleRate",     offsetof(TDecReadRec, SampleRate),       16,   24},
        {"TDecReadRec.BitsPerSample",  offsetof(TDecReadRec, BitsPerSample),    20,   28},
        {"TDecReadRec.Channels",       offsetof(TDecReadRec, Channels),         24,   32},
        {"TDecReadRec.ReadAux",        offsetof(TDecReadRec, ReadAux),          28,   36},
        {"sizeof TDecReadRec",         sizeof(TDecReadRec),                     32,   40},
        {"TDecCloseRec.Handle",        offsetof(TDecCloseRec, Handle),           0,    0},
        {"sizeof TDecCloseRec",        sizeof(TDecCloseRec),                     4,    8},
        // clang-format on
    };
    static_assert(sizeof(void*) == 4 || sizeof(void*) == 8);
    for (const auto& f : kFields) EXPECT_EQ(f.offset, sizeof(void*) == 4 ? f.at32 : f.at64) << f.field;
}

}  // namespace
