#include "app/player.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace kelvox {

namespace {

// The executable that `name` runs: itself when it holds a '/', else the
// first match in PATH. Empty when there is none.
std::string findprogram(const std::string& name) {
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = end > start ? dirs.substr(start, end - start) : std::string(".");
        std::string candidate = std::move(dir);
        candidate += '/';
        candidate += name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

}  // namespace

std::string programdir() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./";
    std::string exe(buf, static_cast<std::size_t>(n));
    return exe.substr(0, exe.rfind('/') + 1);
}

bool spawndetached(const std::vector<std::string>& argv, const std::string& workdir, std::string* err) {
    const std::string program = findprogram(argv.at(0));
    if (program.empty()) {
        if (err) *err = "Could not start " + argv[0] + ": the program was not found.";
        return false;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // The grandchild reports a failed exec through this pipe; a successful
    // exec closes it (close-on-exec) with nothing written.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        if (err) *err = "Could not start " + argv[0] + ": " + std::strerror(errno) + ".";
        return false;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        const int e = errno;
        ::close(report[0]);
        ::close(report[1]);
        if (err) *err = "Could not start " + argv[0] + ": " + std::strerror(e) + ".";
        return false;
    }
    if (child == 0) {
        // Fork twice so the program is not our child and leaves no zombie.
        ::setsid();
        if (::fork() != 0) ::_exit(0);
        int e = 0;
        if (!workdir.empty() && ::chdir(workdir.c_str()) != 0) e = errno;
        if (e == 0) {
            ::execv(program.c_str(), args.data());
            e = errno;
        }
        [[maybe_unused]] ssize_t w = ::write(report[1], &e, sizeof e);
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int e = 0;
    ssize_t got;
    while ((got = ::read(report[0], &e, sizeof e)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof e)) {
        if (err) *err = "Could not start " + argv[0] + ": " + std::strerror(e) + ".";
        return false;
    }
    return true;
}

SystemLauncher::SystemLauncher(std::string programdir) : programdir_(std::move(programdir)) {}

bool SystemLauncher::play(const std::string& path, std::string* err) {
    // The player starts in another folder, and a name that begins with '-'
    // must not read as an option: hand it an absolute path.
    std::string wavpath = path;
    if (!wavpath.empty() && wavpath[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) != nullptr) wavpath = std::string(cwd) + "/" + wavpath;
    }
    const std::string player = programdir_ + "mplayer2.exe";
    if (::access(player.c_str(), X_OK) == 0) return spawndetached({player, wavpath}, programdir_, err);
    return spawndetached({"xdg-open", wavpath}, "", err);
}

bool SystemLauncher::openurl(const std::string& url, std::string* err) {
    return spawndetached({"xdg-open", url}, programdir_, err);
}

}  // namespace kelvox
