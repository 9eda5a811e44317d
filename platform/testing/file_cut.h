// Test-only file cutting and fault provoking, for the tests of the watched
// views.  Linked into test programs and test engines only, never into the
// system's libraries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat::testing {

// Shortens the file at `path` to `size` bytes from outside the process's
// views of it, and returns once it has that size.  POSIX: truncate.  Windows
// refuses to cut a file with a mapped view; under Wine the cut is then made
// by the host system's truncate program.  false when the file could not be
// cut (on Windows itself, while a view of it is mapped).
bool CutFile(const std::string& path, uint64_t size);

// True where CutFile can cut a file with a mapped view and programs of the
// host system can be started: POSIX, and Windows programs under Wine.
bool CanCutMappedFiles();

// Starts a program of the host system with these arguments (argv[0] is its
// full path) and does not wait for it.  Windows: only under Wine, which runs
// such programs; false elsewhere and on failure.
bool StartSystemProgram(const std::vector<std::string>& argv);

// Windows: raises an in-page error for a read at `address`, as the system
// does when a page of a view cannot be read in, and returns true once a
// handler has let the read go on.  POSIX has no such fault of its own (an
// unreadable page of a view raises SIGBUS, as a cut file does): false.
bool CanRaisePageError();
bool RaisePageError(const void* address);

// True when the page that holds `address` is mapped or reserved in this
// process: a view, or the memory that was put in its place, not let go.
bool IsMapped(const void* address);

// The path as programs of the host system name it: under Wine, a Windows
// path of drive Z: becomes the host's path; elsewhere, the path itself.
std::string HostSystemPath(const std::string& path);

// Bytes of the process's heap blocks in use, for leak checks by balance.
// POSIX: what malloc reports (nothing to count under AddressSanitizer, which
// finds leaks itself); Windows: every heap of the process, walked.
size_t HeapBytesInUse();

// A fault handler of the test program's own, installed beside whatever the
// process has, as a host's would be: POSIX: SIGBUS and SIGSEGV actions;
// Windows: a vectored exception handler.  ProvokeOwnFault raises a fault
// of the given kind at an address of the test's own, which only that
// handler mends; it returns how many faults the handler has seen in all.
enum class OwnFault { kBusError, kSegmentation };
void InstallOwnFaultHandler();
int ProvokeOwnFault(OwnFault kind);

// Windows: a host's own vectored handler for the fault tables, last in the
// chain: an access violation or in-page error that reaches it ends the
// process with kHostHandlerExit (a fault that some handler before it took
// never does), except an in-page error raised inside the range given to
// TolerateRaisedPageErrors, which it lets go on and counts.  POSIX: the
// tests set actions of their own; nothing is done.
inline constexpr int kHostHandlerExit = 42;
void InstallExitingFaultHandler();
void TolerateRaisedPageErrors(const void* begin, size_t length);
int ToleratedPageErrors();

// Readable and writable memory of the process's own at an address of the
// system's choice, `bytes` long, as another thread of a host would take it
// (Windows: VirtualAlloc; POSIX: an anonymous mapping).  Never let go.
void* TakeAddressRange(size_t bytes);

}  // namespace plat::testing
