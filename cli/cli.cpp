#include "cli/cli.h"

#include <charconv>
#include <ostream>

#include "app/conversion.h"
#include "app/naming.h"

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

}  // namespace

std::string usage() {
    return "Usage: kelvox-cli [-f HZ] [-s CPM] [--stereo] [-o OUT] [--play] INPUT\n"
           "Turns a text file into Morse code audio (a 16-bit PCM WAV file).\n"
           "\n"
           "  -f, --frequency HZ  tone frequency, 100 to 5000 Hz (default 800)\n"
           "  -s, --speed CPM     speed, 25 to 300 characters per minute, PARIS (default 100)\n"
           "      --stereo        44,100 Hz stereo instead of 11,025 Hz mono\n"
           "  -o, --output OUT    where the WAV goes (default: INPUT with the extension .wav);\n"
           "                      '-' writes it to standard output\n"
           "      --play          play the WAV once it is written\n"
           "  -h, --help          show this help\n"
           "      --version       show the version\n"
           "\n"
           "INPUT '-' reads the text from standard input (then -o is needed).\n"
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
                                name == "--speed" || name == "-o" || name == "--output";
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
    const bool fromstdin = options.input == "-";
    const ReadStatus read = fromstdin
                                ? encodefd(io.in, "standard input", codetable, elements, &err)
                                : encodefile(options.input, codetable, elements, &err);
    if (read == ReadStatus::cantopen) {
        errors << "kelvox-cli: Can't Open File. " << err << "\n";
        return 1;
    }
    if (read != ReadStatus::ok) {
        errors << "kelvox-cli: " << err << " Nothing was written.\n";
        return 1;
    }

    if (options.output == "-") {
        FdSink out(io.out, "standard output");
        if (!makewav(elements, options.settings, out, &err)) {
            errors << "kelvox-cli: " << err << "\n";
            return 1;
        }
        return 0;
    }
    const std::string output = options.output.empty() ? wavpath(options.input) : options.output;
    if (!renderfile(elements, options.settings, output, fromstdin ? "" : options.input, &err)) {
        errors << "kelvox-cli: " << err << "\n";
        return 1;
    }
    if (options.play && !io.launcher->play(output, &err))
        errors << "kelvox-cli: warning: " << err << " The WAV file is at '" << output << "'.\n";
    return 0;
}

}  // namespace kelvox
