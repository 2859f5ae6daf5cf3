#pragma once
// Small helpers shared by the tests: scratch folders and whole-file reads.

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "app/textstream.h"
#include "littleendian.h"
#include "morse/codetable.h"

namespace kelvox::test {

// The sequence of the text in the file at `path`, as the conversion streams
// it (one part, no words).
std::vector<int> sequenceof(const std::string& path, const CodeTable& codetable, const StreamOptions& options = {});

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

#ifndef _WIN32
// Caps the size of files this process may write while it lives: a write past
// the cap fails (SIGXFSZ is ignored) instead of killing the test.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
};
#endif

}  // namespace kelvox::test
