#include "cli/cli.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <ostream>
#include <sstream>

#include "app/conversion.h"
#include "app/keying.h"
#include "app/naming.h"
#include "app/optionvalues.h"
#include "app/platform.h"
#include "app/subtitles.h"
#include "app/summary.h"
#include "cli/progress.h"

#ifndef KELVOX_VERSION
#define KELVOX_VERSION "0"
#endif

namespace kelvox {

namespace {

bool parseint(const std::string& text, int low, int high, const char* what, const char* unit,
              int* value, std::string* err) {
    return parsewhole(text, low, high, what, unit, value, err);
}

// One speed, or several as "15,20,25" (each one output): each a whole number
// from low to high, none twice.
bool parsespeeds(const std::string& text, int low, int high, const char* unit, std::vector<int>* speeds,
                 std::string* err) {
    speeds->clear();
    for (std::size_t from = 0;;) {
        const std::size_t comma = std::min(text.find(',', from), text.size());
        int v = 0;
        if (!parseint(text.substr(from, comma - from), low, high, "The speed", unit, &v, err)) return false;
        if (std::find(speeds->begin(), speeds->end(), v) != speeds->end()) {
            *err = "The speed " + std::to_string(v) + " is given twice in '" + text +
                   "'; each speed makes one output.";
            return false;
        }
        speeds->push_back(v);
        if (comma == text.size()) return true;
        from = comma + 1;
    }
}

// What a conversion did (or would do), on standard error (with several texts
// the first line names the text):
//   kelvox-cli: 12 characters sent (text read as UTF-8).
//   kelvox-cli: 4 characters have no Morse code: ッ ×3, / ×1.
//   kelvox-cli: wrote 'in.wav': 14.3 seconds, 157,848 bytes.
// and for parts
//   kelvox-cli: wrote 2 parts, 19 min 58 s in all:
//   kelvox-cli:   'in-001.wav': 10 min 00 s, 13,230,044 bytes
//   kelvox-cli:   'in-002.wav': 9 min 58 s, 13,186,940 bytes
void printsummary(std::ostream& errors, const std::string& input, const TextSummary& text,
                  const std::vector<WrittenFile>& files, const ConversionSettings& settings, bool dryrun) {
    errors << "kelvox-cli: " << (input.empty() ? "" : input + ": ") << withcommas(text.sent)
           << (text.sent == 1 ? " character" : " characters") << " sent (text read as "
           << encodingname(text.readas) << ").\n";
    const std::string uncoded = uncodedmessage(text);
    if (!uncoded.empty()) errors << "kelvox-cli: " << uncoded << "\n";
    if (!text.folded.empty()) {
        std::uint64_t letters = 0;
        for (const FoldedChar& f : text.folded) letters += f.count;
        errors << "kelvox-cli: " << withcommas(letters) << (letters == 1 ? " letter" : " letters")
               << " sent without " << (letters == 1 ? "its marks: " : "their marks: ") << foldedlist(text)
               << ".\n";
    }
    const std::string hint = encodinghint(text);
    if (!hint.empty()) errors << "kelvox-cli: " << hint << "\n";
    if (settings.commands && !stretchesmessage(text).empty())
        errors << "kelvox-cli: " << stretchesmessage(text) << ".\n";
    if (settings.climb.minutes > 0 && !climbmessage(text).empty())
        errors << "kelvox-cli: " << climbmessage(text) << ".\n";
    auto shown = [](const WrittenFile& f) {
        std::string s = (f.path == "-" ? std::string("standard output") : "'" + f.path + "'");
        return s;
    };
    auto holds = [](const WrittenFile& f) {
        return describeduration(f.seconds) + (f.sizeknown ? ", " + withcommas(f.bytes) + " bytes" : "");
    };
    const std::string verb = dryrun ? "dry run, nothing written; " : "wrote ";
    if (!settings.parts()) {
        const WrittenFile& f = files.front();
        if (dryrun)
            errors << "kelvox-cli: dry run, nothing written; " << shown(f) << " would hold " << holds(f) << ".\n";
        else
            errors << "kelvox-cli: wrote " << shown(f) << ": " << holds(f) << ".\n";
    } else {
        double seconds = 0;
        for (const WrittenFile& f : files) seconds += f.seconds;
        const std::string count = files.size() == 1 ? "1 part" : withcommas(files.size()) + " parts";
        errors << "kelvox-cli: " << verb << (dryrun ? count + " would hold " : count + ", ")
               << describeduration(seconds) << " in all:\n";
        for (const WrittenFile& f : files) errors << "kelvox-cli:   " << shown(f) << ": " << holds(f) << "\n";
    }
    if (!settings.subtitles.empty()) {
        const std::string first = "'" + subtitlepath(settings, 1) + "'";
        const int count = static_cast<int>(files.size());
        errors << "kelvox-cli: " << (dryrun ? "would write" : "wrote") << " the subtitles " << first
               << (count > 1 ? " to '" + subtitlepath(settings, count) + "'" : std::string()) << ".\n";
    }
}

// Why the real run of a dry run would fail on a WAV too large to write, and
// the ways out.
std::string toolongdryrun(const WrittenFile& file, const CliOptions& options) {
    return (file.path == "-" ? std::string("The WAV on standard output") : "'" + file.path + "'") +
           " would be " + withcommas(file.bytes) + " bytes, more than the " + withcommas(kMaxDataSize + 44) +
           " bytes a WAV file can hold, so a real run would fail. Save it as .flac or .mp3 (--format), " +
           (options.settings.stereo ? "cut it into parts (--split-minutes), or leave out --stereo."
                                    : "or cut it into parts (--split-minutes).");
}

// The files a conversion would write, as the plan has them.
std::vector<WrittenFile> plannedfiles(const ConversionPlan& plan, const ConversionSettings& settings,
                                      const std::string& output) {
    std::vector<WrittenFile> files;
    for (std::size_t k = 0; k < plan.partframes.size(); ++k)
        files.push_back({output == "-" ? output : audiopath(output, settings, static_cast<int>(k) + 1),
                         plan.seconds(k), plan.wavsize(k, settings), settings.format == AudioFileFormat::wav});
    return files;
}

// The command line's options, one row each: getopt_long's tables, the help
// text and what each option does all come from here. A new option is a row
// here and a field in CliOptions.
struct OptionRow {
    const char* name;   // the long form, --name
    char letter;        // the short form, -l; 0 for none
    const char* value;  // the value's name in the help ("HZ"); nullptr: the option takes none
    const char* help;   // wrapped to the terminal's width in the help
    // Stores the option in *o (value is "" when the option takes none).
    bool (*apply)(const std::string& value, CliOptions* o, std::string* err);
    // What names one run's files or actions, or asks for the help, belongs
    // on the command line: a configuration file that set it could not be
    // overruled there.
    bool commandlineonly = false;
};

template <bool CliOptions::*field>
bool turnon(const std::string&, CliOptions* o, std::string*) {
    o->*field = true;
    return true;
}

const OptionRow kOptions[] = {
    {"frequency", 'f', "HZ", "tone frequency, 100 to 5000 Hz (default 800)",
     [](const std::string& v, CliOptions* o, std::string* err) {
         return parsefrequency(v, &o->settings.frequency, err);
     }},
    {"speed", 's', "CPM",
     "characters per minute, 10 to 1000, PARIS (default 100); several, as 100,125,150, write one output "
     "each, named with the speed: NAME-100cpm.wav and on",
     [](const std::string& v, CliOptions* o, std::string* err) {
         o->speedgiven = true;
         if (!parsespeeds(v, kSlowestSpeed, kFastestSpeed, " characters per minute", &o->speeds, err))
             return false;
         o->settings.speed = o->speeds.front();
         if (o->speeds.size() == 1) o->speeds.clear();
         return true;
     }},
    {"wpm", 'w', "WPM",
     "the speed in words per minute instead, 2 to 200 (PARIS: 1 wpm is 5 characters per minute); several, "
     "as 15,20,25, write one output each, NAME-15wpm.wav and on",
     [](const std::string& v, CliOptions* o, std::string* err) {
         o->wpmgiven = true;
         if (!parsespeeds(v, kSlowestSpeed / 5, kFastestSpeed / 5, " words per minute", &o->speeds, err))
             return false;
         o->wpm = o->speeds.front();
         if (o->speeds.size() == 1) o->speeds.clear();
         return true;
     }},
    {"effective", 'e', "SPEED",
     "overall speed, in the unit of -s or -w and below it: the characters keep their speed and the spaces "
     "between characters and words are stretched (Farnsworth spacing)",
     [](const std::string& v, CliOptions* o, std::string*) {
         o->effective = v;
         o->effectivegiven = true;
         return true;
     }},
    {"ramp", 0, "MS",
     "soft keying: every mark rises and falls in MS milliseconds, 0 to 20 (default 0: hard keying; 5 is "
     "usual), at most a quarter of a dit",
     [](const std::string& v, CliOptions* o, std::string* err) {
         return parseramp(v, &o->settings.rampms, err);
     }},
    {"noise", 0, "SNR",
     "band conditions: white noise heard through a CW filter, SNR -20 to 40 dB: the tone's power while "
     "keyed against the noise's power inside the filter's passband",
     [](const std::string& v, CliOptions* o, std::string* err) {
         o->settings.band.noise = true;
         return parseint(v, kMinSnr, kMaxSnr, "The signal-to-noise ratio", " dB", &o->settings.band.snr, err);
     }},
    {"bandwidth", 0, "HZ", "the CW filter's passband, centred on the tone, 100 to 3000 Hz (default 500)",
     [](const std::string& v, CliOptions* o, std::string* err) {
         return parseint(v, kMinBandwidth, kMaxBandwidth, "The bandwidth", " Hz", &o->settings.band.bandwidth,
                         err);
     }},
    {"qsb", 0, "DB",
     "fading: the signal fades slowly by up to DB dB, 0 to 30, one fade down and up in 5 to 30 seconds; the "
     "noise does not fade",
     [](const std::string& v, CliOptions* o, std::string* err) {
         return parseint(v, 0, kMaxQsb, "The fading depth", " dB", &o->settings.band.qsb, err);
     }},
    {"qrm", 0, "N",
     "N other stations, 0 to 10, calling CQ and sending reports at their own tone (100 to 800 Hz away), "
     "speed and level",
     [](const std::string& v, CliOptions* o, std::string* err) {
         return parseint(v, 0, kMaxQrm, "The number of other stations", "", &o->settings.band.qrm, err);
     }},
    {"qrn", 0, "LEVEL", "static crashes through the filter, 0 to 10 a second on average",
     [](const std::string& v, CliOptions* o, std::string* err) {
         return parseint(v, 0, kMaxQrn, "The static", " crashes a second", &o->settings.band.qrn, err);
     }},
    {"seed", 0, "N",
     "where the band conditions' random choices start, 0 to 2147483647 (default 1): the same seed gives the "
     "same audio on every platform",
     [](const std::string& v, CliOptions* o, std::string* err) {
         int seed = 0;
         if (!parseint(v, 0, 2147483647, "The seed", "", &seed, err)) return false;
         o->settings.band.seed = static_cast<std::uint32_t>(seed);
         return true;
     }},
    {"stereo", 0, nullptr, "44,100 Hz stereo instead of 11,025 Hz mono",
     [](const std::string&, CliOptions* o, std::string*) {
         o->settings.stereo = true;
         return true;
     }},
    {"rate", 0, "HZ",
     "the sample rate: 8000, 11025, 16000, 22050, 32000, 44100 or 48000 Hz (default 11025, 44100 with "
     "--stereo, 48000 for opus); the tone must stay below half of it",
     [](const std::string& v, CliOptions* o, std::string* err) {
         int rate = 0;
         const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), rate);
         if (v.empty() || ec != std::errc() || end != v.data() + v.size() ||
             std::find(std::begin(kSampleRates), std::end(kSampleRates), rate) == std::end(kSampleRates)) {
             *err = "The sample rate must be 8000, 11025, 16000, 22050, 32000, 44100 or 48000 Hz, not '" + v +
                    "'.";
             return false;
         }
         o->settings.samplerate = rate;
         return true;
     }},
    {"channels", 0, "N", "1 (mono) or 2 (stereo, both channels alike) (default 1; 2 with --stereo)",
     [](const std::string& v, CliOptions* o, std::string* err) {
         return parseint(v, 1, 2, "The number of channels", "", &o->settings.channels, err);
     }},
    {"encoding", 0, "ENC",
     "how the text is stored: auto (default), utf-8, utf-16, cp932 (Shift-JIS), cp949 (Korean), latin-1, "
     "windows-1252, iso-8859-2, windows-1250, iso-8859-5, koi8-r, koi8-u, windows-1251, iso-8859-7, "
     "windows-1253, iso-8859-8, windows-1255, iso-8859-6 or windows-1256 (also by their usual aliases, as "
     "cp1251 or latin1, in any case); auto reads a text with a byte-order mark FF FE or FE FF as UTF-16, "
     "as UTF-8 when it has the UTF-8 mark or is valid UTF-8 with characters of 2 or more bytes (unless "
     "only half-width kana could have made them), and as code page 932 otherwise",
     [](const std::string& v, CliOptions* o, std::string* err) {
         if (parseencoding(v, &o->encoding)) return true;
         *err = "Unknown encoding '" + v + "'; the encodings known are " + encodingnames() + ".";
         return false;
     }},
    {"signs", 0, "SET",
     "the signs sent: classic (default) or itu, which adds the rest of the international Morse code "
     "(: - / \" = + @ and more), prosigns written <AR> and the kana wi and we, and sends ( ) with the "
     "international signs",
     [](const std::string& v, CliOptions* o, std::string* err) {
         return parsesigns(v, &o->signs, err);
     }},
    {"map", 0, "FILE",
     "replace characters before they are keyed, by a UTF-8 file of lines FROM=TO (one character to at "
     "most 8, say \u00E4=AE or !=.; '#' starts a comment line)",
     [](const std::string& v, CliOptions* o, std::string* err) {
         if (v.empty()) {
             *err = "option --map needs a file name.";
             return false;
         }
         o->map = v;
         return true;
     }},
    {"list-signs", 0, nullptr,
     "print every character the chosen --signs set keys, with its code and script, one a line, and exit",
     turnon<&CliOptions::listsigns>, true},
    {"wabun-switch", 0, nullptr,
     "send DO before kana that follow Latin letters or digits, and SN before Latin letters or digits "
     "that follow kana",
     turnon<&CliOptions::wabunswitch>},
    {"word-gap", 0, "UNITS",
     "word gaps of UNITS Morse units, 7 to 70 (default 7): more time between words alone; with -e, units "
     "of the stretched spacing",
     [](const std::string& v, CliOptions* o, std::string* err) {
         return parseint(v, kMinWordGap, kMaxWordGap, "The word gap", " units", &o->wordgap, err);
     }},
    {"paragraph-sign", 0, nullptr,
     "send BT (-...-) where a blank line parts two paragraphs, set off by word gaps: one for a run of blank "
     "lines, none before the first sign or after the last",
     turnon<&CliOptions::paragraphsign>},
    {"squeeze", 0, nullptr,
     "a run of spaces, tabs and line ends makes one word gap, whatever its length: indentation and blank "
     "lines add no silence",
     turnon<&CliOptions::squeeze>},
    {"output", 'o', "OUT",
     "where the audio goes; its extension (.wav, .flac, .ogg, .opus, .mp3) picks the format; '-' writes it "
     "to standard output, in any format but FLAC (default: FILE with the format's extension, .wav); a "
     "folder takes the audio of every FILE, and must be one that exists when several are given or OUT "
     "ends in '/'",
     [](const std::string& v, CliOptions* o, std::string* err) {
         if (v.empty()) {
             *err = "option --output needs a file name.";
             return false;
         }
         o->output = v;
         return true;
     },
     true},
    {"format", 0, "FMT",
     "the audio format whatever the output's name: wav (16-bit PCM, the default), flac, ogg (Vorbis), opus "
     "(rendered at 48 kHz, or at 8 or 16 kHz by --rate) or mp3",
     [](const std::string& v, CliOptions* o, std::string* err) {
         o->formatgiven = true;
         return parseformat(v, &o->format, err);
     }},
    {"bitrate", 'b', "KBPS",
     "the bitrate of ogg, opus and mp3 in kbps, both channels together in stereo: ogg 20 to 50 in mono "
     "(default 23), 64 to 500 in stereo (default 80); opus 6 to 256 (default 14 in mono, 16 in stereo); mp3 "
     "8 to 64 in steps of 8 in mono (default 16), 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256 or "
     "320 in stereo (default 64); other layouts (--rate, --channels) have ranges and defaults of their "
     "own",
     [](const std::string& v, CliOptions* o, std::string* err) {
         // Only the form here: the format's own range is checked once the
         // format and the channels are known.
         o->bitrategiven = true;
         return parsebitrate(v, &o->bitrate, err);
     }},
    {"split-minutes", 0, "N",
     "cut the audio into parts of at most N minutes (1 to 1440), OUT-001.wav, OUT-002.wav and on; a part "
     "ends between two words and starts with the lead-in",
     [](const std::string& v, CliOptions* o, std::string* err) {
         return parseint(v, 1, 1440, "The part length", " minutes", &o->splitminutes, err);
     }},
    {"chapter", 0, "WORD",
     "start a new part at each line that begins with WORD as a whole word (CHAPTER, say, which takes "
     "'Chapter 2' but not 'Chapters'; the case and blanks before it do not matter); the parts are named as "
     "with --split-minutes",
     [](const std::string& v, CliOptions* o, std::string* err) {
         if (v.empty() || v.size() > 64 || v.find_first_of(" \t\r\n") != std::string::npos) {
             *err = "--chapter takes one word of at most 64 bytes, not '" + v + "'.";
             return false;
         }
         o->chapter = v;
         return true;
     }},
    {"split-words", 0, "N",
     "cut the audio into parts of at most N words (1 to 1000000), named as with --split-minutes; a part "
     "ends between two words, and a word is what the text has between blanks, if it sends a sign",
     [](const std::string& v, CliOptions* o, std::string* err) {
         return parseint(v, 1, 1000000, "The part length", " words", &o->splitwords, err);
     }},
    {"commands", 0, nullptr,
     "read commands written in the text, each taking effect from the next character: |wN the speed, 2 to "
     "200 wpm; |eN the effective speed, 2 to 200 wpm (|e0 turns it off); |fN the tone, 100 to 5000 Hz; |vN "
     "the volume, 1 to 100 % of full level; |SN N ms of silence, 1 to 60000; |nN the SNR of --noise, -20 to "
     "40 dB; || is a '|' itself; a wrong command is refused with its line and column (exit status 2)",
     turnon<&CliOptions::commands>},
    {"speed-step", 0, "MIN",
     "the speed rises by 1 wpm after each MIN minutes of audio (1 to 1440), at the next word; it starts "
     "again at each part",
     [](const std::string& v, CliOptions* o, std::string* err) {
         return parseint(v, 1, 1440, "The speed step", " minutes", &o->speedstep, err);
     }},
    {"speed-step-keep", 0, nullptr, "with --speed-step: the speed reached goes on into the next part",
     turnon<&CliOptions::speedstepkeep>},
    {"title", 0, "TEXT", "a title tag for the audio", [](const std::string& v, CliOptions* o, std::string*) {
         o->tags.title = v;
         return true;
     }},
    {"artist", 0, "TEXT", "an artist tag", [](const std::string& v, CliOptions* o, std::string*) {
         o->tags.artist = v;
         return true;
     }},
    {"album", 0, "TEXT", "an album tag", [](const std::string& v, CliOptions* o, std::string*) {
         o->tags.album = v;
         return true;
     }},
    {"comment", 0, "TEXT",
     "a comment tag; the tags go into the file in its format's own way (a WAV gets them only when one "
     "is given), and parts also get their track number (and, but in a WAV, how many parts there are)",
     [](const std::string& v, CliOptions* o, std::string*) {
         o->tags.comment = v;
         return true;
     }},
    {"subtitles", 0, "FILE",
     "also write a subtitle track to FILE, WebVTT (.vtt) or SubRip (.srt): one cue a word, shown from the "
     "moment its last sign ends (times rounded up to the millisecond); parts get FILE-001.vtt and on",
     [](const std::string& v, CliOptions* o, std::string* err) {
         SubtitleFormat format;
         if (!subtitleformatof(v, &format)) {
             *err = "The subtitles must go to a .vtt or .srt file, not '" + v + "'.";
             return false;
         }
         o->subtitles = v;
         return true;
     },
     true},
    {"play", 0, nullptr,
     "play each audio file once it is written; not with -o -, --dry-run or parts (--split-minutes, "
     "--split-words, --chapter)",
     turnon<&CliOptions::play>, true},
    {"quiet", 'q', nullptr, "print no summary and no progress; errors and warnings still show",
     turnon<&CliOptions::quiet>, true},
    {"dry-run", 0, nullptr,
     "read the text and print the summary, but write nothing; fails (status 1) where a real run would, "
     "as when a WAV would be too large",
     turnon<&CliOptions::dryrun>, true},
    {"config", 0, "FILE",
     "read the settings from FILE instead of the usual configuration file (below), which must then exist",
     [](const std::string& v, CliOptions* o, std::string* err) {
         if (v.empty()) {
             *err = "option --config needs a file name.";
             return false;
         }
         o->config = v;
         return true;
     },
     true},
    {"no-config", 0, nullptr, "read no configuration file", turnon<&CliOptions::noconfig>, true},
    {"help", 'h', nullptr, "show this help", turnon<&CliOptions::help>, true},
    {"version", 0, nullptr, "show the version", turnon<&CliOptions::version>, true},
};

constexpr std::size_t kHelpWidth = 80;

// getopt_long reports a long option by this plus its row, so that a long
// option is told apart from a short letter in its error reports too.
constexpr int kLongCode = 256;

// The row of a code getopt_long returned: kLongCode + row for a long option,
// the letter for a short one.
const OptionRow& rowfor(int code) {
    if (code >= kLongCode) return kOptions[code - kLongCode];
    return *std::find_if(std::begin(kOptions), std::end(kOptions),
                         [code](const OptionRow& row) { return row.letter == code; });
}

std::string shownname(const OptionRow& row, bool shortform) {
    return shortform ? std::string{'-', row.letter} : std::string("--") + row.name;
}

// The message for what getopt_long refused with '?': `code` is its optopt,
// `word` the argument it was reading.
std::string refusal(int code, const std::string& word) {
    if (code >= kLongCode) return "option " + shownname(rowfor(code), false) + " takes no value.";
    if (code != 0) {
        if (code > ' ' && code < 0x7F) return "unknown option '-" + std::string(1, static_cast<char>(code)) + "'.";
        return "unknown option in '" + word + "'.";
    }
    // An unknown long option, or an abbreviation of more than one.
    if (!word.starts_with("--")) return "unknown option '" + word + "'.";
    const std::string name = word.substr(2, word.find('=') - 2);
    std::vector<std::string> candidates;
    for (const OptionRow& row : kOptions)
        if (std::string_view(row.name).starts_with(name)) candidates.push_back(shownname(row, false));
    if (candidates.size() < 2) return "unknown option '--" + name + "'.";
    std::string message = "option '--" + name + "' is ambiguous; it could be ";
    for (std::size_t i = 0; i < candidates.size(); ++i)
        message += (i == 0 ? "" : i + 1 == candidates.size() ? " or " : ", ") + candidates[i];
    return message + ".";
}

// Breaks `text` between words into lines of at most `width` characters.
std::vector<std::string> wrap(const char* text, std::size_t width) {
    std::vector<std::string> lines(1);
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        if (!lines.back().empty() && lines.back().size() + 1 + word.size() > width) lines.emplace_back();
        if (!lines.back().empty()) lines.back() += ' ';
        lines.back() += word;
    }
    return lines;
}

bool endsinseparator(const std::string& path) {
    return !path.empty() && std::string_view(kPathSeparators).find(path.back()) != std::string_view::npos;
}

std::string joinpath(std::string folder, const std::string& name) {
    while (folder.size() > 1 && endsinseparator(folder)) folder.pop_back();
    return endsinseparator(folder) ? folder + name : folder + "/" + name;
}

// Paths in UTF-8 whatever the system's narrow encoding.
std::filesystem::path pathof(const std::string& utf8) { return std::u8string(utf8.begin(), utf8.end()); }
std::string utf8of(const std::filesystem::path& path) {
    const std::u8string s = path.u8string();
    return {s.begin(), s.end()};
}

// One spelling of the file a path names, so that 'a/x.wav', './a/x.wav' and
// a link to the folder all compare equal.
std::string filekey(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(pathof(path), ec);
    if (ec) return path;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, ec);
    return utf8of(ec ? absolute.lexically_normal() : canonical);
}

// The character speeds of the outputs: one, or one for each speed given.
std::vector<int> outputspeeds(const CliOptions& o) {
    return o.speeds.empty() ? std::vector<int>{o.settings.speed} : o.speeds;
}

// A speed as the user gave it: "15 wpm" or "100 characters per minute".
std::string speedname(const CliOptions& o, int cpm) {
    return o.wpm != 0 ? std::to_string(cpm / 5) + " wpm" : std::to_string(cpm) + " characters per minute";
}

// What names an output of one of several speeds: "-15wpm", "-100cpm".
std::string speedsuffix(const CliOptions& o, int cpm) {
    return o.wpm != 0 ? "-" + std::to_string(cpm / 5) + "wpm" : "-" + std::to_string(cpm) + "cpm";
}

// Where each input's audio goes ("-": standard output): beside the input,
// into the folder -o names, or to -o itself, named with the speed when
// there are several (one output for each, after each other). Refuses,
// before anything is written, two inputs that would write the same file.
bool planoutputs(const CliOptions& o, std::vector<std::string>* outputs, std::string* err) {
    const bool tofolder = !o.output.empty() && o.output != "-" && isfolder(o.output);
    // A '/' at its end, or several inputs, make -o a folder.
    const bool slash = endsinseparator(o.output);
    if ((slash || (o.inputs.size() > 1 && !o.output.empty())) && !tofolder) {
        const std::string bare = o.output.substr(0, o.output.find_last_not_of(kPathSeparators) + 1);
        const std::string why = pathkind(bare) != PathKind::none
                                    ? "'" + o.output + "' is not a folder"
                                    : "the folder '" + o.output + "' does not exist; create it first";
        *err = slash ? why + ", or give -o the name of a file."
                     : "with several inputs, -o must name a folder, and " + why + ".";
        return false;
    }
    std::map<std::string, std::size_t> seen;  // file -> input
    for (std::size_t i = 0; i < o.inputs.size(); ++i) {
        const std::string& input = o.inputs[i];
        std::string output;
        if (tofolder) {
            const std::string name = withextension(input == "-" ? "stdin" : input, extensionof(o.format));
            output = joinpath(o.output, name.substr(name.find_last_of(kPathSeparators) + 1));
        } else {
            output = o.output.empty() ? withextension(input, extensionof(o.format)) : o.output;
        }
        for (const int speed : outputspeeds(o)) {
            const std::string named = o.speeds.empty() ? output : withsuffix(output, speedsuffix(o, speed));
            if (named != "-") {
                const auto [at, added] = seen.emplace(filekey(named), i);
                if (!added) {
                    *err = "'" + o.inputs[at->second] + "' and '" + input + "' would both be written to '" +
                           named +
                           "'. Nothing was written; give the texts different names or convert them one at a "
                           "time.";
                    return false;
                }
            }
            outputs->push_back(named);
        }
    }
    return true;
}

// What the settings make of the speed and the band conditions' levels (at
// the rate the format renders at), once before the conversions:
//   kelvox-cli: characters at 13 wpm, spaced out to 5 wpm overall.
void printsettings(std::ostream& errors, const CliOptions& o, const WavLayout& layout, int samplerate) {
    const bool words = o.wpm != 0;
    const char* unit = words ? " wpm" : " characters per minute";
    const auto speed = [&](int cpm) { return std::to_string(words ? cpm / 5 : cpm) + unit; };
    if (layout.effective != 0)
        errors << "kelvox-cli: characters at " << speed(o.settings.speed) << ", spaced out to "
               << speed(o.settings.effective) << " overall.\n";
    if (speedmoved(layout, o.settings.speed)) {
        char real[32];
        std::snprintf(real, sizeof real, "%.1f", realspeed(layout) / (words ? 5 : 1));
        errors << "kelvox-cli: every Morse unit holds whole cycles of the " << o.settings.frequency
               << " Hz tone, so the characters go at " << real << unit << ", not " << speed(o.settings.speed)
               << "; a higher tone comes closer.\n";
    }
    if (o.settings.band.active())
        errors << "kelvox-cli: "
               << describeband(o.settings.band,
                               planband(o.settings.band, o.settings.frequency, o.settings.speed, samplerate))
               << "\n";
    if (layout.rampshortened) {
        char ms[32];
        std::snprintf(ms, sizeof ms, "%.1f", 1000.0 * layout.rampframes / layout.samplerate);
        errors << "kelvox-cli: the ramp is shortened to " << ms << " ms, a quarter of a dit at this speed.\n";
    }
}

// What several conversions came to, for the total line.
struct Totals {
    std::size_t failed = 0;
    bool badtext = false;  // a text held a wrong command: exit status 2
    double seconds = 0;
    std::uint64_t bytes = 0;
};

// Reads, renders and (with --play) plays one text. A failure is said on
// `errors` and counted; it does not stop the texts after it.
// `speed` names the speed when there are several ("" otherwise).
void convert(const CliOptions& options, const std::string& input, const std::string& output, const CliIo& io,
             const CodeTable& codetable, const ConversionSettings& settings, const std::string& speed,
             Totals* totals) {
    std::ostream& errors = *io.errors;
    std::string err;
    auto fail = [&](const std::string& message) {
        errors << "kelvox-cli: " << message << "\n";
        ++totals->failed;
    };
    const bool fromstdin = input == "-";
    TextInput text;
    ConversionPlan plan;
    ReadStatus read = fromstdin ? text.openfd(io.in, "standard input", &err) : text.openfile(input, &err);
    if (read == ReadStatus::ok) read = plantext(text, codetable, settings, &plan, &err);
    if (read == ReadStatus::cantopen) return fail("Can't Open File. " + err);
    if (read == ReadStatus::badcommand) totals->badtext = true;
    if (read != ReadStatus::ok) return fail(err + " Nothing was written.");
    // A dry run goes on to show how long a WAV too large to write would be,
    // and fails only after the summary.
    if (!(options.dryrun ? checkpaths : checkoutputs)(plan, settings, output, fromstdin ? "" : input, &err))
        return fail(err);

    const bool tostdout = output == "-";
    const std::string shown =
        (options.inputs.size() > 1 || !speed.empty() ? (fromstdin ? "standard input" : "'" + input + "'")
                                                     : "") +
        (speed.empty() ? "" : " at " + speed);
    std::vector<WrittenFile> files;
    if (options.dryrun) {
        files = plannedfiles(plan, settings, output);
    } else {
        const std::string shownoutput = tostdout           ? std::string("standard output")
                                        : settings.parts() ? "the parts of '" + output + "'"
                                                           : "'" + output + "'";
        ProgressLine progressline(errors, "writing " + shownoutput);
        RenderProgress progress;
        if (io.errorsterminal && !options.quiet)
            progress = [&](std::uint64_t done, std::uint64_t total) { progressline.update(done, total); };
        const bool rendered = writeaudio(text, codetable, settings, plan,
                                         tostdout ? OutputTarget{output, io.out} : OutputTarget{output, -1},
                                         &files, &err, progress);
        progressline.clear();
        if (!rendered) return fail(err);
    }
    if (!options.quiet) printsummary(errors, shown, plan.text, files, settings, options.dryrun);
    if (const std::string noisier = lowersnrmessage(settings, plan); !options.quiet && !noisier.empty())
        errors << "kelvox-cli: " << noisier << "\n";
    // Even with -q: the file is written as asked (a script may count on it),
    // but a file of silence is hardly what anyone wanted.
    if (const std::string silent = nothingkeyedmessage(plan.text); !silent.empty())
        errors << "kelvox-cli: warning: " << (shown.empty() ? "" : shown + ": ") << silent << "\n";
    if (const int k = options.dryrun ? toolongpart(plan, settings) : -1; k >= 0)
        return fail(toolongdryrun(files[static_cast<std::size_t>(k)], options));
    for (const WrittenFile& file : files) {
        totals->seconds += file.seconds;
        if (file.sizeknown) totals->bytes += file.bytes;
    }
    if (options.play && !options.dryrun && !io.launcher->play(output, &err))
        errors << "kelvox-cli: warning: " << err << " The audio file is at '" << output << "'.\n";
}

}  // namespace

std::string usage() {
    std::string text =
        "Usage: kelvox-cli [OPTION]... FILE...\n"
        "Turns text files into Morse code audio: 16-bit PCM WAV files, or FLAC, Ogg\n"
        "Vorbis, Opus or MP3.\n"
        "\n";
    // The help texts start in one column, two spaces after the longest option
    // that is not so long that it would push them all far to the right, and
    // wrap at the width of a terminal.
    std::vector<std::string> forms;
    std::size_t column = 0;
    for (const OptionRow& row : kOptions) {
        std::string form = row.letter ? "  -" + std::string(1, row.letter) + ", --" : std::string("      --");
        form += row.name;
        if (row.value) form += std::string(" ") + row.value;
        if (form.size() <= 28) column = std::max(column, form.size() + 2);
        forms.push_back(std::move(form));
    }
    for (std::size_t i = 0; i < forms.size(); ++i) {
        std::string left = forms[i];
        if (left.size() + 2 > column) {
            text += left + "\n";
            left.clear();
        }
        for (const std::string& line : wrap(kOptions[i].help, kHelpWidth - column)) {
            left.resize(column, ' ');
            text += left + line + "\n";
            left.clear();
        }
    }
    text += "\n";
    // Where the configuration file is differs between systems.
    const std::string config =
        std::string("Settings are read first from ") + kConfigPathShown +
        " when it exists: lines KEY = VALUE whose keys are the long options above without their dashes "
        "(wpm = 20, signs = itu; a switch takes yes or no, as stereo = yes), '#' comments and blank lines. "
        "The command line overrides them, and an effective speed in the file is in the unit of the file's "
        "own speed. --output, --subtitles, --play, --quiet, --dry-run, --list-signs, --config, --no-config, "
        "--help and --version are for the command line only.";
    for (const std::string& line : wrap(config.c_str(), kHelpWidth - 1)) text += line + "\n";
    return text +
           "Each FILE becomes its own audio file. FILE '-' reads a text from standard\n"
           "input (then -o is needed; in a folder its audio is called stdin.wav, or\n"
           "stdin.flac and so on). Two FILEs that would write the same file are refused\n"
           "before anything is written. With several speeds (-w 15,20,25) each FILE\n"
           "gives one audio file for each speed.\n"
           "After each conversion a summary goes to standard error: the characters sent,\n"
           "the characters that have no Morse code (how often each), the audio's length\n"
           "and file size; with several FILEs a total follows. On a terminal a long\n"
           "conversion shows its progress there. A text with nothing to key (empty, or\n"
           "no character with a Morse code) still gives its file, of silence, and a\n"
           "warning says so, even with -q.\n"
           "--play plays each file through the program that KELVOX_PLAYER names (one\n"
           "program, not a command line), or else the first of pw-play, paplay, aplay and\n"
           "play found, and waits for it; with none of them, the desktop opens the file.\n"
           "Exit status: 0 done, 1 a FILE failed (the others are still converted; with\n"
           "--dry-run: a real run would fail), 2 bad arguments (nothing is written), or\n"
           "with --commands a FILE holding a wrong command (nothing of it is written).\n";
}

namespace {

// getopt_long over the arguments: each option is applied to *o, the operands
// go to *inputs.
bool applyargs(const std::vector<std::string>& args, CliOptions* o, std::vector<std::string>* inputs,
               std::string* err) {
    // '-': operands come back in order as code 1, so options may follow them
    // (as with GNU permutation) whether or not POSIXLY_CORRECT is set.
    // ':': getopt_long prints nothing and reports a missing value as ':'.
    std::string shortopts = "-:";
    std::vector<option> longopts;
    for (std::size_t i = 0; i < std::size(kOptions); ++i) {
        const OptionRow& row = kOptions[i];
        longopts.push_back({row.name, row.value ? required_argument : no_argument, nullptr,
                            kLongCode + static_cast<int>(i)});
        if (row.letter) shortopts += row.value ? std::string{row.letter, ':'} : std::string{row.letter};
    }
    longopts.push_back({nullptr, 0, nullptr, 0});

    // getopt_long wants a C argv whose first word is the program's name; it
    // may reorder the pointers, never the text.
    std::vector<std::string> words{"kelvox-cli"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    optind = 0;  // 0, not 1: glibc then forgets everything of the last parse
    opterr = 0;
    for (;;) {
        const int current = optind == 0 ? 1 : optind;  // the word getopt_long is about to read
        const int code = getopt_long(argc, argv.data(), shortopts.c_str(), longopts.data(), nullptr);
        if (code == -1) break;
        if (code == 1) {
            inputs->emplace_back(optarg);
        } else if (code == ':') {
            // Some getopt_longs (mingw-w64's) report a value given to a
            // switch, "--stereo=yes", as this too.
            if (optopt >= kLongCode && !rowfor(optopt).value)
                *err = refusal(optopt, words[static_cast<std::size_t>(current)]);
            else
                *err = "option " + shownname(rowfor(optopt), optopt < kLongCode) + " needs a value.";
            return false;
        } else if (code == '?') {
            *err = refusal(optopt, words[static_cast<std::size_t>(current)]);
            return false;
        } else if (!rowfor(code).apply(optarg ? optarg : "", o, err)) {
            return false;
        }
    }
    for (int i = optind; i < argc; ++i) inputs->emplace_back(argv[static_cast<std::size_t>(i)]);
    return true;
}

// What holds only once every option is known.
bool finishoptions(const std::vector<std::string>& inputs, CliOptions* o, std::string* err) {
    if (o->help || o->version || o->listsigns) return true;
    if (o->speedgiven && o->wpmgiven) {
        *err =
            "give the speed either with -s (characters per minute) or with -w (words per minute), not both.";
        return false;
    }
    if (o->speedgiven) o->wpm = 0;  // the command line's -s outranks a configuration file's wpm
    if (o->wpm != 0) {
        o->settings.speed = 5 * o->wpm;
        for (int& speed : o->speeds) speed *= 5;
    }
    const bool inwpm = o->wpm != 0;
    if (o->effectivegiven) {
        int effective = 0;
        if (!parseeffective(o->effective, inwpm, &effective, err) ||
            !checkeffective(effective, o->effective, inwpm ? o->wpm : o->settings.speed,
                            std::to_string(inwpm ? o->wpm : o->settings.speed), err))
            return false;
        if (inwpm) effective *= 5;
        if (!o->speeds.empty()) {
            // Each speed is stretched to the same overall speed.
            const int slowest = *std::min_element(o->speeds.begin(), o->speeds.end());
            if (effective > slowest) {
                *err = "The effective speed (" + o->effective +
                       ") must not be more than the lowest character speed (" +
                       std::to_string(inwpm ? slowest / 5 : slowest) +
                       "): it stretches the spaces, it cannot shorten them.";
                return false;
            }
        }
        o->settings.effective = effective;
    } else if (o->settings.effective > 0) {
        // A configuration file's, already in characters per minute: below
        // every speed.
        const auto cpm = [](int speed) { return std::to_string(speed) + " characters per minute"; };
        const int slowest =
            o->speeds.empty() ? o->settings.speed : *std::min_element(o->speeds.begin(), o->speeds.end());
        if (o->settings.effective > slowest &&
            !checkeffective(o->settings.effective, cpm(o->settings.effective), slowest, cpm(slowest), err))
            return false;
    }
    if (o->settings.stereo && o->settings.channels == 1) {
        *err = "--stereo writes 2 channels; it cannot go with --channels 1.";
        return false;
    }
    // What the renderer cannot take (a tone too high for the sample rate) is
    // refused now, at every speed.
    for (const int speed : o->speeds.empty() ? std::vector<int>{o->settings.speed} : o->speeds) {
        RenderSettings settings = o->settings;
        settings.speed = speed;
        if (!checksettings(settings, err)) return false;
    }
    if (inputs.empty()) {
        *err = "no input file given.";
        return false;
    }
    if (std::count(inputs.begin(), inputs.end(), "-") > 1) {
        *err = "standard input ('-') can be read only once.";
        return false;
    }
    o->inputs = inputs;
    // The output's extension picks the format unless --format did; the two
    // must not disagree. (A folder's name says nothing.)
    const std::size_t dot = o->output.rfind('.');
    AudioFileFormat named = AudioFileFormat::wav;
    if (dot != std::string::npos && o->output.find_first_of(kPathSeparators, dot) == std::string::npos && !isfolder(o->output) &&
        parseaudioformat(o->output.substr(dot + 1), &named)) {
        if (o->formatgiven && named != o->format) {
            *err = "--format " + std::string(extensionof(o->format)) + " does not match the output '" + o->output +
                   "'.";
            return false;
        }
        o->format = named;
    }
    // A configuration file's bitrate is for the format it names; the format
    // the output chose instead gets its own default.
    if (!o->bitrategiven && o->format != o->bitratefor) o->bitrate = 0;
    if (o->bitrate > 0 && (o->format == AudioFileFormat::wav || o->format == AudioFileFormat::flac)) {
        *err = "--bitrate is for the lossy formats (ogg, opus, mp3), not " + std::string(extensionof(o->format)) +
               ".";
        return false;
    }
    if (o->format != AudioFileFormat::wav) {
        // What the encoder cannot take is refused now, before any reading.
        ConversionSettings conversion;
        conversion.render = o->settings;
        conversion.format = o->format;
        EncoderSettings encoding;
        encoding.format = o->format;
        encoding.samplerate = samplerateof(rendersettings(conversion));
        encoding.channels = channelsof(o->settings);
        encoding.bitrate = o->bitrate;
        if (!checkencoder(encoding, err)) return false;
    }
    if (std::count(inputs.begin(), inputs.end(), "-") == 1 && o->output.empty()) {
        *err = "reading standard input needs -o OUT to say where the audio goes.";
        return false;
    }
    if (inputs.size() > 1 && o->output == "-") {
        *err = "several inputs cannot all go to standard output; -o must name a folder.";
        return false;
    }
    if (!o->speeds.empty() && o->output == "-") {
        *err = "several speeds cannot all go to standard output; give -o a file or a folder.";
        return false;
    }
    if (o->play && o->output == "-") {
        *err = "--play needs an audio file, not standard output.";
        return false;
    }
    if (o->play && o->dryrun) {
        *err = "--dry-run writes no file for --play to play.";
        return false;
    }
    const bool parts = o->splitminutes > 0 || !o->chapter.empty() || o->splitwords > 0;
    if (parts && o->output == "-") {
        *err = "parts (--split-minutes, --split-words, --chapter) need file names, not standard output.";
        return false;
    }
    if (parts && o->play) {
        *err = "--play plays one file, not parts (--split-minutes, --split-words, --chapter).";
        return false;
    }
    if (o->speedstepkeep && o->speedstep == 0) {
        *err = "--speed-step-keep keeps the climb of --speed-step, which was not given.";
        return false;
    }
    if (!o->subtitles.empty() && inputs.size() > 1) {
        *err = "--subtitles names the track of one text; convert the texts one at a time.";
        return false;
    }
    return true;
}

}  // namespace

bool parseargs(const std::vector<std::string>& args, CliOptions* o, std::string* err) {
    std::vector<std::string> inputs;
    return applyargs(args, o, &inputs, err) && finishoptions(inputs, o, err);
}

bool applyconfig(const ConfigFile& file, const std::string& name, CliOptions* o, std::string* err) {
    const auto refuse = [&](int line, const std::string& why) {
        *err = "'" + name + "' line " + std::to_string(line) + ": " + why;
        return false;
    };
    std::string why;
    for (const ConfigFile::Entry& e : file.entries()) {
        const OptionRow* row = std::find_if(std::begin(kOptions), std::end(kOptions),
                                            [&](const OptionRow& r) { return e.key == r.name; });
        if (row == std::end(kOptions)) return refuse(e.line, "unknown option '" + e.key + "'.");
        if (row->commandlineonly)
            return refuse(e.line, "--" + e.key + " belongs on the command line; a configuration file cannot set it.");
        std::string value = e.value;
        if (!row->value) {
            bool on = false;
            if (!parseswitch(e.key, value, &on, &why)) return refuse(e.line, why);
            if (!on) continue;  // the file comes first: off is where every switch starts
            value.clear();
        }
        if (!row->apply(value, o, &why)) return refuse(e.line, why);
    }
    if (o->speedgiven && o->wpmgiven)
        return refuse(std::max(file.lineof("speed"), file.lineof("wpm")),
                      "give the speed either with speed (characters per minute) or with wpm (words per minute), "
                      "not both.");
    if (o->wpm != 0) o->settings.speed = 5 * o->wpm;
    // The effective speed is in the unit of the file's own speed, whatever
    // the command line's is.
    if (o->effectivegiven) {
        const bool inwpm = o->wpm != 0;
        const int speed = inwpm ? o->wpm : o->settings.speed;
        int effective = 0;
        if (!parseeffective(o->effective, inwpm, &effective, &why) ||
            !checkeffective(effective, o->effective, speed, std::to_string(speed), &why))
            return refuse(file.lineof("effective"), why);
        o->settings.effective = inwpm ? 5 * effective : effective;
        o->effective.clear();
        o->effectivegiven = false;
    }
    if (o->bitrate > 0) {
        if (!checkbitrate(o->format, o->bitrate, o->settings.stereo, &why))
            return refuse(file.lineof("bitrate"), why);
        o->bitratefor = o->format;
    }
    // What the command line gives is told apart from what the file gave.
    o->speedgiven = o->wpmgiven = o->formatgiven = o->bitrategiven = false;
    o->configread = name;
    return true;
}

int runcli(const std::vector<std::string>& args, const CliIo& io) {
    std::ostream& errors = *io.errors;
    std::string err;
    // The command line alone first: whether it is well formed, and which
    // configuration file to read, if any.
    CliOptions given;
    std::vector<std::string> inputs;
    if (!applyargs(args, &given, &inputs, &err)) {
        errors << "kelvox-cli: " << err << "\nTry 'kelvox-cli --help'.\n";
        return 2;
    }
    if (given.help) {
        *io.text << usage();
        return 0;
    }
    if (given.version) {
        *io.text << "kelvox-cli " KELVOX_VERSION "\n";
        return 0;
    }
    if (!given.config.empty() && given.noconfig) {
        errors << "kelvox-cli: give either --config FILE or --no-config, not both.\nTry 'kelvox-cli --help'.\n";
        return 2;
    }

    CliOptions options;
    const std::string config = given.noconfig ? "" : given.config.empty() ? io.config : given.config;
    if (!config.empty()) {
        std::string text;
        bool missing = false;
        if (!readconfig(config, &text, &missing, &err)) {
            errors << "kelvox-cli: " << err << " Nothing was written.\n";
            return 2;
        }
        // The usual file may well not exist; one named with --config must.
        if (missing && !given.config.empty()) {
            errors << "kelvox-cli: the configuration file '" << config << "' does not exist. Nothing was written.\n";
            return 2;
        }
        ConfigFile file;
        if (!missing && (!file.parse(text, config, &err) || !applyconfig(file, config, &options, &err))) {
            errors << "kelvox-cli: " << err << "\nTry 'kelvox-cli --help'.\n";
            return 2;
        }
    }
    if (!parseargs(args, &options, &err)) {
        errors << "kelvox-cli: " << err << "\n";
        if (!options.configread.empty())
            errors << "kelvox-cli: the settings in '" << options.configread
                   << "' were read before the command line (--no-config reads none).\n";
        errors << "Try 'kelvox-cli --help'.\n";
        return 2;
    }

    if (options.listsigns) {
        CodeTable table;
        table.fill(options.signs);
        for (const SignListRow& row : signlist(table))
            *io.text << row.character << '\t' << row.symbols << '\t' << row.script << '\n';
        return 0;
    }
    auto map = std::make_shared<CharMap>();
    if (!options.map.empty() && !map->load(options.map, &err)) {
        errors << "kelvox-cli: " << err << " Nothing was written.\n";
        return 2;
    }

    std::vector<std::string> outputs;
    if (!planoutputs(options, &outputs, &err)) {
        errors << "kelvox-cli: " << err << "\nTry 'kelvox-cli --help'.\n";
        return 2;
    }

    CodeTable codetable;
    codetable.fill(options.signs);
    ConversionSettings settings;
    settings.render = options.settings;
    settings.encoding = options.encoding;
    settings.keying.wabunswitch = options.wabunswitch;
    settings.keying.wordgap = options.wordgap;
    settings.keying.paragraphsign = options.paragraphsign;
    settings.keying.squeeze = options.squeeze;
    settings.splitwords = options.splitwords;
    if (!map->empty()) settings.map = map;
    settings.format = options.format;
    settings.bitrate = options.bitrate;
    settings.splitminutes = options.splitminutes;
    settings.chapter = options.chapter;
    settings.tags = options.tags;
    settings.subtitles = options.subtitles;
    if (!options.quiet && !options.configread.empty())
        errors << "kelvox-cli: settings read from '" << options.configread << "'.\n";
    settings.commands = options.commands;
    settings.climb = {options.speedstep, options.speedstepkeep};
    const std::vector<int> speeds = outputspeeds(options);
    if (!options.quiet) {
        for (const int speed : speeds) {
            CliOptions at = options;
            at.settings.speed = speed;
            printsettings(errors, at, layoutof(at.settings), samplerateof(rendersettings(settings)));
        }
    }
    Totals totals;
    for (std::size_t i = 0; i < options.inputs.size(); ++i) {
        for (std::size_t k = 0; k < speeds.size(); ++k) {
            ConversionSettings at = settings;
            at.render.speed = speeds[k];
            std::string speed;
            if (!options.speeds.empty()) {
                speed = speedname(options, speeds[k]);
                if (!at.subtitles.empty())
                    at.subtitles = withsuffix(at.subtitles, speedsuffix(options, speeds[k]));
            }
            convert(options, options.inputs[i], outputs[i * speeds.size() + k], io, codetable, at, speed,
                    &totals);
        }
    }
    const std::size_t conversions = options.inputs.size() * speeds.size();
    if (conversions > 1 && !options.quiet) {
        const std::size_t done = conversions - totals.failed;
        errors << "kelvox-cli: " << options.inputs.size() << (options.inputs.size() == 1 ? " text" : " texts")
               << (speeds.size() > 1 ? " at " + std::to_string(speeds.size()) + " speeds" : std::string())
               << ": " << done << (options.dryrun ? " would be written" : " written");
        if (done > 0) errors << " (" << describeaudio(totals.seconds, totals.bytes) << ")";
        if (totals.failed > 0) errors << ", " << totals.failed << " failed";
        errors << ".\n";
    }
    return totals.badtext ? 2 : totals.failed > 0 ? 1 : 0;
}

}  // namespace kelvox
