#include "page_cache.h"

#if !defined(_WIN32)

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace pagecache {
namespace {

// An open descriptor, closed when the owner goes.
class Descriptor {
public:
    explicit Descriptor(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

bool CanEvict() { return true; }

bool Flush(const std::string& path) {
    Descriptor file(path);
    return file.get() >= 0 && ::fdatasync(file.get()) == 0;
}

// Pages that the kernel's own read-ahead is still filling are locked and
// stay; a few more tries find them done.
bool Evict(const std::string& path) {
    constexpr int kTries = 5;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        {
            Descriptor file(path);
            if (file.get() < 0 || ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_DONTNEED) != 0) return false;
        }
        if (ResidentPages(path) == 0) return true;
        ::usleep(1000);
    }
    return false;
}

// Mapping the file reads none of it; mincore then reports each page's state.
size_t ResidentPages(const std::string& path) {
    Descriptor file(path);
    struct stat st;
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || st.st_size <= 0) return 0;
    const size_t length = static_cast<size_t>(st.st_size);
    void* view = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, file.get(), 0);
    if (view == MAP_FAILED) return 0;
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> states((length + page - 1) / page);
    size_t resident = 0;
    if (::mincore(view, length, states.data()) == 0)
        for (unsigned char state : states) resident += state & 1;
    ::munmap(view, length);
    return resident;
}

}  // namespace pagecache

#else

namespace pagecache {

bool CanEvict() { return false; }
bool Flush(const std::string&) { return true; }
bool Evict(const std::string&) { return false; }
size_t ResidentPages(const std::string&) { return 0; }

}  // namespace pagecache

#endif
