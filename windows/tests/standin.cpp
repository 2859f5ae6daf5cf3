// Takes the window's place in the installer until the window is built for
// Windows: a windowed program that does nothing, so that the installer, its
// shortcut and its uninstall entry have a kelvox.exe to point at.
int main() { return 0; }
