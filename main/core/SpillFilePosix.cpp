/*
 * Backs spilled bytes with a nameless temporary file held by its descriptor, which the destructor
 * closes. Append writes at the offset kept in m_size and raises it only once a whole piece is in,
 * so a reader that takes Size() and then maps a range below it finds written bytes. EighthOfMemory
 * supplies the limit that SpillThreshold clamps.
 */
#include "SpillFile.h"

#include "CoreError.h"
#include "SpillFileShared.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kelvane {

namespace {

std::string TempFolder() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

} // namespace

std::shared_ptr<SpillFile> SpillFile::Create(const std::string& folder) {
    std::shared_ptr<SpillFile> file(new SpillFile);
    file->m_folder = folder.empty() ? TempFolder() : folder;
    // Unnamed from the start: no other process can open it, and it goes with
    // the last descriptor (O_EXCL: it can never be given a name).
    int fd = -1;
#ifdef O_TMPFILE
    fd = ::open(file->m_folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
#endif
    if (fd < 0) {
        // File systems without unnamed files: a name that is gone at once.
        std::string name = file->m_folder + "/kelvane-XXXXXX";
        // Replaces the X's inside name itself, so the unlink below removes the file really
        // created.
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(name.c_str());
    }
    if (fd < 0)
        throw CoreError::onFile(CoreError::Kind::CannotCreate, "cannot create a temporary file in",
                                file->m_folder, errno);
    file->m_handle = fd;
    return file;
}

SpillFile::~SpillFile() {
    if (m_handle >= 0)
        ::close(int(m_handle));
}

void SpillFile::Append(const char* bytes, size_t n) {
    // Relaxed is enough here, as the one appending thread is also the only one that stores m_size.
    const int64_t start = m_size.load(std::memory_order_relaxed);
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::pwrite(int(m_handle), bytes + done, n - done, off_t(start + done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            // Taken before ftruncate, which may change errno; a write of 0 bytes sets no errno, so
            // it is reported as a full disk.
            const int error = w < 0 ? errno : ENOSPC;
            // Nothing of a failed piece stays: the file holds whole pieces only.
            [[maybe_unused]] const int ignored = ::ftruncate(int(m_handle), off_t(start));
            throw CoreError::onFile(CoreError::Kind::WriteFailed,
                                    "cannot write a temporary file in", m_folder, error);
        }
        done += size_t(w);
    }
    // Pairs with the acquire load in Size(): whoever sees the new size also sees the finished
    // writes.
    m_size.store(start + int64_t(n), std::memory_order_release);
}

SpillFile::View SpillFile::Map(int64_t offset, size_t length) const {
    void* p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, int(m_handle), off_t(offset));
    if (p == MAP_FAILED)
        return {};
    return {p, length};
}

void SpillFile::Unmap(const View& view) {
    if (view.mapping)
        ::munmap(view.mapping, view.length);
}

size_t SpillFile::Granularity() {
    return size_t(::sysconf(_SC_PAGESIZE));
}

int64_t EighthOfMemory() {
    int64_t limit = INT64_MAX;
    rlimit as{};
    if (::getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY)
        limit = std::min(limit, int64_t(as.rlim_cur / 8));
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for an unknown value, which then sets no limit. With 4 GiB of memory the
    // result is 512 MiB, unless the address space limit is tighter.
    if (pages > 0 && pageSize > 0)
        limit = std::min(limit, int64_t(pages) * pageSize / 8);
    return limit;
}

} // namespace kelvane
