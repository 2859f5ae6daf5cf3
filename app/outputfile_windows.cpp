// OutputFile on Windows: names are UTF-16, the temporary file is always a
// named one (Windows has no unnamed files), it is flushed with
// FlushFileBuffers and moved over the target with MoveFileExW. Devices (NUL,
// CON, a pipe) are written in place. Ctrl-C, Ctrl-Break and closing the
// console remove the temporary files (SetConsoleCtrlHandler).

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "app/outputfile.h"
#include "app/utf16.h"
#include "render/winerrno.h"

namespace kelvox {

namespace {

// Temporary files for the console handler, which runs on a thread of its own
// while the conversion goes on: a fixed table with the same free -> filling
// -> ready -> free protocol as on POSIX, so the handler never reads a name
// being written.
enum : int { kFree, kFilling, kReady, kTaken };
constexpr int kTempSlots = 8;
constexpr std::size_t kMaxPath = 32768;  // the longest \\?\ path, in UTF-16 units
struct TempSlot {
    std::atomic<int> state{kFree};
    wchar_t path[kMaxPath];
};
TempSlot tempslots[kTempSlots];

int registertemp(const std::wstring& path) {
    if (path.size() >= kMaxPath) return -1;
    for (int i = 0; i < kTempSlots; ++i) {
        int expected = kFree;
        if (!tempslots[i].state.compare_exchange_strong(expected, kFilling)) continue;
        std::wmemcpy(tempslots[i].path, path.c_str(), path.size() + 1);
        tempslots[i].state.store(kReady);
        return i;
    }
    return -1;
}

void unregistertemp(int slot) {
    if (slot < 0) return;
    int expected = kReady;
    tempslots[slot].state.compare_exchange_strong(expected, kFree);
}

// The temporary file is open with FILE_SHARE_DELETE, so that deleting it
// here succeeds while it is being written: it goes when its last handle
// closes, at the latest when the process ends. A commit racing this fails
// (the file is pending deletion) and leaves the target as it was.
// Then the process ends as Windows' own handler ends it, with
// STATUS_CONTROL_C_EXIT, so that a script never takes an interrupted run for
// a finished one (wine 8's own handler exits with 0).
BOOL WINAPI removetemps(DWORD) {
    for (TempSlot& s : tempslots) {
        int expected = kReady;
        if (s.state.compare_exchange_strong(expected, kTaken)) ::DeleteFileW(s.path);
    }
    ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

const char* advice(int error) {
    switch (error) {
        case ENOSPC:
            return "Free some space on the disk and try again.";
        case EFBIG:
            return "Choose a place that takes larger files, or convert a shorter text.";
        case EACCES:
            return "Choose a folder you may write in, make the file writable, or close the program that has "
                   "it "
                   "open.";
        case EROFS:
            return "That disk is read-only: choose another place.";
        case ENOENT:
            return "Check that the folder exists, or choose another output name.";
        case ENAMETOOLONG:
            return "Choose a shorter name.";
        case EINVAL:
            return "Windows does not allow that name: choose another one.";
        case EPIPE:
            return "The program reading it stopped; start it again, or choose a file name.";
        default:
            return "Choose another output name, or try again.";
    }
}

// The folder part of a path with its delimiter ("" for the current folder).
std::string folderof(const std::string& path) {
    const std::size_t at = path.find_last_of("\\/:");
    return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

std::string randomsuffix() {
    static std::atomic<unsigned> counter{0};
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    auto mix = static_cast<unsigned long long>(now.QuadPart) ^
               (static_cast<unsigned long long>(::GetCurrentProcessId()) << 20) ^ (counter++ * 2654435761u);
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";  // names ignore case here
    std::string s;
    for (int i = 0; i < 8; ++i) {
        mix = mix * 6364136223846793005ull + 1442695040888963407ull;
        s += kChars[(mix >> 33) % (sizeof kChars - 1)];
    }
    return s;
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

std::string OutputFile::shown() const { return "'" + target_ + "'"; }

void OutputFile::discard() {
    if (fd_ >= 0) ::_close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::DeleteFileW(widen(temp_).c_str());
    temp_.clear();
    unregistertemp(slot_);
    slot_ = -1;
    kind_ = Kind::closed;
}

bool OutputFile::fail(int error, std::string* err) {
    if (err) {
        *err = "Could not write " + shown() + ": " + std::strerror(error) + ".";
        if (replacing_ && kind_ == Kind::named) *err += " The file there was left as it was.";
        *err += std::string(" ") + advice(error);
    }
    discard();
    return false;
}

bool OutputFile::open(const std::string& target, std::string* err) {
    discard();
    target_ = path_ = target;
    replacing_ = false;
    if (target.empty() || target.back() == '\\' || target.back() == '/') {
        const bool found = target.empty() || ::GetFileAttributesW(widen(target).c_str()) != INVALID_FILE_ATTRIBUTES;
        if (err)
            *err = found ? "Could not write '" + target + "': it is a folder. Give the name of a file to write."
                         : "Could not write into '" + target +
                               "': that folder does not exist. Create it first, or give the name of a file.";
        return false;
    }
    const std::wstring wide = widen(target);
    // What stands there: nothing, a folder, a file, or a device (NUL, CON,
    // a pipe), which only opening it tells.
    const HANDLE probe =
        ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        const DWORD e = ::GetLastError();
        if (e != ERROR_FILE_NOT_FOUND) return fail(errnoofwindows(e), err);
        return opentemp(false, 0, err);
    }
    const DWORD type = ::GetFileType(probe);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool described = type == FILE_TYPE_DISK && ::GetFileInformationByHandle(probe, &info);
    ::CloseHandle(probe);
    if (type != FILE_TYPE_DISK) return openinplace(err);
    if (!described) return fail(EIO, err);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (err) *err = "Could not write '" + target + "': it is a folder. Give the name of a file to write.";
        return false;
    }
    // Moving over a read-only file would succeed where writing it would not.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) return fail(EACCES, err);
    replacing_ = true;
    return opentemp(true, 0, err);
}

bool OutputFile::openinplace(std::string* err) {
    const HANDLE h = ::CreateFileW(widen(target_).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(errnoofwindows(::GetLastError()), err);
    if (::GetFileType(h) == FILE_TYPE_DISK) {  // a file took the name meanwhile: never write one in place
        ::CloseHandle(h);
        if (err) *err = "Could not write '" + target_ + "': it changed while it was being opened. Try again.";
        return false;
    }
    fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd_ < 0) {
        ::CloseHandle(h);
        return fail(EMFILE, err);
    }
    kind_ = Kind::inplace;
    return true;
}

bool OutputFile::opentemp(bool, mode_t, std::string* err) {
    // Hidden, and recognisably the target's.
    std::string base = path_.substr(folderof(path_).size());
    if (base.size() > 200) base = "kelvox";
    const std::string prefix = folderof(path_) + "." + base + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = prefix + randomsuffix() + ".tmp";
        const std::wstring wide = widen(name);
        // Read access too: an encoder may read back what it wrote.
        const HANDLE h =
            ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD e = ::GetLastError();
            if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) continue;
            return fail(errnoofwindows(e), err);
        }
        kind_ = Kind::named;
        temp_ = name;
        // The handler needs the full name: the program may change its folder.
        wchar_t full[kMaxPath];
        const DWORD n = ::GetFullPathNameW(wide.c_str(), kMaxPath, full, nullptr);
        slot_ = registertemp(n > 0 && n < kMaxPath ? std::wstring(full, n) : wide);
        fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
        if (fd_ < 0) {
            ::CloseHandle(h);
            return fail(EMFILE, err);
        }
        return true;
    }
    return fail(EEXIST, err);
}

bool OutputFile::write(std::span<const ByteSpan> parts, std::string* err) {
    if (fd_ < 0) {
        if (err) *err = "Could not write '" + target_ + "': the file is not open.";
        return false;
    }
    FdSink sink(fd_, "'" + target_ + "'");
    if (sink.write(parts, err)) return true;
    return fail(sink.error() ? sink.error() : EIO, err);
}

bool OutputFile::commit(std::string* err) {
    if (fd_ < 0) {
        if (err) *err = "Could not write '" + target_ + "': the file is not open.";
        return false;
    }
    if (kind_ == Kind::named) return commitnamed(err);
    const int closed = ::_close(fd_);
    fd_ = -1;
    if (closed != 0) return fail(errno, err);
    kind_ = Kind::closed;
    return true;
}

bool OutputFile::commitnamed(std::string* err) {
    const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
    // A crash must not leave the user's old file swapped for an unwritten
    // new one: the data reach the disk before the name moves.
    if (replacing_ && !::FlushFileBuffers(h)) return fail(errnoofwindows(::GetLastError()), err);
    const int closed = ::_close(fd_);
    fd_ = -1;
    if (closed != 0) return fail(errno, err);
    const std::wstring from = widen(temp_);
    // Shown like any other file once it is complete.
    ::SetFileAttributesW(from.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!::MoveFileExW(from.c_str(), widen(path_).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail(errnoofwindows(::GetLastError()), err);
    temp_.clear();
    discard();
    return true;
}

// Windows has no unnamed temporary files; never reached.
bool OutputFile::commitunnamed(std::string* err) { return commitnamed(err); }

// Windows has no file-size signal.
void ignorefilesizesignal() {}

void removetemponsignals() { ::SetConsoleCtrlHandler(removetemps, TRUE); }

}  // namespace kelvox
