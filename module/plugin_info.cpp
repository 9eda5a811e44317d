// The information entry points: name, extension list and About box.  They
// write only into the record they are given, from constant data, and keep
// nothing between calls.

#include <cstring>

#include "about_lines.h"
#include "platform.h"
#include "plugin_abi.h"
#include "record_fields.h"

namespace {

constexpr char kPluginName[] = "MOD/S3M/XM/IT decoder";
constexpr char kExtensions[] = ".mod,.nst,.stm,.s3m,.xm,.it";
constexpr char kAboutCaption[] = "About";
constexpr char kAboutText[] =
    "MOD/S3M/XM/IT decoder\n"
    "Based on MPP SDK 1.41\n" MODULE_ABOUT_CREDIT "\n" MODULE_ABOUT_ADDRESS;

}  // namespace

// Any thread.  Blocks until the user closes the box.
extern "C" PLUGIN_EXPORT TStatus PLUGIN_CALL comConfig(TConfigRec* rec) {
    plat::ShowInformationBox(rec != nullptr ? rec->OwnerWindow : nullptr, kAboutCaption, kAboutText);
    return rcOK;
}

// Any thread.
extern "C" PLUGIN_EXPORT TStatus PLUGIN_CALL comPluginInfo(TPluginInfoRec* rec) {
    if (rec == nullptr) return rcOK;
    WriteConstantField(rec->Name, kPluginName);
    rec->Value = 1;
    return rcOK;
}

// Any thread.
extern "C" PLUGIN_EXPORT TStatus PLUGIN_CALL inPluginInfo(TInputInfoRec* rec) {
    if (rec == nullptr) return rcOK;
    WriteConstantField(rec->Extensions, kExtensions);
    std::memset(rec->Extra, 0, sizeof rec->Extra);
    return rcOK;
}
