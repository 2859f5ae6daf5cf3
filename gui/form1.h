#pragma once
// The main window: the three settings, the Play and Output to .wav buttons
// and the File and Help menus, File > Options for the settings the form
// lacks. Each conversion runs to its end inside the button's click handler.
// The settings are kept in the settings file through app/windowsettings.h;
// the window only shows them and passes changes on.

#include <QIcon>
#include <QMainWindow>
#include <QString>
#include <memory>
#include <string>

#include "app/player.h"
#include "app/summary.h"
#include "app/windowsettings.h"
#include "gui/busycaption.h"
#include "gui/dialogs.h"
#include "morse/codetable.h"
#include "morse/encoder.h"

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;

namespace kelvox {
class SpinEdit;

// The program's 32 x 32 icon.
QIcon kelvoxicon();
}  // namespace kelvox

// Outside the namespace, so that Qt knows the window's class by its own name,
// TForm1, as it knows the window by its object name, Form1.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // `dialogs` and `launcher` must outlive the window. `configpath` names
    // the settings file read at the start and written when the settings
    // change (app/platform.h: configpath); "": none, every start shows the
    // designed settings.
    TForm1(kelvox::Dialogs& dialogs, kelvox::Launcher& launcher, const std::string& configpath = {},
           QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls, named as in the window's design.
    QFrame* Bevel1;
    QLabel* StaticText1;
    kelvox::SpinEdit* SpinEdit1;  // frequency, Hz
    QLabel* StaticText2;
    kelvox::SpinEdit* SpinEdit2;  // speed, characters per minute
    QPushButton* Button2;  // Play
    QPushButton* Button1;  // Output to .wav
    QCheckBox* CheckBox1;  // 44,100 Hz stereo
    kelvox::FileDialog OpenDialog1;
    kelvox::FileDialog SaveDialog1;
    QMenuBar* MainMenu1;
    QMenu* F1;
    QAction* Options1;
    QAction* Exit1;
    QMenu* Help1;
    QAction* S1;
    QAction* About1;

    void Button1Click();
    void Button2Click();
    void Options1Click();
    void Exit1Click();
    void S1Click();
    void About1Click();

    // One conversion: 0 asks where to save the WAV file; any other value
    // writes it next to the text and plays it.
    void mainprocess(int playmode);
    // Renders the text to `path` with the settings shown now, in the format
    // its extension names (WAV for any other). On failure says why in a
    // message box and returns false.
    bool makewav(const QString& path);

    // The About box's text.
    static QString abouttext();

    // The settings a conversion uses now: the form's controls (clamped into
    // their ranges) and what File > Options set.
    kelvox::WindowSettings settings() const;

    // Where the file dialogs start; a test may stand in another program
    // folder.
    kelvox::DialogFolders folders = kelvox::DialogFolders::ofthisprogram();
    // The time, for the progress in the caption; a test may run its own.
    kelvox::BusyCaption::Clock clock = std::chrono::steady_clock::now;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    // Writes what changed in the settings file; a failure is told once.
    void storesettings(const kelvox::WindowSettings& settings);
    void showform(const kelvox::FormSettings& form);
    void tellsettingsproblems(const std::vector<std::string>& problems);
    void createcontrols();
    void createmenu();
    void tellwhatwassent();
    void play(const std::string& wavpath);
    void watchplayer(std::unique_ptr<kelvox::RunningProgram> player, const QString& wavpath);
    void tellplayerfailed(const QString& why, const QString& wavpath);

    kelvox::Dialogs& dialogs_;
    kelvox::Launcher& launcher_;
    kelvox::CodeTable codetable_;
    std::string inputpath_;  // the text being converted: no render may overwrite it
    kelvox::TextSummary summary_;  // what the text being converted holds
    kelvox::SettingsStore store_;
    kelvox::WindowSettings stored_;    // what the settings file holds, as last read or written
    kelvox::OptionSettings options_;   // what File > Options set
    std::string lastsaveerror_;        // told already; not again until another one
};
