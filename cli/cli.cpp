#include "cli/cli.h"

#include <charconv>
#include <ostream>

#include "app/conversion.h"
#include "app/naming.h"
#include "app/summary.h"
#include "cli/progress.h"

#ifndef KELVOX_VERSION
#define KELVOX_VERSION "0"
#endif

namespace kelvox {

namespace {

bool parseint(const std::string& text, int low, int high, const char* what, const char* unit,
              int* value, std::string* err) {
    int v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || ptr != end || v < low || v > high) {
        *err = std::string(what) + " must be a whole number from " + std::to_string(low) + " to " +
               std::to_string(high) + unit + ", not '" + text + "'.";
        return false;
    }
    *value = v;
    return true;
}

// What a conversion did, on standard error:
//   kelvox-cli: 12 characters sent (text read as UTF-8).
//   kelvox-cli: 4 characters have no Morse code: ッ ×3, / ×1.
//   kelvox-cli: wrote 'in.wav': 14.3 seconds, 157,848 bytes.
void printsummary(std::ostream& errors, const TextSummary& text, const WavLayout& layout,
                  const std::string& output, bool dryrun) {
    errors << "kelvox-cli: " << withcommas(text.sent) << (text.sent == 1 ? " character" : " characters")
           << " sent (text read as " << encodingname(text.readas) << ").\n";
    const std::string uncoded = uncodedmessage(text);
    if (!uncoded.empty()) errors << "kelvox-cli: " << uncoded << "\n";
    if (dryrun)
        errors << "kelvox-cli: dry run, nothing written; " << output << " would hold "
               << describeaudio(layout) << ".\n";
    else
        errors << "kelvox-cli: wrote " << output << ": " << describeaudio(layout) << ".\n";
}

}  // namespace

std::string usage() {
    return "Usage: kelvox-cli [-f HZ] [-s CPM] [--stereo] [--encoding ENC] [-o OUT] [--play]\n"
           "                  [-q] [--dry-run] INPUT\n"
           "Turns a text file into Morse code audio (a 16-bit PCM WAV file).\n"
           "\n"
           "  -f, --frequency HZ  tone frequency, 100 to 5000 Hz (default 800)\n"
           "  -s, --speed CPM     speed, 25 to 300 characters per minute, PARIS (default 100)\n"
           "      --stereo        44,100 Hz stereo instead of 11,025 Hz mono\n"
           "      --encoding ENC  how the text is stored: auto (default), cp932 or utf-8;\n"
           "                      auto reads it as UTF-8 when it has a byte-order mark or is\n"
           "                      valid UTF-8 with kana, kanji or other characters of 3 or\n"
           "                      more bytes, or with an accented letter inside a word\n"
           "                      (café), and as code page 932 (Shift-JIS) otherwise\n"
           "  -o, --output OUT    where the WAV goes (default: INPUT with the extension .wav);\n"
           "                      '-' writes it to standard output\n"
           "      --play          play the WAV once it is written\n"
           "  -q, --quiet         print no summary and no progress\n"
           "      --dry-run       read the text and print the summary, but write nothing\n"
           "  -h, --help          show this help\n"
           "      --version       show the version\n"
           "\n"
           "INPUT '-' reads the text from standard input (then -o is needed).\n"
           "After a conversion a summary goes to standard error: the characters sent, the\n"
           "characters that have no Morse code (how often each), the audio's length and\n"
           "file size. On a terminal a long conversion shows its progress there.\n"
           "Exit status: 0 done, 1 failed, 2 bad arguments.\n";
}

bool parseargs(const std::vector<std::string>& args, CliOptions* o, std::string* err) {
    bool optionsdone = false;
    std::vector<std::string> inputs;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsdone || arg == "-" || arg.empty() || arg[0] != '-') {
            inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsdone = true;
            continue;
        }
        // Split "--name=value" and "-xVALUE" forms.
        std::string name = arg, value;
        bool hasvalue = false;
        if (arg.rfind("--", 0) == 0) {
            const std::size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                name = arg.substr(0, eq);
                value = arg.substr(eq + 1);
                hasvalue = true;
            }
        } else if (arg.size() > 2) {
            name = arg.substr(0, 2);
            value = arg.substr(2);
            hasvalue = true;
        }
        const bool takesvalue = name == "-f" || name == "--frequency" || name == "-s" ||
                                name == "--speed" || name == "-o" || name == "--output" ||
                                name == "--encoding";
        if (takesvalue && !hasvalue) {
            if (i + 1 == args.size()) {
                *err = "option " + name + " needs a value.";
                return false;
            }
            value = args[++i];
        } else if (!takesvalue && hasvalue) {
            *err = "unknown option '" + arg + "'.";
            return false;
        }
        if (name == "-f" || name == "--frequency") {
            if (!parseint(value, kMinFrequency, kMaxFrequency, "The frequency", " Hz",
                          &o->settings.frequency, err))
                return false;
        } else if (name == "-s" || name == "--speed") {
            if (!parseint(value, kMinSpeed, kMaxSpeed, "The speed", " characters per minute",
                          &o->settings.speed, err))
                return false;
        } else if (name == "-o" || name == "--output") {
            if (value.empty()) {
                *err = "option " + name + " needs a file name.";
                return false;
            }
            o->output = value;
        } else if (name == "--encoding") {
            if (!parseencoding(value, &o->encoding)) {
                *err = "The encoding must be auto, cp932 or utf-8, not '" + value + "'.";
                return false;
            }
        } else if (name == "-q" || name == "--quiet") {
            o->quiet = true;
        } else if (name == "--dry-run") {
            o->dryrun = true;
        } else if (name == "--stereo") {
            o->settings.stereo = true;
        } else if (name == "--play") {
            o->play = true;
        } else if (name == "-h" || name == "--help") {
            o->help = true;
        } else if (name == "--version") {
            o->version = true;
        } else {
            *err = "unknown option '" + arg + "'.";
            return false;
        }
    }
    if (o->help || o->version) return true;
    if (inputs.size() != 1) {
        *err = inputs.empty() ? "no input file given." : "give only one input file.";
        return false;
    }
    o->input = inputs[0];
    if (o->input == "-" && o->output.empty()) {
        *err = "reading standard input needs -o OUT to say where the WAV goes.";
        return false;
    }
    if (o->play && o->output == "-") {
        *err = "--play needs a WAV file, not standard output.";
        return false;
    }
    if (o->play && o->dryrun) {
        *err = "--dry-run writes no WAV file for --play to play.";
        return false;
    }
    return true;
}

int runcli(const std::vector<std::string>& args, const CliIo& io) {
    std::ostream& errors = *io.errors;
    CliOptions options;
    std::string err;
    if (!parseargs(args, &options, &err)) {
        errors << "kelvox-cli: " << err << "\nTry 'kelvox-cli --help'.\n";
        return 2;
    }
    if (options.help) {
        *io.text << usage();
        return 0;
    }
    if (options.version) {
        *io.text << "kelvox-cli " KELVOX_VERSION "\n";
        return 0;
    }

    CodeTable codetable;
    codetable.fillcodetable();
    ElementList elements;
    TextSummary text;
    const bool fromstdin = options.input == "-";
    const ReadStatus read =
        fromstdin ? encodefd(io.in, "standard input", codetable, elements, &err, options.encoding, &text)
                  : encodefile(options.input, codetable, elements, &err, options.encoding, &text);
    if (read == ReadStatus::cantopen) {
        errors << "kelvox-cli: Can't Open File. " << err << "\n";
        return 1;
    }
    if (read != ReadStatus::ok) {
        errors << "kelvox-cli: " << err << " Nothing was written.\n";
        return 1;
    }

    const bool tostdout = options.output == "-";
    const std::string output = tostdout              ? std::string("-")
                               : options.output.empty() ? wavpath(options.input)
                                                        : options.output;
    const std::string shownoutput = tostdout ? "standard output" : "'" + output + "'";
    const WavLayout layout = planwav(elements, options.settings);
    if (options.dryrun) {
        if (!checkrender(layout, output, fromstdin || tostdout ? "" : options.input, &err)) {
            errors << "kelvox-cli: " << err << "\n";
            return 1;
        }
        if (!options.quiet) printsummary(errors, text, layout, shownoutput, true);
        return 0;
    }

    ProgressLine progressline(errors, "writing " + shownoutput);
    RenderProgress progress;
    if (io.errorsterminal && !options.quiet)
        progress = [&](std::uint64_t done, std::uint64_t total) { progressline.update(done, total); };
    bool rendered;
    if (tostdout) {
        FdSink out(io.out, "standard output");
        rendered = makewav(elements, options.settings, out, &err, progress);
    } else {
        rendered = renderfile(elements, options.settings, output, fromstdin ? "" : options.input, &err,
                              progress);
    }
    progressline.clear();
    if (!rendered) {
        errors << "kelvox-cli: " << err << "\n";
        return 1;
    }
    if (!options.quiet) printsummary(errors, text, layout, shownoutput, false);
    if (options.play && !io.launcher->play(output, &err))
        errors << "kelvox-cli: warning: " << err << " The WAV file is at '" << output << "'.\n";
    return 0;
}

}  // namespace kelvox
