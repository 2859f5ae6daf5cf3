// Ids of the resources every kelvox program for Windows carries
// (windows/resources.rc.in). The window loads its icon with
//   LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(KELVOX_ICON))
// or LoadImageW for a size of its own; the shell takes the first icon
// group for the program's file, shortcut and uninstall entry, and this
// is the only one.
#ifndef KELVOX_WINDOWS_RESOURCES_H
#define KELVOX_WINDOWS_RESOURCES_H

#define KELVOX_ICON 1

#endif
