# Cross-builds for 64-bit Windows with Debian's MinGW-w64, the POSIX-threads
# flavour (g++-mingw-w64-x86-64-posix): std::thread and std::mutex need it.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake ...
# The C and C++ run-times and winpthreads are linked in statically, so an .exe
# runs on a Windows (or under Wine) that has none of MinGW's DLLs beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(chronofix_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${chronofix_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${chronofix_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${chronofix_mingw}-windres)
set(CMAKE_AR ${chronofix_mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${chronofix_mingw}-gcc-ranlib-posix CACHE FILEPATH "")

# Headers and libraries come from the target's root (and from any prefix the
# caller adds, such as the cross-built GoogleTest); programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${chronofix_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs (gtest_discover_tests) are run through Wine on this host.
find_program(CHRONOFIX_WINE NAMES wine wine64)
if(CHRONOFIX_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CHRONOFIX_WINE})
endif()
