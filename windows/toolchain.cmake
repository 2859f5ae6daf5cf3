# Cross-builds kelvox for 64-bit Windows with Debian's mingw-w64 compilers
# (the posix-threads variant, whose std::thread the encoders use). The audio
# libraries come from the cache windows/deps.sh fills: pass its prefix as
# KELVOX_WINDOWS_DEPS. Everything is linked statically, so that the program
# imports only the system's own DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(kelvox_host x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${kelvox_host}-gcc-posix)
set(CMAKE_CXX_COMPILER ${kelvox_host}-g++-posix)
set(CMAKE_RC_COMPILER ${kelvox_host}-windres)

set(KELVOX_WINDOWS_DEPS "" CACHE PATH "Prefix of the audio libraries built by windows/deps.sh")
set(CMAKE_FIND_ROOT_PATH /usr/${kelvox_host} ${KELVOX_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the cache's .pc files, with the libraries' own
# dependencies (--static). CMake reads this file again for each check it
# compiles, in the same process: those must see the prefix too, or they
# point pkg-config at nothing for the rest of the run.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KELVOX_WINDOWS_DEPS)
if(KELVOX_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} ${KELVOX_WINDOWS_DEPS}/lib/pkgconfig)
endif()
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_ARGN --static)

# libstdc++, libgcc and winpthread inside the executable, not beside it; no
# link time in the header, so that the same sources give the same program
# (and the same installer).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")

# Tests run under wine; its prefix (KELVOX_WINEPREFIX) lives in the build folder.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
