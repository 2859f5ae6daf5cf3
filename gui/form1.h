#pragma once
// The main window: the three settings, the Play and Output to .wav buttons
// and the File and Help menus, File > Options for the settings the form
// lacks. Each conversion runs to its end inside the button's click handler.
// The settings are kept in the settings file through app/windowsettings.h;
// the window only shows them and passes changes on.

#include <QIcon>
#include <QMainWindow>
#include <QString>
#include <string>

#include "app/formflow.h"
#include "app/player.h"
#include "gui/dialogs.h"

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
// TForm1, as it knows the window by its object name, Form1. What the window
// does is app/formflow.h's; this only draws and passes on clicks.
class TForm1 : public QMainWindow, private kelvox::FormView {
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
    QMenuBar* MainMenu1;
    QMenu* F1;
    QAction* Options1;
    QAction* Exit1;
    QMenu* Help1;
    QAction* S1;
    QAction* About1;

    void Button1Click() { flow_.Button1Click(); }
    void Button2Click() { flow_.Button2Click(); }
    void Options1Click() { flow_.Options1Click(); }
    void Exit1Click();
    void S1Click() { flow_.S1Click(); }
    void About1Click() { flow_.About1Click(); }

    kelvox::FormFlow& flow() { return flow_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool openfile(kelvox::FileChoice& dialog) override;
    bool savefile(kelvox::FileChoice& dialog) override;
    void message(const std::string& text, const std::string& detail) override;
    void information(const std::string& text) override;
    bool options(const kelvox::FormSettings& form, kelvox::OptionSettings& options) override;
    void setbusy(bool busy) override;
    void caption(const std::string& text) override;
    void repaint() override;
    void processevents() override;
    void showform(const kelvox::FormSettings& form) override;
    kelvox::FormSettings readform() const override;
    void watch(int fd, std::function<void()> ended) override;

    void createcontrols();
    void createmenu();
    bool askfile(kelvox::FileChoice& dialog, bool save);

    kelvox::Dialogs& dialogs_;
    kelvox::FormFlow flow_;
};
