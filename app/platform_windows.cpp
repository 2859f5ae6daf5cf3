#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>

#include "app/platform.h"
#include "app/utf16.h"

namespace kelvox {

const char kPathSeparators[] = "\\/";

namespace {

// Opens what stands at `path` to ask about it; `follow` false opens a link
// itself.
HANDLE openfacts(const std::string& path, bool follow) {
    return ::CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

bool facts(const std::string& path, bool follow, DWORD* type, BY_HANDLE_FILE_INFORMATION* info) {
    const HANDLE h = openfacts(path, follow);
    if (h == INVALID_HANDLE_VALUE) return false;
    *type = ::GetFileType(h);
    const bool ok = *type != FILE_TYPE_DISK || ::GetFileInformationByHandle(h, info);
    ::CloseHandle(h);
    return ok;
}

}  // namespace

PathKind pathkind(const std::string& path) {
    DWORD type = 0;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!facts(path, false, &type, &info)) return PathKind::none;
    if (type != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return PathKind::other;
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::folder : PathKind::file;
}

bool isfolder(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool samefile(const std::string& a, const std::string& b) {
    DWORD ta = 0, tb = 0;
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    return facts(a, true, &ta, &ia) && facts(b, true, &tb, &ib) && ta == FILE_TYPE_DISK &&
           tb == FILE_TYPE_DISK && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

bool filesize(const std::string& path, std::uint64_t* bytes) {
    DWORD type = 0;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!facts(path, true, &type, &info) || type != FILE_TYPE_DISK ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    *bytes = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return true;
}

bool removefile(const std::string& path) { return ::DeleteFileW(widen(path).c_str()) != 0; }

// The C run time that mingw-w64 links (msvcrt.dll) holds at most 2048
// descriptors, the encoders' files among them.
bool allowopenfiles(std::size_t count) {
    constexpr std::size_t kSpare = 64;
    return count + kSpare <= 2048;
}

int openread(const std::string& path) {
    std::u16string wide;
    if (!utf8to16(path, &wide)) {
        errno = ENOENT;
        return -1;
    }
    const int fd = ::_wopen(reinterpret_cast<const wchar_t*>(wide.c_str()), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    // A folder cannot be opened as a file here: say what it is, not that
    // access was denied.
    if (fd < 0 && errno == EACCES && isfolder(path)) errno = EISDIR;
    return fd;
}

// Windows deletes the file once its last handle closes; its name is one no
// other run takes (this process's id and a count), and nothing else opens it.
int anonymousfile(const std::string& folder) {
    static unsigned count = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = folder + "\\.kelvox-input-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                 std::to_string(++count) + ".tmp";
        const HANDLE h = ::CreateFileW(widen(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                                       nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD e = ::GetLastError();
            if (e == ERROR_FILE_EXISTS) continue;
            errno = e == ERROR_PATH_NOT_FOUND || e == ERROR_FILE_NOT_FOUND ? ENOENT
                    : e == ERROR_ACCESS_DENIED                              ? EACCES
                    : e == ERROR_DISK_FULL                                  ? ENOSPC
                                                                            : EIO;
            return -1;
        }
        const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
        if (fd < 0) ::CloseHandle(h);
        return fd;
    }
    errno = EEXIST;
    return -1;
}

const char kConfigPathShown[] = "%APPDATA%\\kelvox\\kelvox.conf";

std::string configpath() {
    // The first call asks for the size, the terminating NUL included.
    const DWORD size = ::GetEnvironmentVariableW(L"APPDATA", nullptr, 0);
    if (size <= 1) return "";
    std::wstring folder(size, L'\0');
    const DWORD n = ::GetEnvironmentVariableW(L"APPDATA", folder.data(), size);
    if (n == 0 || n >= size) return "";
    return utf16to8(std::u16string(reinterpret_cast<const char16_t*>(folder.data()), n)) + "\\kelvox\\kelvox.conf";
}

// Access rights on Windows are a matter of ACLs that no attribute shows: a
// file made and removed at once is the only sure answer.
bool canwritefolder(const std::string& folder) {
    std::wstring probe = widen(folder);
    if (!probe.empty() && probe.back() != L'\\' && probe.back() != L'/') probe += L'\\';
    probe += L".kelvox-write-check";
    const HANDLE h = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    return true;
}

std::string homefolder() {
    if (const wchar_t* home = ::_wgetenv(L"USERPROFILE"); home && *home)
        return utf16to8(std::u16string(reinterpret_cast<const char16_t*>(home)));
    return "";
}

std::string tempfolder() {
    if (const wchar_t* dir = ::_wgetenv(L"TMPDIR"); dir && *dir)
        return utf16to8(std::u16string(reinterpret_cast<const char16_t*>(dir)));
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
    if (n == 0 || n > MAX_PATH) return ".";
    std::string dir = utf16to8(std::u16string(reinterpret_cast<const char16_t*>(buffer), n));
    if (dir.size() > 3 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();  // keep C:\ whole
    return dir;
}

}  // namespace kelvox
