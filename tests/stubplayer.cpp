// A stand-in for a media player, for the tests: appends its arguments to
// the file KELVOX_STUB_LOG names, as "COUNT|FIRST|SECOND...\n" in UTF-8,
// then exits with the status KELVOX_STUB_STATUS gives (0 when unset).

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "app/utf16.h"

namespace {
std::string utf8(const wchar_t* wide) {
    return kelvox::utf16to8(std::u16string(wide, wide + std::char_traits<wchar_t>::length(wide)));
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(utf8(argv[i]));
    const wchar_t* log = ::_wgetenv(L"KELVOX_STUB_LOG");
    const wchar_t* status = ::_wgetenv(L"KELVOX_STUB_STATUS");
    const std::string statustext = status ? utf8(status) : "0";
    std::FILE* out = log ? ::_wfopen(log, L"ab") : nullptr;
#else
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const char* log = std::getenv("KELVOX_STUB_LOG");
    const char* status = std::getenv("KELVOX_STUB_STATUS");
    const std::string statustext = status ? status : "0";
    std::FILE* out = log ? std::fopen(log, "ab") : nullptr;
#endif
    if (!out) return 125;
    std::string line = std::to_string(args.size());
    for (const std::string& a : args) line += "|" + a;
    line += "\n";
    std::fwrite(line.data(), 1, line.size(), out);
    std::fclose(out);
    return std::atoi(statustext.c_str());
}
