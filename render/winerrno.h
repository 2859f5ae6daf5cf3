#pragma once
// What a Windows error means as an errno, so that the messages and the advice
// that go with them are the same on both systems. Windows only.

namespace kelvox {

// The errno for `error`, a GetLastError() value; EIO for one without its own.
int errnoofwindows(unsigned long error);

}  // namespace kelvox
