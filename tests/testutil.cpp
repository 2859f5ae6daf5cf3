#include "testutil.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "app/outputfile.h"
#include "app/parts.h"

namespace kelvox::test {

namespace {

// UTF-8 in a std::string, as the program keeps names, to a path and back.
std::filesystem::path pathof(const std::string& utf8) { return std::u8string(utf8.begin(), utf8.end()); }
std::string utf8of(const std::filesystem::path& path) {
    const std::u8string s = path.u8string();
    return {s.begin(), s.end()};
}

class Collect : public PartSink {
public:
    bool beginpart(int, std::string*) override { return true; }
    bool elements(std::span<const std::int16_t> run, std::string*) override {
        slots.insert(slots.end(), run.begin(), run.end());
        return true;
    }
    bool endpart(std::string*) override { return true; }
    std::vector<int> slots;
};

}  // namespace

std::vector<int> sequenceof(const std::string& path, const CodeTable& codetable, const StreamOptions& options) {
    TextInput input;
    std::string err;
    if (input.openfile(path, &err) != ReadStatus::ok) throw std::runtime_error(err);
    Collect collect;
    const WavLayout any;
    PartCutter cutter({&collect}, Timeline(any), 0);
    if (streamtext(input, codetable, options, cutter, nullptr, &err) != ReadStatus::ok) throw std::runtime_error(err);
    return collect.slots;
}

TempDir::TempDir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path path = base / ("kelvox-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(path)) {
            path_ = utf8of(path);
            return;
        }
    }
    throw std::runtime_error("could not make a scratch folder in " + utf8of(base));
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(pathof(path_), ec);
}

std::vector<std::string> TempDir::entriesof(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(pathof(folder)))
        names.push_back(utf8of(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

void writefile(const std::string& path, const std::string& bytes) {
    std::ofstream out(pathof(path), std::ios::binary);
    out << bytes;
}

std::string readfile(const std::string& path) {
    std::ifstream in(pathof(path), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(pathof(path), ec);
}

int openwrite(const std::string& path) {
#ifdef _WIN32
    return ::_wopen(pathof(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, 0644);
#else
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
#endif
}

int openread(const std::string& path) {
#ifdef _WIN32
    return ::_wopen(pathof(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
#else
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
}

void closefd(int fd) {
#ifdef _WIN32
    ::_close(fd);
#else
    ::close(fd);
#endif
}

PipeReader::PipeReader() {
    int fds[2];
#ifdef _WIN32
    if (::_pipe(fds, 65536, _O_BINARY | _O_NOINHERIT) != 0) throw std::runtime_error("pipe failed");
#else
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
#endif
    read_ = fds[0];
    write_ = fds[1];
    thread_ = std::thread([this] {
        char buf[65536];
#ifdef _WIN32
        for (int n; (n = ::_read(read_, buf, sizeof buf)) > 0;) bytes_.append(buf, static_cast<std::size_t>(n));
#else
        for (ssize_t n; (n = ::read(read_, buf, sizeof buf)) > 0;) bytes_.append(buf, static_cast<std::size_t>(n));
#endif
    });
}

PipeReader::~PipeReader() {
    closewrite();
    thread_.join();
    closefd(read_);
}

std::string PipeReader::take() {
    closewrite();
    thread_.join();
    thread_ = std::thread([] {});
    return bytes_;
}

void PipeReader::closewrite() {
    if (write_ >= 0) closefd(write_);
    write_ = -1;
}

#ifndef _WIN32
FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    ignorefilesizesignal();
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit capped = saved_;
    capped.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &capped);
}

FileSizeLimit::~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }
#endif

}  // namespace kelvox::test
