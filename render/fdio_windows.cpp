#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "render/fdio.h"
#include "render/winerrno.h"

namespace kelvox {

int errnoofwindows(unsigned long error) {
    switch (error) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILE_TOO_LARGE:
            return EFBIG;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_PRIVILEGE_NOT_HELD:
            return EACCES;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
            return ENOENT;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_INVALID_NAME:
            return EINVAL;
        case ERROR_NO_DATA:
        case ERROR_BROKEN_PIPE:
            return EPIPE;
        case ERROR_INVALID_HANDLE:
            return EBADF;
        default:
            return EIO;
    }
}

namespace {

// Straight to the handle, not through the C run time's _write: some run
// times (wine's msvcrt) take a short write on a full disk for a failure with
// no cause and report EINVAL. Here a short write is continued, and the
// system's own error says why a write failed.
bool writeall(int fd, const unsigned char* data, std::size_t size, int* error) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        *error = EBADF;
        return false;
    }
    std::size_t done = 0;
    while (done < size) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(handle, data + done, chunk, &written, nullptr)) {
            *error = errnoofwindows(::GetLastError());
            return false;
        }
        if (written == 0) {  // a disk that takes nothing more is full
            *error = ::GetFileType(handle) == FILE_TYPE_DISK ? ENOSPC : 0;
            return false;
        }
        done += written;
    }
    return true;
}

}  // namespace

// Windows has no writev: small parts are gathered into one buffer, so that
// a batch of short pieces (a unit of tone, a gap) costs one system call, not
// one each; large parts go as they are.
bool writeparts(int fd, std::span<const ByteSpan> parts, int* error) {
    constexpr std::size_t kGather = 1 << 20, kSmall = 64 << 10;
    thread_local std::vector<unsigned char> gathered;
    gathered.clear();
    for (const ByteSpan& part : parts) {
        if (part.size >= kSmall || gathered.size() + part.size > kGather) {
            if (!writeall(fd, gathered.data(), gathered.size(), error)) return false;
            gathered.clear();
        }
        if (part.size >= kSmall) {
            if (!writeall(fd, part.data, part.size, error)) return false;
        } else {
            gathered.insert(gathered.end(), part.data, part.data + part.size);
        }
    }
    return writeall(fd, gathered.data(), gathered.size(), error);
}

bool canwrite(int fd, int* error) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        *error = EBADF;
        return false;
    }
    // The handle's access is checked by a write itself: one of no bytes
    // fails on a disk file opened only for reading and changes nothing. A
    // pipe is not tried (an empty write could read as its end).
    DWORD written = 0;
    if (::GetFileType(handle) == FILE_TYPE_DISK && !::WriteFile(handle, "", 0, &written, nullptr)) {
        *error = EBADF;
        return false;
    }
    return true;
}

std::int64_t readsome(int fd, char* data, std::size_t size) {
    // _read takes an unsigned int and returns an int.
    const auto chunk = static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX));
    for (;;) {
        const int n = ::_read(fd, data, chunk);
        if (n >= 0 || errno != EINTR) return n;
    }
}

// There is no pwrite: a write at an offset through the handle, which moves
// the file pointer, put back after.
bool writeat(int fd, const void* data, std::size_t size, std::int64_t at, int* error) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    const std::int64_t was = ::_lseeki64(fd, 0, SEEK_CUR);
    if (handle == INVALID_HANDLE_VALUE || was < 0) {
        *error = EBADF;
        return false;
    }
    const auto* p = static_cast<const char*>(data);
    for (std::size_t done = 0; done < size;) {
        const auto offset = static_cast<std::uint64_t>(at) + done;
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(offset);
        where.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
        const bool wrote = ::WriteFile(handle, p + done, chunk, &written, &where);
        if (!wrote || written == 0) {
            *error = wrote ? ENOSPC : errnoofwindows(::GetLastError());
            ::_lseeki64(fd, was, SEEK_SET);
            return false;
        }
        done += written;
    }
    return ::_lseeki64(fd, was, SEEK_SET) >= 0;
}

std::int64_t position(int fd) {
    // A pipe or a console answers a seek with nonsense rather than an error.
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) != FILE_TYPE_DISK) {
        errno = ESPIPE;
        return -1;
    }
    return ::_lseeki64(fd, 0, SEEK_CUR);
}

bool seekto(int fd, std::int64_t at) { return ::_lseeki64(fd, at, SEEK_SET) >= 0; }

bool isregularfile(int fd) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    BY_HANDLE_FILE_INFORMATION info{};
    return handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) == FILE_TYPE_DISK &&
           ::GetFileInformationByHandle(handle, &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The C run time keeps its append mode to itself, and the program opens its
// own files without it. A write at an offset goes through the handle, past
// the run time's append mode.
bool appendonly(int) { return false; }

void closefd(int fd) { ::_close(fd); }

}  // namespace kelvox
