# Cross build for 32-bit Windows with MinGW-w64; tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

# NOTE: the posix thread model is needed: GoogleTest uses std::mutex, which the
# win32-thread variants of Debian's MinGW compilers do not provide.
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# NOTE: no hot and cold parts of functions. Where a function's cold part ends up empty, the
# compiler still writes an unwind entry of length zero at the start of the next function's
# cold part; the 32-bit unwinder (DWARF tables, searched at run time) then may miss the real
# entry beside it, and an exception thrown through that function aborts the program.
#
# NOTE: frame pointers: the crash report walks the chain of saved EBPs, which code built
# without them (GCC's default at -O2) does not keep; the walk then follows whatever the
# stack holds. They cost a register. Measured 2026-12-18 (rtbench, medians of 3 runs, each
# build against the same build without them): x86-64 Linux codec and registry 0 to 5 %
# slower (decoding an event 58 -> 61 ns, the demo's menu 550 -> 566 ns, a TID 8.4 -> 8.6 ns);
# the 64-bit Windows server under Wine, event round trip against the bare server 1.09 ->
# 0.99 and demo click 1.11 -> 1.03, within the runs' spread (0.5 to 2.2 between rounds).
# The 32-bit product, where it is one register of seven, runs only in an emulator here.
set(CMAKE_C_FLAGS_INIT "-fno-reorder-blocks-and-partition -fno-omit-frame-pointer")
set(CMAKE_CXX_FLAGS_INIT "-fno-reorder-blocks-and-partition -fno-omit-frame-pointer")

# The runtime is linked statically so the programs run on a bare Windows.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
