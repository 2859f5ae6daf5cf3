// kelvox.conf: a file that reads gives back its bytes; a file kelvox-cli
// takes runs with a plain command line and reads in the window as kelvox-cli
// reads it; and what the window writes into it, kelvox-cli still takes, the
// window reads back, and every other line keeps its bytes.
//
// Input: control bytes for the window's changes, then the file.

#include <algorithm>
#include <string>

#include "app/configfile.h"
#include "app/windowsettings.h"
#include "cli/cli.h"
#include "fuzzinput.h"
#include "render/wav.h"

using namespace kelvox;

namespace {

constexpr AudioFileFormat kFormats[] = {AudioFileFormat::wav, AudioFileFormat::flac, AudioFileFormat::ogg,
                                        AudioFileFormat::opus, AudioFileFormat::mp3};

// A tag as a window would keep it: printable ASCII without blanks at its ends.
std::string tag(fuzz::Input& in) {
    std::string s;
    for (int n = in.byte() % 8; n > 0; --n) s += static_cast<char>(0x21 + in.byte() % 0x5E);
    return s;
}

// The lines that set none of `keys`, as the file has them.
FUZZ_NO_COVERAGE std::string otherlines(std::string text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);  // the byte-order mark is no line's
    static const char* const keys[] = {"frequency", "speed",  "wpm",    "effective", "stereo", "ramp",
                                       "signs",     "wabun-switch", "format", "bitrate", "title",  "artist",
                                       "album",     "comment"};
    std::string out;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = std::min(text.find('\n', from), text.size());
        const std::string line = text.substr(from, end - from + 1);
        const std::size_t start = line.find_first_not_of(" \t");
        const std::size_t equals = line.find('=');
        bool ours = false;
        if (start != std::string::npos && line[start] != '#' && equals != std::string::npos) {
            std::string key = line.substr(start, equals - start);
            key.erase(key.find_last_not_of(" \t") + 1);
            ours = std::find_if(std::begin(keys), std::end(keys), [&](const char* k) { return key == k; }) !=
                   std::end(keys);
        }
        if (!ours) out += line;
        from = end + 1;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    WindowSettings change;
    change.form.frequency = in.inrange(kMinFrequency, kMaxFrequency);
    change.form.speed = in.inrange(kMinSpeed, kMaxSpeed);
    change.form.stereo = in.byte() & 1;
    const int effective = in.inrange(0, kMaxSpeed);
    change.options.effective = effective < kSlowestSpeed ? 0 : effective;
    change.options.rampms = in.inrange(0, kMaxRampMs);
    change.options.signs = in.byte() & 1 ? SignSet::itu : SignSet::classic;
    change.options.wabunswitch = in.byte() & 1;
    change.options.format = kFormats[in.byte() % 5];
    change.options.bitrate = in.inrange(0, 320);
    change.options.tags.title = tag(in);
    change.options.tags.comment = tag(in);
    const std::uint8_t which = in.byte();  // the settings the window changes, a bit each
    fitoptions(change.form, &change.options);
    const std::string text(in.rest());

    ConfigFile file;
    std::string err;
    if (!file.parse(text, "kelvox.conf", &err)) {
        FUZZ_CHECK(err.starts_with("'kelvox.conf' line "), "a refusal without the line");
        return 0;
    }
    FUZZ_CHECK(file.text() == text, "the file's bytes changed on reading");

    CliOptions options;
    const bool clitakes = applyconfig(file, "kelvox.conf", &options, &err);
    FUZZ_CHECK(clitakes || err.starts_with("'kelvox.conf' line "), "a refusal without the line");
    std::vector<std::string> problems;
    const WindowSettings before = readwindowsettings(file, "kelvox.conf", &problems);
    if (clitakes) {
        // What kelvox-cli takes, it runs with and the window reads alike.
        const bool runs = parseargs({"in.txt"}, &options, &err);
        FUZZ_CHECK(runs, "a file kelvox-cli took fails a plain command line");
        FUZZ_CHECK(problems.empty(), "the window refuses what kelvox-cli took");
        const RenderSettings& r = options.settings;
        FUZZ_CHECK(before.form.frequency == r.frequency && before.form.stereo == r.stereo &&
                       before.form.speed == std::clamp(r.speed, kMinSpeed, kMaxSpeed) &&
                       before.options.effective == std::min(r.effective, before.form.speed) &&
                       before.options.rampms == r.rampms && before.options.signs == options.signs &&
                       before.options.wabunswitch == options.wabunswitch && before.options.format == options.format &&
                       before.options.bitrate == options.bitrate && before.options.tags.title == options.tags.title,
                   "the window reads the file otherwise than kelvox-cli");
    }

    // The window changes some of its settings and writes them.
    WindowSettings after = before;
    if (which & 1) after.form.frequency = change.form.frequency;
    if (which & 2) after.form.speed = change.form.speed;
    if (which & 4) after.form.stereo = change.form.stereo;
    if (which & 8) after.options.effective = change.options.effective, after.options.rampms = change.options.rampms;
    if (which & 16) after.options.signs = change.options.signs, after.options.wabunswitch = change.options.wabunswitch;
    if (which & 32) after.options.format = change.options.format, after.options.bitrate = change.options.bitrate;
    if (which & 64) after.options.tags = change.options.tags;
    fitoptions(after.form, &after.options);
    writewindowsettings(before, after, &file);
    const std::string written = file.text();
    ConfigFile again;
    FUZZ_CHECK(again.parse(written, "kelvox.conf", &err), "the window wrote a file that does not read");
    FUZZ_CHECK(otherlines(written).find(otherlines(text)) == 0, "the window changed a line of another key");
    if (clitakes) {
        CliOptions reread;
        FUZZ_CHECK(applyconfig(again, "kelvox.conf", &reread, &err), "the window wrote what kelvox-cli refuses");
        std::vector<std::string> none;
        FUZZ_CHECK(readwindowsettings(again, "kelvox.conf", &none) == after && none.empty(),
                   "the window does not read back what it wrote");
    }
    return 0;
}
