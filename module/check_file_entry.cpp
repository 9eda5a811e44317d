// inCheckFile, the file check entry point.
#include "check_file.h"
#include "xmodhelp.h"

// Any thread; keeps nothing between calls.  The file is open only during the
// call and closed on every path (the handle closes itself).  A failure to
// allocate while describing counts as a file that cannot be described; the
// record is then untouched, as the texts are built before anything is written.
extern "C" PLUGIN_EXPORT TStatus PLUGIN_CALL inCheckFile(TCheckFileRec* rec) {
    if (rec == nullptr) return rcNotSupported;
    try {
        PlatformFile file(rec->FileName);
        if (!file.IsOpen()) return rcNotSupported;
        return CheckOpenFile(file, *rec);
    } catch (...) {
        return rcNotSupported;
    }
}
