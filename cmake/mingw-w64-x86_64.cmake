# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 compilers.
# The "-posix" compilers are the ones whose C++ library has std::mutex and std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FX_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${FX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${FX_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${FX_MINGW_PREFIX}-objdump CACHE FILEPATH "objdump for Windows binaries")

# Libraries and headers only from the MinGW sysroot (never the build machine's Linux ones);
# GLEW is named by path on the command line. Programs are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${FX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
