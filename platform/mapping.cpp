/*
 * Opens a file for mapping and hands out views of it. Open fixes the descriptor and whether views
 * are shared mappings (read-write) or heap copies (any other mode). SetLength sizes the file
 * before a shared view is made or grown, and ReadAt and WriteAt move bytes through the descriptor
 * alongside any view. Each view records its own kind in FileView::mapped, so ReleaseResidentPages,
 * ResizeView and UnmapView are static and still work after Close. Two counters let tests make
 * SetLength and WriteAt fail.
 */
#include "platform/mapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/error.h"
#include "platform/files.h"

namespace plat {

namespace {

// Pending injected failures for the header's test seams; g_failResizeError is the error that each
// injected SetLength failure reports.
std::atomic<int> g_failResizes{0};
std::atomic<int> g_failResizeError{ENOSPC};
std::atomic<int> g_failWrites{0};

bool InjectedResizeFailure() { return TakeInjectedFailure(g_failResizes); }

}  // namespace

// The error is stored before the count, so a failure taken as soon as the count appears already
// sees its error.
void FailNextFileResizesForTesting(int count, int error) {
    g_failResizeError.store(error);
    g_failResizes.store(count);
}

void FailNextMappedFileWritesForTesting(int count) { g_failWrites.store(count); }

MappableFile::~MappableFile() { Close(); }

bool MappableFile::Open(const std::string& path, unsigned flags) {
    // Closing first means reopening an open object never leaks the previous descriptor.
    Close();
    std::string native;
    if (!ToNativePath(path, &native)) return false;
    int oflags = O_CLOEXEC;
    if (flags & File::modeReadWrite) {
        oflags |= O_RDWR;
    } else if (flags & File::modeWrite) {
        oflags |= O_WRONLY;
    } else {
        oflags |= O_RDONLY;
    }
    if (flags & File::modeCreate) {
        oflags |= O_CREAT;
        if (!(flags & File::modeNoTruncate)) oflags |= O_TRUNC;
        if (flags & File::modeExclusive) oflags |= O_EXCL | O_NOFOLLOW;
    }
    if (flags & File::modeNoFollow) oflags |= O_NOFOLLOW;
    // Mapped files hold page texts: readable by the user alone.
    const int fd = OpenRegularFile(native, oflags, 0600);
    if (fd < 0) return false;
    fd_ = fd;
    // Only modeReadWrite makes MapView hand out shared mappings; every other mode gets heap
    // copies.
    writable_ = (flags & File::modeReadWrite) != 0;
    path_ = path;
    return true;
}

void MappableFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    writable_ = false;
    path_.clear();
}

std::uint64_t MappableFile::GetLength() const {
    if (fd_ < 0) return 0;
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        SetLastErrorFromErrno();
        return 0;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

bool MappableFile::SetLength(std::uint64_t size) {
    if (fd_ < 0) {
        SetLastError(EBADF);
        return false;
    }
    // Checked before any system call, so an injected failure leaves the length untouched, as a
    // real failure does.
    if (InjectedResizeFailure()) {
        SetLastError(g_failResizeError.load());
        return false;
    }
    const std::uint64_t old = GetLength();
    // posix_fallocate returns its error instead of setting errno, hence SetLastError(rc). The
    // ftruncate restores the old length after a partial extension. Example: growing from 4096 to
    // 8192 bytes reserves [0, 8192).
    if (size > old) {
        // posix_fallocate extends the file itself; where the file system
        // cannot reserve blocks glibc writes them, which fails as well when
        // the disk is full.
        const int rc = ::posix_fallocate(fd_, 0, static_cast<off_t>(size));
        if (rc != 0) {
            (void)::ftruncate(fd_, static_cast<off_t>(old));
            SetLastError(rc);
            return false;
        }
        return true;
    }
    // An equal or smaller size is a plain truncate, which needs no reservation.
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    return true;
}

bool MappableFile::MapView(std::uint64_t size, FileView* view) {
    *view = FileView();
    if (fd_ < 0) {
        SetLastError(EBADF);
        return false;
    }
    // The upper bound keeps size + 1 (room for the copy's NUL) from overflowing size_t.
    if (size == 0 || size > SIZE_MAX - 1) {
        SetLastError(EINVAL);
        return false;
    }
    if (writable_) {
        void* p = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        if (p == MAP_FAILED) {
            SetLastErrorFromErrno();
            return false;
        }
        view->data = static_cast<char*>(p);
        view->size = size;
        view->mapped = true;
        return true;
    }
    char* buffer = new (std::nothrow) char[static_cast<std::size_t>(size) + 1];
    if (!buffer) {
        SetLastError(ENOMEM);
        return false;
    }
    std::uint64_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd_, buffer + done, static_cast<std::size_t>(size - done), static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            SetLastErrorFromErrno();
            delete[] buffer;
            return false;
        }
        if (n == 0) break;  // the file was cut meanwhile: keep what is there
        done += static_cast<std::uint64_t>(n);
    }
    // done may be less than size when the file shrank, so the NUL goes at done and view->size is
    // done.
    buffer[done] = '\0';
    view->data = buffer;
    view->size = done;
    return true;
}

long long MappableFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t n) const {
    if (fd_ < 0) {
        SetLastError(EBADF);
        return -1;
    }
    std::size_t done = 0;
    while (done < n) {
        // EINTR is retried and a zero read ends the loop at the end of the file, so the count
        // returned is short only there.
        const ssize_t got = ::pread(fd_, static_cast<char*>(buffer) + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            SetLastErrorFromErrno();
            return -1;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}

bool MappableFile::WriteAt(std::uint64_t offset, const void* bytes, std::size_t n) {
    if (fd_ < 0 || !writable_) {
        SetLastError(EBADF);
        return false;
    }
    if (TakeInjectedFailure(g_failWrites)) {
        SetLastError(EIO);
        return false;
    }
    std::size_t done = 0;
    while (done < n) {
        const ssize_t put =
            ::pwrite(fd_, static_cast<const char*>(bytes) + done, n - done, static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR) continue;
        // A pwrite that writes nothing would make the loop spin for ever, so it is reported as
        // EIO.
        if (put <= 0) {
            if (put == 0) errno = EIO;
            SetLastErrorFromErrno();
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

void MappableFile::ReleaseResidentPages(const FileView& view, std::uint64_t from, std::uint64_t to) {
    if (!view.data || !view.mapped) return;
    // The page size is read once, on the first call.
    static const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    if (to > view.size) to = view.size;
    // Only whole pages inside the range are released: from rounds up and to rounds down. With
    // 4096-byte pages, 100 and 9000 become 4096 and 8192, which releases one page; a range inside
    // a single page releases nothing.
    from = (from + page - 1) / page * page;
    to = to / page * page;
    // Dirty pages of a shared mapping are kept in the page cache.
    if (to > from) ::madvise(view.data + from, static_cast<std::size_t>(to - from), MADV_DONTNEED);
}

bool MappableFile::ResizeView(FileView* view, std::uint64_t size) {
    if (!view->data || !view->mapped || size == 0 || size > SIZE_MAX - 1) {
        SetLastError(EINVAL);
        return false;
    }
    // MREMAP_MAYMOVE may return a new address, so callers must reread view->data. On failure the
    // old mapping and the view stay as they were.
    void* p = ::mremap(view->data, static_cast<std::size_t>(view->size), static_cast<std::size_t>(size), MREMAP_MAYMOVE);
    if (p == MAP_FAILED) {
        SetLastErrorFromErrno();
        return false;
    }
    view->data = static_cast<char*>(p);
    view->size = size;
    return true;
}

bool MappableFile::UnmapView(FileView* view) {
    bool ok = true;
    if (view->data) {
        if (view->mapped) {
            if (::munmap(view->data, static_cast<std::size_t>(view->size)) != 0) {
                SetLastErrorFromErrno();
                ok = false;
            }
        } else {
            // Copies come from new[] in MapView, hence delete[]. The view is emptied even when
            // munmap fails, so a second call does nothing.
            delete[] view->data;
        }
    }
    *view = FileView();
    return ok;
}

}  // namespace plat
