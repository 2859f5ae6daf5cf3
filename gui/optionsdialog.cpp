/*
 * Shows the option settings as editable texts and turns them back into settings when OK is
 * pressed. The constructor fills the controls from optiontexts(), texts() gathers them again, and
 * accept() hands the result to readoptiontexts() together with the form's settings. Only when that
 * succeeds does the dialog close and options_ hold what the caller reads through options(). The
 * rows of the format and signs lists stand for enum values by position, so filling and reading
 * must agree on the order.
 */
#include "gui/optionsdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/spinedit.h"
#include "render/wav.h"

namespace kelvox {

namespace {

// A format's place here is its row in FormatCombo: the constructor adds the rows in this order,
// and enablecontrols() and texts() index the array by the current row. Row 2, for example, is ogg.
constexpr AudioFileFormat kFormats[] = {AudioFileFormat::wav, AudioFileFormat::flac, AudioFileFormat::ogg,
                                        AudioFileFormat::opus, AudioFileFormat::mp3};

// Returns the widget with its own type, so that it can be created, named and assigned in one
// expression.
template <typename Widget>
Widget* named(Widget* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Both directions go through UTF-8, so tags outside ASCII survive the trip into the boxes and
// back.
QString qt(const std::string& s) { return QString::fromStdString(s); }
std::string utf8(const QString& s) { return s.toStdString(); }
QString caption(const char* text) { return QString::fromUtf8(text); }

}  // namespace

OptionsDialog::OptionsDialog(const OptionSettings& options, const FormSettings& form, QWidget* parent)
    : QDialog(parent), form_(form), options_(options) {
    setObjectName(QStringLiteral("OptionsDialog"));
    setWindowTitle(caption(optioncaption::dialog));
    // A dialog is a window of its own, and by default Qt does not pass a parent's font on to child
    // windows.
    if (parent) setFont(parent->font());
    const OptionTexts t = optiontexts(options, form);

    auto* fields = new QFormLayout;
    EffectiveCheck = named(new QCheckBox(caption(optioncaption::effective), this), "EffectiveCheck");
    EffectiveCheck->setToolTip(
        QStringLiteral("Farnsworth spacing: the characters keep the speed, the spaces between them are stretched "
                       "to this overall speed."));
    EffectiveCheck->setChecked(t.effectiveon);
    EffectiveEdit = named(new SpinEdit(kSlowestSpeed, kFastestSpeed, kFastestSpeed, this), "EffectiveEdit");
    // setText keeps the text as given; setValue would clamp it into the range.
    EffectiveEdit->setText(qt(t.effective));
    fields->addRow(EffectiveCheck, EffectiveEdit);

    RampEdit = named(new SpinEdit(0, kMaxRampMs, 0, this), "RampEdit");
    RampEdit->setText(qt(t.ramp));
    RampEdit->setToolTip(QStringLiteral("Every mark rises and falls in this time; 0 keys hard."));
    fields->addRow(caption(optioncaption::ramp), RampEdit);
    for (SpinEdit* box : {EffectiveEdit, RampEdit}) {
        // What was typed stays for OK to judge, as the command line would.
        box->setclamponleave(false);
        box->setFixedWidth(57);
    }

    SignsCombo = named(new QComboBox(this), "SignsCombo");
    SignsCombo->addItem(caption(optioncaption::signsclassic));
    SignsCombo->addItem(caption(optioncaption::signsitu));
    // Row 0 is classic and row 1 itu; texts() maps the row back the same way.
    SignsCombo->setCurrentIndex(t.signs == SignSet::itu ? 1 : 0);
    fields->addRow(caption(optioncaption::signs), SignsCombo);

    WabunCheck = named(new QCheckBox(caption(optioncaption::wabunswitch), this), "WabunCheck");
    WabunCheck->setChecked(t.wabunswitch);
    fields->addRow(QString(), WabunCheck);

    FormatCombo = named(new QComboBox(this), "FormatCombo");
    for (AudioFileFormat f : kFormats) {
        FormatCombo->addItem(qt(std::string(extensionof(f))));
        // count() - 1 is the row just added: for ogg the count is 3 and row 2 is selected.
        if (f == t.format) FormatCombo->setCurrentIndex(FormatCombo->count() - 1);
    }
    fields->addRow(caption(optioncaption::format), FormatCombo);

    BitrateEdit = named(new QLineEdit(qt(t.bitrate), this), "BitrateEdit");
    BitrateEdit->setPlaceholderText(QStringLiteral("default"));
    fields->addRow(caption(optioncaption::bitrate), BitrateEdit);

    TitleEdit = named(new QLineEdit(qt(t.tags.title), this), "TitleEdit");
    ArtistEdit = named(new QLineEdit(qt(t.tags.artist), this), "ArtistEdit");
    AlbumEdit = named(new QLineEdit(qt(t.tags.album), this), "AlbumEdit");
    CommentEdit = named(new QLineEdit(qt(t.tags.comment), this), "CommentEdit");
    fields->addRow(caption(optioncaption::title), TitleEdit);
    fields->addRow(caption(optioncaption::artist), ArtistEdit);
    fields->addRow(caption(optioncaption::album), AlbumEdit);
    fields->addRow(caption(optioncaption::comment), CommentEdit);

    ErrorText = named(new QLabel(this), "ErrorText");
    ErrorText->setWordWrap(true);
    // With the label's default format a message containing '<' could be taken for markup.
    ErrorText->setTextFormat(Qt::PlainText);
    ErrorText->hide();

    Buttons = named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this), "Buttons");
    connect(Buttons, &QDialogButtonBox::accepted, this, &OptionsDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &OptionsDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(ErrorText);
    layout->addWidget(Buttons);
    // Ties the dialog to its size hint, so it grows when ErrorText appears and cannot be resized
    // by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Connected only after the controls are filled: adding the first format row already changes
    // the current index, at a time when BitrateEdit does not exist yet. The direct call below then
    // sets the first state.
    connect(EffectiveCheck, &QCheckBox::toggled, this, &OptionsDialog::enablecontrols);
    connect(FormatCombo, &QComboBox::currentIndexChanged, this, &OptionsDialog::enablecontrols);
    enablecontrols();
    EffectiveCheck->setFocus();
}

void OptionsDialog::enablecontrols() {
    EffectiveEdit->setEnabled(EffectiveCheck->isChecked());
    // currentIndex() is -1 when no row is selected; the first row stands in for it.
    const AudioFileFormat format = kFormats[std::max(FormatCombo->currentIndex(), 0)];
    // A disabled box keeps its text, so switching from ogg to flac and back loses nothing.
    BitrateEdit->setEnabled(format != AudioFileFormat::wav && format != AudioFileFormat::flac);
}

// Takes the raw texts, not SpinEdit::value(), which would turn an emptied box into the minimum
// before readoptiontexts() could judge it.
OptionTexts OptionsDialog::texts() const {
    OptionTexts t;
    t.effectiveon = EffectiveCheck->isChecked();
    t.effective = utf8(EffectiveEdit->text());
    t.ramp = utf8(RampEdit->text());
    t.signs = SignsCombo->currentIndex() == 1 ? SignSet::itu : SignSet::classic;
    t.wabunswitch = WabunCheck->isChecked();
    t.format = kFormats[std::max(FormatCombo->currentIndex(), 0)];
    // Only the bitrate is trimmed: " 64 " is read as "64" and a box of blanks as empty. Tags keep
    // their spaces.
    t.bitrate = utf8(BitrateEdit->text().trimmed());
    t.tags.title = utf8(TitleEdit->text());
    t.tags.artist = utf8(ArtistEdit->text());
    t.tags.album = utf8(AlbumEdit->text());
    t.tags.comment = utf8(CommentEdit->text());
    return t;
}

// Runs on OK. The base class's accept(), which closes the dialog, is reached only when
// readoptiontexts() takes every text; otherwise the early return leaves the dialog open for
// another try.
void OptionsDialog::accept() {
    OptionField field = OptionField::none;
    std::string err;
    if (!readoptiontexts(texts(), form_, &options_, &field, &err)) {
        ErrorText->setText(qt(err));
        ErrorText->show();
        // Any field other than effective and ramp leads to the bitrate box.
        QLineEdit* box = field == OptionField::effective ? EffectiveEdit
                         : field == OptionField::ramp    ? RampEdit
                                                         : BitrateEdit;
        box->setFocus();
        box->selectAll();
        return;
    }
    QDialog::accept();
}

}  // namespace kelvox
