#pragma once
// UTF-8, the program's text everywhere inside, to and from UTF-16, which
// Windows takes file names, arguments and console text in. Pure conversion:
// it runs and is tested on every system.

#include <string>
#include <string_view>

namespace kelvox {

// False when `utf8` is not well-formed UTF-8 (an overlong form, a surrogate,
// a cut or stray byte); *out then holds what came before.
bool utf8to16(std::string_view utf8, std::u16string* out);

// Unpaired surrogates (which Windows file names may hold) become U+FFFD.
std::string utf16to8(std::u16string_view utf16);

// The same for the W functions' strings, whose wchar_t is a UTF-16 code unit
// on Windows. A name that is not well-formed UTF-8 keeps what came before
// the fault (the program's names come from UTF-16, so theirs convert).
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

}  // namespace kelvox
