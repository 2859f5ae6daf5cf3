#pragma once
// Small helpers shared by the tests: scratch folders and whole-file reads.

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/textstream.h"
#include "littleendian.h"
#include "morse/codetable.h"

namespace kelvox::test {

// For tests that only make sense on one system: they skip on the other with
// the reason, so that each body reads the same everywhere.
#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

// The sequence of the text in the file at `path`, as the conversion streams
// it (one part, no words).
std::vector<int> sequenceof(const std::string& path, const CodeTable& codetable,
                            const StreamOptions& options = {});

// A fresh empty folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Names of the entries in the folder, sorted.
    std::vector<std::string> entries() const { return entriesof(path_); }
    static std::vector<std::string> entriesof(const std::string& folder);

private:
    std::string path_;
};

void writefile(const std::string& path, const std::string& bytes);

// Descriptors for the code that writes to one: a file created (or emptied)
// for writing, or opened for reading only; -1 when it cannot be opened.
int openwrite(const std::string& path);
int openread(const std::string& path);
void closefd(int fd);

// Everything written into a pipe until its write end closes: standard
// output as a pipe, where nothing written can be gone back to.
class PipeReader {
public:
    PipeReader();
    ~PipeReader();
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;
    int fd() const { return write_; }
    // Closes the write end and returns what came through.
    std::string take();

private:
    void closewrite();
    int read_ = -1, write_ = -1;
    std::string bytes_;
    std::thread thread_;
};
std::string readfile(const std::string& path);
bool exists(const std::string& path);
void makefolder(const std::string& path);
// Whether this process may write the file at `path`, as the system judges
// it (root may write a read-only file on POSIX).
bool canwrite(const std::string& path);
// Takes write permission from a file or folder, or gives it back.
void setwritable(const std::string& path, bool writable);
// A UTF-8 name, as the program keeps names, as a path.
std::filesystem::path fspath(const std::string& utf8);

// A pipe's two ends (not inherited by programs started), and raw reads and
// writes on a descriptor: what read(2) and write(2) return.
void makepipe(int fds[2]);
long readfd(int fd, void* bytes, std::size_t size);
long writefd(int fd, const void* bytes, std::size_t size);
bool rewindfd(int fd);

// Environment variables, UTF-8 names and values; nullopt: not set.
std::optional<std::string> getenvvar(const std::string& name);
void setenvvar(const std::string& name, const std::optional<std::string>& value);

// One variable changed for a while and put back as it was.
class ScopedEnv {
public:
    explicit ScopedEnv(std::string name) : name_(std::move(name)), saved_(getenvvar(name_)) {}
    ScopedEnv(std::string name, const std::optional<std::string>& value) : ScopedEnv(std::move(name)) {
        set(value);
    }
    ~ScopedEnv() { setenvvar(name_, saved_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    void set(const std::optional<std::string>& value) { setenvvar(name_, value); }

private:
    std::string name_;
    std::optional<std::string> saved_;
};

// Another program run by the tests: its arguments go to it one each as they
// are (on Windows quoted by the rules its run time unquotes them with),
// standard input empty, standard output and error into files.
class Process {
public:
    Process() = default;
    ~Process();  // a program still running is ended
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts argv[0] (a path). False with a message when it cannot. On
    // Windows the program gets a console of its own without a window, and
    // with `owngroup` a process group of its own: Ctrl-Break can then be
    // sent to it alone, but it ignores Ctrl-C, as Windows has it.
    bool start(const std::vector<std::string>& argv, const std::string& outpath, const std::string& errpath,
               std::string* err, bool owngroup = false);
    bool running();
    // What a user's Ctrl-C does (SIGINT), and Ctrl-Break on Windows (SIGTERM,
    // the polite stop, elsewhere). False with a message when the system
    // would not deliver it.
    bool interrupt(std::string* err);
    bool breakin(std::string* err);
    // Waits for the end: the exit status; killed by a signal: 128 + its number.
    int wait();
    // Waits at most `seconds` for the end; false when it is still running.
    bool waitfor(int seconds);

private:
    void end();
#ifdef _WIN32
    void* process_ = nullptr;
    unsigned long id_ = 0;
#else
    int pid_ = -1;
#endif
    bool waited_ = false;
    int status_ = -1;
};

// Runs a program to its end: its exit status (as Process::wait) and what it
// wrote to standard output and error.
struct Ran {
    int status = -1;
    std::string out, errors;
};
Ran runprogram(const std::vector<std::string>& argv);

// Caps the size of files this process may write while it lives: a write past
// the cap fails (SIGXFSZ is ignored) instead of killing the test.
// Windows has no such cap: there kHaveFileSizeLimit is false and the object
// does nothing.
#ifdef _WIN32
inline constexpr bool kHaveFileSizeLimit = false;
#else
inline constexpr bool kHaveFileSizeLimit = true;
#endif
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
#ifndef _WIN32
    rlimit saved_{};
#endif
};

}  // namespace kelvox::test
