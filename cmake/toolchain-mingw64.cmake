# Cross build for 64-bit Windows with mingw-w64 (posix threads), run under Wine.
# Qt for Windows, when there is one, is found through CMAKE_PREFIX_PATH.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NORVAK_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NORVAK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NORVAK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${NORVAK_MINGW_TRIPLET}-windres)

# Libraries and headers come from the mingw sysroot and the given prefixes only; programs
# (moc, rcc and the like) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${NORVAK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# A prefix given on the command line (Qt for Windows) is searched as it is.
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})

# Where the mingw runtime DLLs are, for the test wrapper and the installer.
set(NORVAK_MINGW_DLL_DIRS
    /usr/lib/gcc/${NORVAK_MINGW_TRIPLET}/12-posix
    /usr/${NORVAK_MINGW_TRIPLET}/lib)

# Test programs and generators run under Wine in a private prefix inside the build tree.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh --prefix ${CMAKE_BINARY_DIR}/wineprefix)
