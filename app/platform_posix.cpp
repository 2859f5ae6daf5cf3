/*
 * Answers questions about paths, folders and limits straight from the system and the environment,
 * keeping nothing between calls. Failure shows in the return value, and the functions that open
 * files leave errno as the system call set it. Only allowopenfiles changes the process itself, so
 * it has to run before the many files are opened.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "app/platform.h"

namespace kelvox {

const char kPathSeparators[] = "/";

PathKind pathkind(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return PathKind::none;
    if (S_ISREG(st.st_mode)) return PathKind::file;
    if (S_ISDIR(st.st_mode)) return PathKind::folder;
    // A symbolic link ends here even when it leads to a file or folder, since lstat looks at the
    // link itself.
    return PathKind::other;
}

bool isfolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool samefile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    // Inode numbers are unique only within one file system, so the device must match too.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool filesize(const std::string& path, std::uint64_t* bytes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *bytes = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool removefile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool allowopenfiles(std::size_t count) {
    constexpr rlim_t kSpare = 64;  // the program's own descriptors and the libraries'
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return true;
    const rlim_t needed = static_cast<rlim_t>(count) + kSpare;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed) return true;
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= needed) {
        // Only the soft limit moves: for 1000 files with limits of 1024 and 4096, it becomes 1064.
        limit.rlim_cur = needed;
        if (::setrlimit(RLIMIT_NOFILE, &limit) == 0) return true;
    }
    return false;
}

int openread(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

int anonymousfile(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    // These errors mean that the kernel or file system lacks O_TMPFILE; others, such as a missing
    // folder, would defeat the named file too.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    // A file system without unnamed files: a named one, unlinked at once.
    std::string name = folder + "/.kelvox-input.XXXXXX";
    // mkostemp writes the chosen name over the X's, and unlink needs that name.
    const int made = ::mkostemp(name.data(), O_CLOEXEC);
    if (made >= 0) ::unlink(name.c_str());
    return made;
}

const char kConfigPathShown[] = "$XDG_CONFIG_HOME/kelvox/kelvox.conf (~/.config/kelvox/kelvox.conf when unset)";

std::string configpath() {
    // The XDG base directories: a relative XDG_CONFIG_HOME is to be ignored.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return std::string(config) + "/kelvox/kelvox.conf";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.config/kelvox/kelvox.conf";
    return "";
}

bool canwritefolder(const std::string& folder) { return ::access(folder.c_str(), W_OK) == 0; }

std::string homefolder() {
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

std::string tempfolder() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

}  // namespace kelvox
