// kelvox-cli's argument parsing: never crashes, always ends in options that
// can run or in a message, and gives the same answer every time (the parser
// keeps state between calls, so every run here follows another parse).
//
// Input: the arguments, each ended by a NUL byte (the last one need not be).

#include <algorithm>
#include <string>

#include "cli/cli.h"
#include "fuzzinput.h"

using namespace kelvox;

// Splits the bytes into arguments and parses them twice, each time into fresh options, then
// compares the result, the message and a chosen set of fields. A refusal ends the run once its
// message is known not to be empty. Accepted options go on to range and combination checks, unless
// they ask for help, the version or the sign list.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    for (std::size_t from = 0; from < all.size();) {
        // Without a further NUL, find gives npos and min turns it into the end of the data. Two
        // NULs in a row make an empty argument, while a NUL at the very end adds none.
        const std::size_t end = std::min(all.find('\0', from), all.size());
        args.emplace_back(all.substr(from, end - from));
        from = end + 1;
    }

    CliOptions options, again;
    std::string err, againerr;
    const bool ok = parseargs(args, &options, &err);
    // The && makes the second parse fill againerr before the messages are compared.
    FUZZ_CHECK(ok == parseargs(args, &again, &againerr) && err == againerr,
               "a second parse answered otherwise");
    if (!ok) {
        FUZZ_CHECK(!err.empty(), "parsing failed without a message");
        return 0;
    }
    const RenderSettings &s = options.settings, &t = again.settings;
    FUZZ_CHECK(options.inputs == again.inputs && options.output == again.output &&
                   s.frequency == t.frequency && s.speed == t.speed && s.stereo == t.stereo &&
                   s.effective == t.effective && s.rampms == t.rampms && options.encoding == again.encoding &&
                   options.signs == again.signs && options.wabunswitch == again.wabunswitch &&
                   options.speeds == again.speeds && s.samplerate == t.samplerate &&
                   s.channels == t.channels && options.wordgap == again.wordgap &&
                   options.splitwords == again.splitwords &&
                   options.commands == again.commands && options.speedstep == again.speedstep &&
                   options.speedstepkeep == again.speedstepkeep,
               "a second parse gave other options");
    if (options.help || options.version || options.listsigns) return 0;
    // What the parser accepts, the renderer must take, at every speed.
    FUZZ_CHECK(checksettings(s, &err), "the settings are out of the renderer's ranges");
    for (const int speed : options.speeds) {
        // Only the speed is swapped in the copy, so the other settings are checked together with
        // each speed in turn.
        RenderSettings at = s;
        at.speed = speed;
        FUZZ_CHECK(checksettings(at, &err), "a speed of several is out of the renderer's ranges");
    }
    // One speed stays in settings.speed with the list empty, so the list holds none or at least
    // two.
    FUZZ_CHECK(options.speeds.size() != 1, "one speed is kept as a list");
    FUZZ_CHECK(options.wordgap >= kMinWordGap && options.wordgap <= kMaxWordGap,
               "the word gap is out of range");
    FUZZ_CHECK(!(options.speeds.size() > 1 && options.output == "-"), "several speeds to standard output");
    const auto stdins = std::count(options.inputs.begin(), options.inputs.end(), "-");
    FUZZ_CHECK(!options.inputs.empty() && stdins <= 1, "no input, or standard input twice");
    // An empty output means beside the input, and standard input has no such place.
    FUZZ_CHECK(!(stdins == 1 && options.output.empty()), "standard input without -o");
    FUZZ_CHECK(!(options.inputs.size() > 1 && options.output == "-"), "several inputs to standard output");
    FUZZ_CHECK(!(options.play && options.output == "-"), "--play on standard output");
    FUZZ_CHECK(!(options.play && options.dryrun), "--play with --dry-run");
    // 0 means no climb, so 0 passes only without speedstepkeep; 1440 itself is still in range.
    FUZZ_CHECK(options.speedstep >= 0 && options.speedstep <= 1440 && (options.speedstep > 0 || !options.speedstepkeep),
               "a climb out of range, or kept without climbing");
    return 0;
}
