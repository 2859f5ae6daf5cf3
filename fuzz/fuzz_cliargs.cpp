// kelvox-cli's argument parsing: never crashes, always ends in options that
// can run or in a message, and gives the same answer every time (the parser
// keeps state between calls, so every run here follows another parse).
//
// Input: the arguments, each ended by a NUL byte (the last one need not be).

#include <string>

#include "cli/cli.h"
#include "fuzzinput.h"

using namespace kelvox;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    for (std::size_t from = 0; from < all.size();) {
        const std::size_t end = std::min(all.find('\0', from), all.size());
        args.emplace_back(all.substr(from, end - from));
        from = end + 1;
    }

    CliOptions options, again;
    std::string err, againerr;
    const bool ok = parseargs(args, &options, &err);
    FUZZ_CHECK(ok == parseargs(args, &again, &againerr) && err == againerr,
               "a second parse answered otherwise");
    if (!ok) {
        FUZZ_CHECK(!err.empty(), "parsing failed without a message");
        return 0;
    }
    FUZZ_CHECK(options.input == again.input && options.output == again.output &&
                   options.settings.frequency == again.settings.frequency &&
                   options.settings.speed == again.settings.speed &&
                   options.settings.stereo == again.settings.stereo && options.encoding == again.encoding &&
                   options.signs == again.signs && options.wabunswitch == again.wabunswitch,
               "a second parse gave other options");
    if (options.help || options.version) return 0;
    const RenderSettings& s = options.settings;
    FUZZ_CHECK(s.frequency >= kMinFrequency && s.frequency <= kMaxFrequency, "frequency out of range");
    FUZZ_CHECK(s.speed >= kMinSpeed && s.speed <= kMaxSpeed, "speed out of range");
    FUZZ_CHECK(!(options.input == "-" && options.output.empty()), "standard input without -o");
    FUZZ_CHECK(!(options.play && options.output == "-"), "--play on standard output");
    FUZZ_CHECK(!(options.play && options.dryrun), "--play with --dry-run");
    return 0;
}
