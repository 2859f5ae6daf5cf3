#pragma once
// The main window's controls by id, and their names as in the window's
// design, for the window and for the tools that look at it from outside.

namespace kelvox::win32 {

enum ControlId : int {
    idButton1 = 101,
    idButton2,
    idSpinEdit1,
    idSpinEdit2,
    idCheckBox1,
    idStaticText1,
    idStaticText2,
    idBevel1,
    idUpDown1,
    idUpDown2,
};

struct ControlName {
    int id;
    const char* name;
};
constexpr ControlName kControlNames[] = {
    {idButton1, "Button1"},         {idButton2, "Button2"},     {idSpinEdit1, "SpinEdit1"},
    {idSpinEdit2, "SpinEdit2"},     {idCheckBox1, "CheckBox1"}, {idStaticText1, "StaticText1"},
    {idStaticText2, "StaticText2"}, {idBevel1, "Bevel1"},       {idUpDown1, "UpDown1"},
    {idUpDown2, "UpDown2"},
};

}  // namespace kelvox::win32
