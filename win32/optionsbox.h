#pragma once
// File > Options on Windows: the settings the form lacks, in a modal dialog
// box. It only draws them; what was typed is read by app/windowsettings.h,
// which refuses what kelvox-cli would, in its words. OK keeps the box open,
// the refusal shown in it, until every value is one kelvox-cli takes.

#include <windows.h>

#include "app/windowsettings.h"

namespace kelvox::win32 {

// Shows `options` for a window showing `form`, at `dpi`. On OK stores what
// was chosen and returns true; on Cancel leaves `options` as it was.
bool showoptions(HINSTANCE instance, HWND owner, UINT dpi, const FormSettings& form, OptionSettings& options);

}  // namespace kelvox::win32
