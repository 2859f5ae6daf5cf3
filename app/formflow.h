#pragma once
// What the window does, apart from how it draws: the order of the dialogs,
// every message and its text, when the window shows itself busy, what Play
// runs and how its failure is told, the settings kept in kelvox.conf, the
// About text and File > Options. Each window (Qt, Win32) implements FormView
// to draw controls and ask the user, and hands its clicks to a FormFlow.
// Texts are UTF-8; paths are the system's own (UTF-8 on Windows).

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/busycaption.h"
#include "app/player.h"
#include "app/summary.h"
#include "app/windowsettings.h"
#include "morse/codetable.h"

namespace kelvox {

// The window's caption and the captions of its controls and menus, in both
// windows; the character after '&' is the access key.
namespace formcaption {
inline constexpr char form[] = "kelvox";
inline constexpr char frequency[] = "Frequency [Hz]";
inline constexpr char speed[] = "Speed [PARIS]";
inline constexpr char play[] = "Play";
inline constexpr char output[] = "Output to .wav";
inline constexpr char stereo[] = "44.1kHz, 16bit, stereo";
inline constexpr char file[] = "File (&F)";
inline constexpr char options[] = "Options... (&O)";
inline constexpr char exit[] = "Exit (&X)";
inline constexpr char help[] = "Help (&H)";
inline constexpr char support[] = "Support Page (&S)";
inline constexpr char about[] = "About (&A)";
}  // namespace formcaption

// The integer a spin box's text holds: an optional '+' or '-' and at least
// one digit, nothing else, within the range of int. False when there is
// none; the box then reads as its minimum.
bool parseinteger(std::string_view text, int* value);

// What a file dialog is set up with, and what it answered last. The flow
// keeps one per dialog for the window's whole life, so a dialog opens on the
// file it last returned.
struct FileChoice {
    std::string initialdir;
    // Pairs of description and patterns, all joined by '|':
    // "wav file (*.wav)|*.wav". Empty: every file.
    std::string filter;
    // Filled in before the dialog opens; the chosen file after it.
    std::string filename;
    // The type chosen in the dialog, counted from 1 in `filter`: the one it
    // opens with, and the one chosen on OK.
    int filterindex = 1;
};

// The type (from 1) of `filter` whose pattern is "*.EXTENSION" (any case);
// 1 when none is.
int filterindexof(const std::string& filter, const std::string& extension);

// `name` with the extension of the type `index` (from 1) of `filter` added
// when its file name has none: "out" of "flac file (*.flac)|*.flac" becomes
// "out.flac". A name that has one, or a type without a single extension
// ("*"), leaves it as it is.
std::string withchosenextension(const std::string& name, const std::string& filter, int index);

// Where the file dialogs start: the program's own folder when the user may
// write there (a copy kept in a folder of its own), otherwise the folder of
// the file last chosen in either dialog during this run, or else the home
// folder. An installed program's folder (/usr/bin, Program Files) is no
// place for a text or its audio.
class DialogFolders {
public:
    DialogFolders(std::string programdir, bool canwrite, std::string home);
    // The program's folder as the running executable has it.
    static DialogFolders ofthisprogram();

    // The folder, with its trailing separator.
    std::string start() const;
    // Remembers the folder of a file chosen in a dialog.
    void used(const std::string& file);

private:
    std::string programdir_, lastused_, home_;
    bool canwrite_;
};

// The window as the flow sees it: its controls, its dialogs and its look.
class FormView {
public:
    virtual ~FormView() = default;
    // Asks for a file to read; a name that does not exist may be typed. On
    // OK stores the choice in dialog.filename and returns true.
    virtual bool openfile(FileChoice& dialog) = 0;
    // Asks where to write a file, without asking before replacing one and
    // without adding an extension. On OK stores the choice and the type
    // chosen, and returns true.
    virtual bool savefile(FileChoice& dialog) = 0;
    // A plain message with an OK button; `detail`, when given, says more.
    virtual void message(const std::string& text, const std::string& detail = {}) = 0;
    // An information message with one OK button.
    virtual void information(const std::string& text) = 0;
    // File > Options for a window showing `form`. On OK stores what was
    // chosen and returns true; on Cancel leaves `options` as it was.
    virtual bool options(const FormSettings& form, OptionSettings& options) = 0;
    // The busy cursor over the whole program, on or off.
    virtual void setbusy(bool busy) = 0;
    virtual void caption(const std::string& text) = 0;
    // Draws the window now, as it is.
    virtual void repaint() = 0;
    // Lets the window repaint and handle what is not the user's input: what
    // the user clicks or types waits.
    virtual void processevents() = 0;
    virtual void showform(const FormSettings& form) = 0;
    // The form's controls as they are now; a value may lie out of range.
    virtual FormSettings readform() const = 0;
    // Calls `ended` once the descriptor `fd` turns readable, from the
    // window's event loop.
    virtual void watch(int fd, std::function<void()> ended) = 0;
};

class FormFlow {
public:
    // `view` and `launcher` must outlive the flow. `configpath` names the
    // settings file read at the start and written when the settings change;
    // "": none, every start shows the designed settings.
    FormFlow(FormView& view, Launcher& launcher, const std::string& configpath = {});

    // The window's creation: the dialogs made ready, the settings read and
    // shown. What could not be used in the file is told by tellloadproblems().
    void create();
    // Tells what create() could not use in the settings file, once; called
    // when the window is up.
    void tellloadproblems();

    // The buttons and the menu.
    void Button1Click() { mainprocess(0); }
    void Button2Click() { mainprocess(-1); }
    void Options1Click();
    void S1Click();
    void About1Click();
    // One of the form's three settings changed, or the window closes: the
    // file keeps what the form shows.
    void formchanged();

    // One conversion: 0 asks where to save the audio; any other value writes
    // it next to the text and plays it.
    void mainprocess(int playmode);
    // Renders the text to `path` with the settings shown now, in the format
    // its extension names (WAV for any other). On failure says why and
    // returns false.
    bool makewav(const std::string& path);

    static std::string abouttext();
    // The save dialog's types: WAV first, then the compressed formats.
    static const char kSaveFilter[];

    // The settings a conversion uses now: the form's (clamped into their
    // ranges) and what File > Options set.
    WindowSettings settings() const;

    FileChoice OpenDialog1;
    FileChoice SaveDialog1;
    // Where the file dialogs start; a test may stand in another folder.
    DialogFolders folders = DialogFolders::ofthisprogram();
    // The time, for the progress in the caption; a test may run its own.
    BusyCaption::Clock clock = std::chrono::steady_clock::now;

private:
    void storesettings(const WindowSettings& settings);
    void tellwhatwassent();
    void play(const std::string& wavpath);
    void tellplayerfailed(const std::string& why, const std::string& wavpath);

    FormView& view_;
    Launcher& launcher_;
    CodeTable codetable_;
    std::string inputpath_;  // the text being converted: no render may overwrite it
    TextSummary summary_;    // what the text being converted holds
    SettingsStore store_;
    WindowSettings stored_;   // what the settings file holds, as last read or written
    OptionSettings options_;  // what File > Options set
    std::vector<std::string> loadproblems_;
    std::string lastsaveerror_;  // told already; not again until another one
};

}  // namespace kelvox
