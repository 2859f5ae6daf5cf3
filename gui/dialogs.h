#pragma once
// The window's questions to the user, behind one interface so that tests can
// answer them: the two file dialogs, File > Options and the two kinds of
// message box.

#include <QString>

#include "app/windowsettings.h"

class QWidget;

namespace kelvox {

// What a file dialog is set up with, and what it answered last. The window
// keeps one per dialog for its whole life, so a dialog opens on the file it
// last returned.
struct FileDialog {
    QString initialdir;
    // Pairs of description and patterns, all joined by '|':
    // "wav file (*.wav)|*.wav". Empty: every file.
    QString filter;
    // Filled in before the dialog opens; the chosen file after it.
    QString filename;
    // The type chosen in the dialog, counted from 1 in `filter`: the one it
    // opens with, and the one chosen on OK.
    int filterindex = 1;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Asks for a file to read; a name that does not exist may be typed. On OK
    // stores the choice in dialog.filename and returns true.
    virtual bool openfile(QWidget* owner, FileDialog& dialog) = 0;
    // Asks where to write a file, without asking before replacing one and
    // without adding an extension. On OK stores the choice and the type
    // chosen, and returns true.
    virtual bool savefile(QWidget* owner, FileDialog& dialog) = 0;
    // A plain message with an OK button. `detail`, when given, says more in
    // smaller type under it.
    virtual void message(QWidget* owner, const QString& text, const QString& detail = {}) = 0;
    // An information message with one OK button.
    virtual void information(QWidget* owner, const QString& text) = 0;
    // File > Options, showing `options` for a window with the form's
    // settings `form`. On OK stores what was chosen and returns true; on
    // Cancel leaves `options` as it was.
    virtual bool options(QWidget* owner, const FormSettings& form, OptionSettings& options) = 0;
};

// The real dialogs, shown modally.
class QtDialogs : public Dialogs {
public:
    bool openfile(QWidget* owner, FileDialog& dialog) override;
    bool savefile(QWidget* owner, FileDialog& dialog) override;
    void message(QWidget* owner, const QString& text, const QString& detail = {}) override;
    void information(QWidget* owner, const QString& text) override;
    bool options(QWidget* owner, const FormSettings& form, OptionSettings& options) override;
};

// A '|'-separated filter as QFileDialog writes it: "wav file (*.wav)|*.wav"
// becomes "wav file (*.wav)", "Text|*.txt;*.log" becomes "Text (*.txt *.log)".
QStringList qtfilters(const QString& filter);

}  // namespace kelvox
