#include "app/formflow.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "app/conversion.h"
#include "app/naming.h"
#include "app/platform.h"
#include "render/encoder.h"

#ifndef KELVOX_SUPPORT_URL
#error "KELVOX_SUPPORT_URL must be defined by the build"
#endif

namespace kelvox {

namespace {

const char* const kAuthorNotice = "Copyright (C) 2026 the kelvox developers";

// Where the file name of a path starts: after its last separator.
std::size_t namestart(const std::string& path) {
    const std::size_t sep = path.find_last_of(kPathSeparators);
    return sep == std::string::npos ? 0 : sep + 1;
}

// The format a file name asks for by its extension: WAV when it names none
// of the others.
AudioFileFormat formatofname(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    AudioFileFormat format = AudioFileFormat::wav;
    if (dot == std::string::npos || dot < namestart(path) ||
        !parseaudioformat(std::string_view(path).substr(dot + 1), &format))
        return AudioFileFormat::wav;
    return format;
}

std::vector<std::string> split(const std::string& s, char by) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = s.find(by, from);
        parts.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trimmed(const std::string& s) {
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::string joinlines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

}  // namespace

const char FormFlow::kSaveFilter[] =
    "wav file (*.wav)|*.wav|flac file (*.flac)|*.flac|ogg file (*.ogg)|*.ogg|opus file (*.opus)|*.opus|"
    "mp3 file (*.mp3)|*.mp3";

bool parseinteger(std::string_view text, int* value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars takes a '-' but not a '+'; one sign at most either way.
    if (begin != end && *begin == '+') {
        ++begin;
        if (begin != end && *begin == '-') return false;
    }
    int v = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, v);
    if (ec != std::errc() || ptr != end) return false;
    *value = v;
    return true;
}

int filterindexof(const std::string& filter, const std::string& extension) {
    const std::vector<std::string> parts = split(filter, '|');
    const std::string wanted = lower("*." + extension);
    for (std::size_t i = 1; i < parts.size(); i += 2)
        for (const std::string& pattern : split(parts[i], ';'))
            if (lower(trimmed(pattern)) == wanted) return static_cast<int>(i / 2) + 1;
    return 1;
}

std::string withchosenextension(const std::string& name, const std::string& filter, int index) {
    // A leading full stop makes a hidden file, not an extension.
    const std::size_t start = namestart(name);
    if (name.find('.', start + 1) != std::string::npos) return name;
    const std::vector<std::string> parts = split(filter, '|');
    if (index < 1 || 2 * static_cast<std::size_t>(index) - 1 >= parts.size()) return name;
    const std::string pattern = trimmed(split(parts[2 * static_cast<std::size_t>(index) - 1], ';').front());
    if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0 ||
        pattern.find_first_of("*?", 1) != std::string::npos)
        return name;
    return name + pattern.substr(1);
}

DialogFolders::DialogFolders(std::string programdir, bool canwrite, std::string home)
    : programdir_(std::move(programdir)), home_(std::move(home)), canwrite_(canwrite) {}

DialogFolders DialogFolders::ofthisprogram() {
    const std::string here = programdir();
    return DialogFolders(here, canwritefolder(here), homefolder());
}

std::string DialogFolders::start() const {
    if (canwrite_) return programdir_;
    const std::string& folder = lastused_.empty() ? home_ : lastused_;
    if (!folder.empty() && std::strchr(kPathSeparators, folder.back()) != nullptr) return folder;
    return folder + kPathSeparators[std::strlen(kPathSeparators) - 1];
}

void DialogFolders::used(const std::string& file) {
    const std::size_t start = namestart(file);
    if (start == 0) return;  // a bare name says nothing of a folder
    // The root keeps its separator; any other folder loses it.
    lastused_ = file.substr(0, start > 1 && file[start - 2] != ':' ? start - 1 : start);
}

FormFlow::FormFlow(FormView& view, Launcher& launcher, const std::string& configpath)
    : view_(view), launcher_(launcher), store_(configpath) {}

void FormFlow::create() {
    OpenDialog1.initialdir = folders.start();
    SaveDialog1.initialdir = folders.start();
    // WAV first, the default; the chosen name's extension picks the format.
    SaveDialog1.filter = kSaveFilter;
    codetable_.fillcodetable();

    // The settings the user left.
    loadproblems_.clear();
    stored_ = store_.load(&loadproblems_);
    options_ = stored_.options;
    view_.showform(stored_.form);
}

void FormFlow::tellloadproblems() {
    if (loadproblems_.empty()) return;
    const std::string detail = joinlines(loadproblems_);
    loadproblems_.clear();
    view_.message(
        "Some settings in the configuration file could not be used; their defaults stand in for them.",
        detail);
}

WindowSettings FormFlow::settings() const {
    // The spin boxes are in range whenever a button was pressed; the clamp
    // keeps the renderer's ranges however the conversion was started.
    const FormSettings shown = view_.readform();
    WindowSettings s;
    s.form.frequency = std::clamp(shown.frequency, kMinFrequency, kMaxFrequency);
    s.form.speed = std::clamp(shown.speed, kMinSpeed, kMaxSpeed);
    s.form.stereo = shown.stereo;
    s.options = options_;
    fitoptions(s.form, &s.options);
    return s;
}

void FormFlow::formchanged() { storesettings(settings()); }

void FormFlow::Options1Click() {
    const WindowSettings now = settings();
    OptionSettings chosen = now.options;
    if (!view_.options(now.form, chosen)) return;
    storesettings({now.form, chosen});
}

void FormFlow::storesettings(const WindowSettings& wanted) {
    WindowSettings now;
    std::string err;
    options_ = wanted.options;
    if (!store_.save(stored_, wanted, &now, &err)) {
        // Said once: the next change would only say it again.
        if (err != lastsaveerror_) view_.message("The settings could not be saved.", err);
        lastsaveerror_ = err;
        return;
    }
    // A failure is told again once a save has worked since.
    if (!(stored_ == wanted)) lastsaveerror_.clear();
    // What another program changed in the file meanwhile holds here too.
    stored_ = now;
    options_ = now.options;
    if (now.form != wanted.form) view_.showform(now.form);
}

void FormFlow::S1Click() {
    const std::string url = KELVOX_SUPPORT_URL;
    std::string err;
    if (!launcher_.openurl(url, &err)) view_.message(err, "The support page is at " + url);
}

std::string FormFlow::abouttext() {
    return std::string("kelvox Ver.1.10  ") + kAuthorNotice + "\r\n\r\n" + KELVOX_SUPPORT_URL + "/";
}

void FormFlow::About1Click() { view_.information(abouttext()); }

void FormFlow::mainprocess(int playmode) {
    OpenDialog1.initialdir = folders.start();
    if (!view_.openfile(OpenDialog1)) return;
    folders.used(OpenDialog1.filename);
    const std::string input = OpenDialog1.filename;
    codetable_.fill(options_.signs);
    std::string err;
    switch (encodefile(input, codetable_, &err, TextEncoding::automatic, &summary_)) {
        case ReadStatus::ok:
            break;
        case ReadStatus::cantopen:
            view_.message("Can't Open File.", err);
            return;
        case ReadStatus::failed:
        case ReadStatus::badcommand:
            view_.message(err + " Nothing was written.");
            return;
    }
    inputpath_ = input;
    SaveDialog1.filename = wavpath(input);

    if (playmode != 0) {
        const std::string output = SaveDialog1.filename;
        if (!makewav(output)) return;
        play(output);
        tellwhatwassent();
        return;
    }
    // The text was read before the dialog opens; the settings are read only
    // once it has closed.
    SaveDialog1.initialdir = folders.start();
    // The dialog offers the format File > Options chose.
    const std::string extension(extensionof(options_.format));
    SaveDialog1.filename = withextension(input, extension);
    SaveDialog1.filterindex = filterindexof(SaveDialog1.filter, extension);
    if (!view_.savefile(SaveDialog1)) return;
    // A name typed without an extension gets the one of the type chosen.
    SaveDialog1.filename =
        withchosenextension(SaveDialog1.filename, SaveDialog1.filter, SaveDialog1.filterindex);
    folders.used(SaveDialog1.filename);
    if (makewav(SaveDialog1.filename)) tellwhatwassent();
}

// Starts the player without waiting for it. A player that fails at once is
// reported here; one that fails later (xdg-open finding no program says so
// on standard error only) is reported when it ends, while the window goes on.
void FormFlow::play(const std::string& wavpath) {
    std::string err;
    std::unique_ptr<RunningProgram> player;
    if (!launcher_.startplay(wavpath, &player, &err)) {
        tellplayerfailed(err, wavpath);
        return;
    }
    if (!player) return;
    const int fd = player->endfd();
    std::shared_ptr<RunningProgram> watched = std::move(player);
    view_.watch(fd, [this, watched, wavpath] {
        std::string why;
        if (!watched->ended(&why)) tellplayerfailed(why, wavpath);
    });
}

// As kelvox-cli warns: what went wrong, and where the audio is for another player.
void FormFlow::tellplayerfailed(const std::string& why, const std::string& wavpath) {
    view_.message(why, "The WAV file is at " + wavpath + ".");
}

// After a conversion, characters that sent nothing are named, so that the
// user knows what the audio leaves out, and a text that sent nothing at all
// (empty, or without a character that has a code) is told apart from a
// lesson: its file is still written, a short silence. Otherwise the window
// says nothing.
void FormFlow::tellwhatwassent() {
    std::string text = uncodedmessage(summary_);
    if (const std::string hint = encodinghint(summary_); !text.empty() && !hint.empty()) text += "\n" + hint;
    if (summary_.sent == 0) {
        const std::string nothing =
            "Nothing was keyed: the text has no character with a Morse code, so the audio is a short "
            "silence.";
        text = text.empty() ? nothing : nothing + "\r\n\r\n" + text;
    }
    if (!text.empty()) view_.information(text);
}

bool FormFlow::makewav(const std::string& path) {
    // Busy from here to the end; shown before the work starts.
    view_.setbusy(true);
    BusyCaption busy(clock);
    view_.caption(busy.text());
    view_.repaint();
    // Now and then the caption shows how far the render is, and the window
    // repaints. What the user clicks or types meanwhile waits until the end,
    // and so does news of a player that ended: nothing starts a second
    // conversion or a message box in the middle of this one.
    const RenderProgress progress = [this, &busy](std::uint64_t done, std::uint64_t total) {
        if (!busy.update(done, total)) return;
        view_.caption(busy.text());
        view_.processevents();
    };

    // The form's settings as they are now, with File > Options'.
    const ConversionSettings conversion = windowconversion(settings(), formatofname(path));
    std::string err;
    // The text is read again from its file: it is never held whole.
    const bool done = renderfile(inputpath_, codetable_, conversion, path, &err, progress);

    view_.setbusy(false);
    view_.caption(formcaption::form);
    if (!done) view_.message(err);
    return done;
}

}  // namespace kelvox
