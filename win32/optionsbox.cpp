/*
 * Builds the options box from scratch, runs it modally and hands the result back. showoptions
 * copies the caller's settings into a Box and opens a dialog with no controls; while it
 * initialises, boxproc makes the controls, fills them and then greys those that do not apply, in
 * that order. On OK the controls are read back as plain text and readoptiontexts turns them into
 * settings in the Box, or gives a refusal that keeps the dialog open. The caller's settings are
 * written only after the dialog has ended with OK. The Box lives on showoptions' stack and the
 * dialog holds a pointer to it.
 */
#include "win32/optionsbox.h"

#include <commctrl.h>

#include <string>
#include <vector>

#include "render/encoder.h"
#include "render/wav.h"
#include "win32/wintext.h"

namespace kelvox::win32 {

namespace {

// The order matters: an entry's index here is also its index in the format combo box, for filling
// it, selecting in it and reading it back.
constexpr AudioFileFormat kFormats[] = {AudioFileFormat::wav, AudioFileFormat::flac, AudioFileFormat::ogg,
                                        AudioFileFormat::opus, AudioFileFormat::mp3};

// The title, artist, album and comment ids must stay consecutive and in this order, because
// createcontrols counts up from idTitleEdit to make them. Starting at 301 keeps clear of IDOK and
// IDCANCEL, which go through the same switch in boxproc.
enum : int {
    idEffectiveCheck = 301,
    idEffectiveEdit,
    idEffectiveUpDown,
    idRampEdit,
    idRampUpDown,
    idSignsCombo,
    idWabunCheck,
    idFormatCombo,
    idBitrateEdit,
    idTitleEdit,
    idArtistEdit,
    idAlbumEdit,
    idCommentEdit,
    idErrorText,
    idLabel,  // the captions of the fields, which nothing refers to
};

// The box's client area at 96 dpi, and its rows.
constexpr int kWidth = 470, kLabelLeft = 12, kFieldLeft = 170, kRowHeight = 27, kFirstRow = 12;

// What boxproc needs between messages. `options` is a working copy, so a cancelled box changes
// nothing for the caller; `form` is only a reference, which holds because the call is modal.
struct Box {
    const FormSettings& form;
    OptionSettings options;
    UINT dpi;
    HFONT font = nullptr;
};

int rowtop(int row) { return kFirstRow + row * kRowHeight; }

HWND item(HWND box, int id) { return ::GetDlgItem(box, id); }

void settext(HWND box, int id, const std::string& text) {
    ::SetWindowTextW(item(box, id), wide(text).c_str());
}

std::string textin(HWND box, int id) { return utf8(textof(item(box, id))); }

bool checked(HWND box, int id) { return ::SendMessageW(item(box, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

// CB_GETCURSEL gives -1 when nothing is selected; that, like an index past the table, falls back
// to entry 0, wav.
AudioFileFormat chosenformat(HWND box) {
    const LRESULT at = ::SendMessageW(item(box, idFormatCombo), CB_GETCURSEL, 0, 0);
    return kFormats[at >= 0 && at < LRESULT{std::size(kFormats)} ? at : 0];
}

// Strips spaces and tabs from both ends; text of nothing else gives an empty string. For "  192 "
// the first kept character is at 2 and the last at 4, so 4 - 2 + 1 = 3 characters are taken.
std::string trimmed(const std::string& s) {
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Derives the enabled state from what the controls hold now, so it can be called at any time and
// repeated, but only once the controls exist and are filled.
void enablecontrols(HWND box) {
    const bool effective = checked(box, idEffectiveCheck);
    ::EnableWindow(item(box, idEffectiveEdit), effective);
    ::EnableWindow(item(box, idEffectiveUpDown), effective);
    const AudioFileFormat format = chosenformat(box);
    ::EnableWindow(item(box, idBitrateEdit),
                   format != AudioFileFormat::wav && format != AudioFileFormat::flac);
}

// Positions and sizes are written for 96 dpi and scaled in one place, `make`. The box is sized
// last, from the same row arithmetic, so a row added here must also move the error text and
// buttons.
void createcontrols(HWND box, Box& state) {
    const UINT dpi = state.dpi;
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(box, GWLP_HINSTANCE));
    // For a child window the menu argument of CreateWindowExW carries the control's id, which is
    // how item() finds it later. The font has to be sent to each control, as a new control does
    // not take it from its parent.
    const auto make = [&](const wchar_t* kind, const wchar_t* text, DWORD style, int id, int left, int top,
                          int width, int height, DWORD exstyle = 0) {
        HWND control =
            ::CreateWindowExW(exstyle, kind, text, WS_CHILD | WS_VISIBLE | style, scaled(left, dpi),
                              scaled(top, dpi), scaled(width, dpi), scaled(height, dpi), box,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
        ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(state.font), FALSE);
        return control;
    };
    const auto label = [&](const char* text, int row) {
        make(WC_STATICW, wide(text).c_str(), SS_LEFT | SS_CENTERIMAGE, idLabel, kLabelLeft, rowtop(row),
             kFieldLeft - kLabelLeft - 6, 21);
    };
    const auto edit = [&](int id, int row, int width) {
        return make(WC_EDITW, L"", WS_TABSTOP | ES_AUTOHSCROLL, id, kFieldLeft, rowtop(row), width, 21,
                    WS_EX_CLIENTEDGE);
    };
    // The arrows are created with no size because UDS_ALIGNRIGHT places them against the edit when
    // it becomes their buddy, narrowing it to fit. UDS_NOTHOUSANDS keeps separators out of the
    // text that is read back. The range bounds the arrows only: a number typed outside it stays in
    // the edit until OK is pressed.
    const auto spin = [&](int editid, int updownid, int row, int minimum, int maximum) {
        HWND buddy = edit(editid, row, 70);
        HWND updown =
            make(UPDOWN_CLASSW, L"", UDS_ALIGNRIGHT | UDS_SETBUDDYINT | UDS_ARROWKEYS | UDS_NOTHOUSANDS,
                 updownid, 0, 0, 0, 0);
        ::SendMessageW(updown, UDM_SETRANGE32, static_cast<WPARAM>(minimum), static_cast<LPARAM>(maximum));
        ::SendMessageW(updown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy), 0);
    };

    // Made in tab order.
    make(WC_BUTTONW, wide(optioncaption::effective).c_str(), WS_TABSTOP | BS_AUTOCHECKBOX, idEffectiveCheck,
         kLabelLeft, rowtop(0), kFieldLeft - kLabelLeft - 6, 21);
    spin(idEffectiveEdit, idEffectiveUpDown, 0, kSlowestSpeed, kFastestSpeed);
    label(optioncaption::ramp, 1);
    spin(idRampEdit, idRampUpDown, 1, 0, kMaxRampMs);
    label(optioncaption::signs, 2);
    // The height of a drop-down combo box includes its opened list, hence 120 for a row of 27. The
    // classic signs are added first and ITU second; showtexts and texts rely on those being 0 and
    // 1.
    HWND signs = make(WC_COMBOBOXW, L"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, idSignsCombo, kFieldLeft,
                      rowtop(2), kWidth - kFieldLeft - 12, 120);
    ::SendMessageW(signs, CB_ADDSTRING, 0,
                   reinterpret_cast<LPARAM>(wide(optioncaption::signsclassic).c_str()));
    ::SendMessageW(signs, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(optioncaption::signsitu).c_str()));
    make(WC_BUTTONW, wide(optioncaption::wabunswitch).c_str(), WS_TABSTOP | BS_AUTOCHECKBOX, idWabunCheck,
         kFieldLeft, rowtop(3), kWidth - kFieldLeft - 12, 21);
    label(optioncaption::format, 4);
    HWND formats = make(WC_COMBOBOXW, L"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, idFormatCombo,
                        kFieldLeft, rowtop(4), 90, 160);
    for (AudioFileFormat f : kFormats)
        ::SendMessageW(formats, CB_ADDSTRING, 0,
                       reinterpret_cast<LPARAM>(wide(std::string(extensionof(f))).c_str()));
    label(optioncaption::bitrate, 5);
    edit(idBitrateEdit, 5, 90);
    const char* const tags[] = {optioncaption::title, optioncaption::artist, optioncaption::album,
                                optioncaption::comment};
    // The last pass, i = 3, makes idCommentEdit on row 9, leaving row 10 for the error text.
    for (int i = 0; i < 4; ++i) {
        label(tags[i], 6 + i);
        edit(idTitleEdit + i, 6 + i, kWidth - kFieldLeft - 12);
    }
    // SS_NOPREFIX shows an ampersand in a refusal as it is instead of underlining the next letter.
    make(WC_STATICW, L"", SS_LEFT | SS_NOPREFIX, idErrorText, kLabelLeft, rowtop(10), kWidth - 2 * kLabelLeft,
         34);
    // Row 10 starts at 12 + 10 * 27 = 282, so the buttons are at 322 and the client area is 322 +
    // 25 + 12 = 359 high. Cancel spans 378 to 458 and OK 290 to 370, a gap of 8 between them.
    const int buttons = rowtop(10) + 40;
    make(WC_BUTTONW, L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, kWidth - 12 - 2 * 80 - 8, buttons, 80, 25);
    make(WC_BUTTONW, L"Cancel", WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL, kWidth - 12 - 80, buttons, 80, 25);

    // The whole box around them, centred on its owner.
    RECT frame{0, 0, scaled(kWidth, dpi), scaled(buttons + 25 + 12, dpi)};
    ::AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(::GetWindowLongPtrW(box, GWL_STYLE)), FALSE,
                               static_cast<DWORD>(::GetWindowLongPtrW(box, GWL_EXSTYLE)), dpi);
    RECT owner{};
    ::GetWindowRect(::GetWindow(box, GW_OWNER), &owner);
    // The adjusted frame has its left and top below zero by the border and caption, so the outer
    // size is the difference of the edges, not right and bottom alone.
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    ::SetWindowPos(box, nullptr, owner.left + (owner.right - owner.left - width) / 2,
                   owner.top + (owner.bottom - owner.top - height) / 2, width, height, SWP_NOZORDER);
}

// Setting a check or a selection by message sends no click or change notification back, so the
// caller must run enablecontrols afterwards.
void showtexts(HWND box, const OptionTexts& t) {
    ::SendMessageW(item(box, idEffectiveCheck), BM_SETCHECK, t.effectiveon ? BST_CHECKED : BST_UNCHECKED, 0);
    settext(box, idEffectiveEdit, t.effective);
    settext(box, idRampEdit, t.ramp);
    ::SendMessageW(item(box, idSignsCombo), CB_SETCURSEL, t.signs == SignSet::itu ? 1 : 0, 0);
    ::SendMessageW(item(box, idWabunCheck), BM_SETCHECK, t.wabunswitch ? BST_CHECKED : BST_UNCHECKED, 0);
    for (std::size_t i = 0; i < std::size(kFormats); ++i)
        if (kFormats[i] == t.format) ::SendMessageW(item(box, idFormatCombo), CB_SETCURSEL, i, 0);
    settext(box, idBitrateEdit, t.bitrate);
    settext(box, idTitleEdit, t.tags.title);
    settext(box, idArtistEdit, t.tags.artist);
    settext(box, idAlbumEdit, t.tags.album);
    settext(box, idCommentEdit, t.tags.comment);
}

// The reverse of showtexts. Disabled fields are read too, and only the bit rate is trimmed here:
// spaces typed in a tag are kept.
OptionTexts texts(HWND box) {
    OptionTexts t;
    t.effectiveon = checked(box, idEffectiveCheck);
    t.effective = textin(box, idEffectiveEdit);
    t.ramp = textin(box, idRampEdit);
    t.signs =
        ::SendMessageW(item(box, idSignsCombo), CB_GETCURSEL, 0, 0) == 1 ? SignSet::itu : SignSet::classic;
    t.wabunswitch = checked(box, idWabunCheck);
    t.format = chosenformat(box);
    t.bitrate = trimmed(textin(box, idBitrateEdit));
    t.tags.title = textin(box, idTitleEdit);
    t.tags.artist = textin(box, idArtistEdit);
    t.tags.album = textin(box, idAlbumEdit);
    t.tags.comment = textin(box, idCommentEdit);
    return t;
}

// OK: the values read as kelvox-cli reads them, or the refusal shown and the
// box that holds the value refused chosen.
void accept(HWND box, Box& state) {
    OptionField field = OptionField::none;
    std::string err;
    if (!readoptiontexts(texts(box), state.form, &state.options, &field, &err)) {
        settext(box, idErrorText, err);
        // Any field other than the first two leads to the bit rate. WM_NEXTDLGCTL moves the focus
        // as the dialog manager would, keeping the default button right, and selecting the whole
        // text lets typing replace the refused value.
        const int id = field == OptionField::effective ? idEffectiveEdit
                       : field == OptionField::ramp    ? idRampEdit
                                                       : idBitrateEdit;
        ::SendMessageW(box, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(box, id)), TRUE);
        ::SendMessageW(item(box, id), EM_SETSEL, 0, -1);
        return;
    }
    ::EndDialog(box, IDOK);
}

// Messages that arrive before WM_INITDIALOG find a null `state`, so only the cases that follow it
// may use the pointer. It is stored before the controls are made, since they can already send
// WM_COMMAND while being created.
INT_PTR CALLBACK boxproc(HWND box, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* state = reinterpret_cast<Box*>(::GetWindowLongPtrW(box, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            state = reinterpret_cast<Box*>(lparam);
            ::SetWindowLongPtrW(box, DWLP_USER, lparam);
            ::SetWindowTextW(box, wide(optioncaption::dialog).c_str());
            createcontrols(box, *state);
            showtexts(box, optiontexts(state->options, state->form));
            enablecontrols(box);
            ::SetFocus(item(box, idEffectiveCheck));
            return FALSE;  // the focus is set
        }
        case WM_COMMAND:
            switch (LOWORD(wparam)) {
                case IDOK:
                    accept(box, *state);
                    return TRUE;
                // Escape and the caption's close button also arrive here, as the dialog manager
                // turns both into IDCANCEL.
                case IDCANCEL:
                    ::EndDialog(box, IDCANCEL);
                    return TRUE;
                // The notification code is not looked at. By the time a click or a new selection
                // is reported the control already holds its new state, and other notifications
                // merely repeat the same result.
                case idEffectiveCheck:
                case idFormatCombo:
                    enablecontrols(box);
                    return TRUE;
                default:
                    return FALSE;
            }
        default:
            return FALSE;
    }
}

}  // namespace

bool showoptions(HINSTANCE instance, HWND owner, UINT dpi, const FormSettings& form,
                 OptionSettings& options) {
    Box state{form, options, dpi, windowfont(dpi)};
    // A template without controls: they are made, in pixels for the
    // window's dpi, when the box opens.
    std::vector<WORD> dialog(sizeof(DLGTEMPLATE) / sizeof(WORD) + 3,
                             0);  // then no menu, the default class, no title
    auto* head = reinterpret_cast<DLGTEMPLATE*>(dialog.data());
    // Without WS_VISIBLE the box appears only after WM_INITDIALOG, so its resizing and centring
    // are not seen. The 200 by 100 below, in dialog units, is replaced by then.
    head->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    head->cx = 200;
    head->cy = 100;
    const INT_PTR answer =
        ::DialogBoxIndirectParamW(instance, head, owner, &boxproc, reinterpret_cast<LPARAM>(&state));
    ::DeleteObject(state.font);
    // A dialog that could not be opened returns 0 or -1, and so counts as cancelled.
    if (answer != IDOK) return false;
    options = state.options;
    return true;
}

}  // namespace kelvox::win32
