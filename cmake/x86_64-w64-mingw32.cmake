# x86-64 Windows from a Debian host: Debian's mingw-w64 cross compilers
# (posix thread model, for std::thread and std::mutex), the static
# libraries scripts/windows-deps.sh builds into the build folder; Wine runs
# the test programs (CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# The build folder's deps/ is added by CMakeLists.txt (try_compile reads
# this file again in folders of its own).
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The Windows 8 API (WSAPoll, WaitOnAddress); libgd linked
# statically; C99 printf formats (%zu, %lld).
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0602 -DBGDWIN32 -DNONDLL -D__USE_MINGW_ANSI_STDIO=1")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0602 -DBGDWIN32 -DNONDLL -D__USE_MINGW_ANSI_STDIO=1")
# No mingw runtime DLL beside the library or the tests.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
