#include "gui/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "gui/optionsdialog.h"

namespace kelvox {

QStringList qtfilters(const QString& filter) {
    QStringList result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // QFileDialog takes the patterns from the last parentheses of the
        // description; a description that already shows them stays as it is.
        if (description.endsWith(QLatin1Char('(') + patterns + QLatin1Char(')')))
            result << description;
        else
            result << description + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return result;
}

namespace {

// Qt's own dialog in both cases: native ones may insist on an existing file
// to open or ask before replacing one, which these dialogs must not.
bool runfiledialog(QWidget* owner, FileDialog& dialog, QFileDialog::AcceptMode mode) {
    QFileDialog box(owner);
    box.setOption(QFileDialog::DontUseNativeDialog);
    box.setAcceptMode(mode);
    box.setFileMode(QFileDialog::AnyFile);
    box.setOption(QFileDialog::DontConfirmOverwrite);
    if (!dialog.filter.isEmpty()) {
        const QStringList filters = qtfilters(dialog.filter);
        box.setNameFilters(filters);
        if (dialog.filterindex >= 1 && dialog.filterindex <= filters.size())
            box.selectNameFilter(filters[dialog.filterindex - 1]);
    }
    if (!dialog.initialdir.isEmpty()) box.setDirectory(dialog.initialdir);
    // A full name opens its own folder; a bare one opens the initial folder.
    if (!dialog.filename.isEmpty()) box.selectFile(dialog.filename);
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty()) return false;
    dialog.filename = box.selectedFiles().constFirst();
    dialog.filterindex = static_cast<int>(box.nameFilters().indexOf(box.selectedNameFilter())) + 1;
    if (dialog.filterindex < 1) dialog.filterindex = 1;
    return true;
}

// Message boxes show plain text, where a CR would be drawn as a box.
QString displaytext(QString text) { return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

}  // namespace

bool QtDialogs::openfile(QWidget* owner, FileDialog& dialog) {
    return runfiledialog(owner, dialog, QFileDialog::AcceptOpen);
}

bool QtDialogs::savefile(QWidget* owner, FileDialog& dialog) {
    return runfiledialog(owner, dialog, QFileDialog::AcceptSave);
}

void QtDialogs::message(QWidget* owner, const QString& text, const QString& detail) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), displaytext(text), QMessageBox::Ok,
                    owner);
    box.setTextFormat(Qt::PlainText);
    // The informative text guesses its format; HTML escaping keeps a '<' in
    // a file name from reading as markup.
    if (!detail.isEmpty())
        box.setInformativeText(displaytext(detail).toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
    box.exec();
}

bool QtDialogs::options(QWidget* owner, const FormSettings& form, OptionSettings& options) {
    OptionsDialog box(options, form, owner);
    if (box.exec() != QDialog::Accepted) return false;
    options = box.options();
    return true;
}

void QtDialogs::information(QWidget* owner, const QString& text) {
    QMessageBox box(QMessageBox::Information, QObject::tr("Information"), displaytext(text), QMessageBox::Ok,
                    owner);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace kelvox
