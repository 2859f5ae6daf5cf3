#pragma once
// File > Options: the settings the form lacks. The dialog only draws them;
// what was typed is read by app/windowsettings.h, which refuses what
// kelvox-cli would, in its words. OK keeps the dialog open, the refusal
// shown in it, until every value is one kelvox-cli takes.

#include <QDialog>

#include "app/windowsettings.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace kelvox {
class SpinEdit;

class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    // `form`: the window's speed and stereo switch, which the effective
    // speed and the bitrate must suit.
    OptionsDialog(const OptionSettings& options, const FormSettings& form, QWidget* parent = nullptr);

    // What OK took.
    const OptionSettings& options() const { return options_; }
    void accept() override;

    // Controls, found by these names.
    QCheckBox* EffectiveCheck;
    SpinEdit* EffectiveEdit;  // characters per minute
    SpinEdit* RampEdit;       // milliseconds
    QComboBox* SignsCombo;
    QCheckBox* WabunCheck;
    QComboBox* FormatCombo;
    QLineEdit* BitrateEdit;  // empty: the format's default
    QLineEdit* TitleEdit;
    QLineEdit* ArtistEdit;
    QLineEdit* AlbumEdit;
    QLineEdit* CommentEdit;
    QLabel* ErrorText;  // why OK was refused
    QDialogButtonBox* Buttons;

private:
    OptionTexts texts() const;
    void enablecontrols();

    FormSettings form_;
    OptionSettings options_;
};

}  // namespace kelvox
