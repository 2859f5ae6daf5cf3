#include "testutil.h"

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
