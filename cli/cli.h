#pragma once
// kelvox-cli: argument parsing and one run, apart from main() so that tests
// can drive it with their own descriptors, streams and launcher.

#include <iosfwd>
#include <string>
#include <vector>

#include "app/configfile.h"
#include "app/encoding.h"
#include "app/player.h"
#include "render/encoder.h"
#include "render/wav.h"

namespace kelvox {

struct CliOptions {
    RenderSettings settings;
    std::vector<std::string> inputs;  // "-" (at most once) reads standard input
    // Empty: each output beside its input. A folder: the outputs go into it.
    // Otherwise (one input only) the output file; "-" writes standard output.
    std::string output;
    // -s or -w given on the command line (a configuration file's are
    // told apart once it is applied).
    bool speedgiven = false;
    int wpm = 0;              // -w: the speed in words per minute; then -e is in them too
    // -s or -w with several speeds: the character speeds (characters per
    // minute once parsed) of one output each; empty for one speed.
    std::vector<int> speeds;
    bool wpmgiven = false;
    std::string effective;    // -e as given, read once the unit of the speed is known
    bool effectivegiven = false;
    TextEncoding encoding = TextEncoding::automatic;
    SignSet signs = SignSet::classic;
    bool wabunswitch = false;  // DO before kana after Latin, SN before Latin after kana
    int wordgap = 7;           // units of a word gap
    bool paragraphsign = false;  // BT at a blank line
    bool squeeze = false;        // a run of blanks makes one word gap
    std::string map;           // --map: a file of FROM=TO lines; "": none
    bool listsigns = false;    // print the characters the sign set keys, and nothing else
    AudioFileFormat format = AudioFileFormat::wav;
    bool formatgiven = false;  // --format was given; otherwise the output's extension decides
    int bitrate = 0;           // kbps; 0: the format's default
    bool bitrategiven = false;  // --bitrate was given
    // The format a configuration file's bitrate was set for: another format
    // the output chooses gets its own default.
    AudioFileFormat bitratefor = AudioFileFormat::wav;
    int splitminutes = 0;   // parts of at most this many minutes; 0: none
    std::string chapter;    // a part starts at each line beginning with this word
    int splitwords = 0;     // parts of at most this many words; 0: none
    bool commands = false;  // read commands written in the text (|w20, |f600, ...)
    int speedstep = 0;      // minutes of audio after which the speed rises by 1 wpm; 0: never
    bool speedstepkeep = false;  // the climb goes on across parts
    AudioTags tags;
    std::string subtitles;  // a .vtt or .srt file to write too
    bool play = false;
    bool quiet = false;   // no summary, no progress
    bool dryrun = false;  // read and summarise, write nothing
    bool help = false;
    bool version = false;
    std::string config;      // --config: the configuration file to read instead of the usual one
    bool noconfig = false;   // --no-config: read none
    std::string configread;  // the configuration file whose settings were applied; "": none
};

// Parses the arguments after the program name by the GNU conventions
// (getopt_long) onto *options, which a configuration file may have set
// (applyconfig): what the command line gives overrides it. Returns false
// with a message for anything malformed or out of range. getopt_long's
// state is global: one parse at a time.
bool parseargs(const std::vector<std::string>& args, CliOptions* options, std::string* err);

// Applies a configuration file named `name` to *options, before the command
// line: each KEY = VALUE is the option --KEY with its value, a switch
// (--stereo) takes yes or no, and what only the command line may give
// (--output, --help, ...) is refused. The effective speed is in the unit of
// the file's own speed. Returns false with "'NAME' line N: " and the
// option's own message.
bool applyconfig(const ConfigFile& file, const std::string& name, CliOptions* options, std::string* err);

std::string usage();

struct CliIo {
    int in = 0;   // standard input
    int out = 1;  // standard output
    std::ostream* text;     // help and version
    std::ostream* errors;   // messages
    Launcher* launcher;
    bool errorsterminal = false;  // `errors` is a terminal: show progress on long renders
    // The configuration file read unless --config or --no-config says
    // otherwise (app/platform.h: configpath); "": none. Its absence is no error.
    std::string config{};
};

// Runs kelvox-cli and returns its exit status: 0 done, 1 failed, 2 bad usage.
int runcli(const std::vector<std::string>& args, const CliIo& io);

}  // namespace kelvox
