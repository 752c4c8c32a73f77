#pragma once
// The crash report: the text that the crash filter (platform/crash_filter.h) hands to the
// error handler as the description of a processor fault. It allocates nothing and takes no
// lock, so the POSIX signal handler may call it.
//
// Numbers are upper-case hexadecimal, zero-padded ("%08X" 8 digits, "%04X" at least 4,
// "%02X" 2, "%016X" 16); every line ends with CR LF; the text is cut at the buffer's end.
//
// x86 (32-bit Windows):
//    1 "GPF"
//    2 "    Exception Code:%08X"
//    3 "    Exception Address:%08X"
//    4 "    EAX:%08X  EBX:%08X  ECX:%08X  EDX:%08X"
//    5 "    ESI:%08X  EDI:%08X EBP:%08X"
//    6 "    CS:EIP:%04X:%08X  SS:ESP:%04X:%08X"
//    7 "    DS:%04X  ES:%04X  FS:%04X  GS:%04X"
//    8 "    Flags:%08X"
//    9 "    CS:EIP:" and up to 16 code bytes from EIP, " %02X" each, up to the first that
//      cannot be read
//   10 "    SS:ESP:" and up to 16 stack words from ESP, " %08X" each, likewise
//   11 empty
//   12 "    C stack:"
//   13 "    EIP:     EBP:       Frame: OldEBP, RetAddr, Params..."
//   14 and on, at most 20: "    %08X %08X  " with the frame's EIP and EBP, then the frame's
//      words from EBP (saved EBP, return address, parameters), " %08X" each, at most 10 and
//      only those below the saved EBP. The walk starts at the context's EIP and EBP; it has
//      no lines when 8 bytes at EBP cannot be written, and stops at a frame address that is
//      not a multiple of 4, whose 40 bytes cannot be written, or that is not below its
//      saved EBP (so the outermost frame, saved EBP 0, is never printed).
//   The longest report, with 16-bit segment values, is 2872 characters.
//
// x86-64 (64-bit Windows; Linux, where the exception code is the signal number):
//    1 "GPF"
//    2 "    Exception Code:%08X"
//    3 "    Exception Address:%016X"
//    4 "    RAX:%016X  RBX:%016X  RCX:%016X  RDX:%016X"
//    5 "    RSI:%016X  RDI:%016X RBP:%016X"
//    6 "    R8:%016X  R9:%016X  R10:%016X  R11:%016X"
//    7 "    R12:%016X  R13:%016X  R14:%016X  R15:%016X"
//    8 "    CS:RIP:%04X:%016X  SS:RSP:%04X:%016X"
//    9 "    DS:%04X  ES:%04X  FS:%04X  GS:%04X"
//   10 "    Flags:%08X"
//   11 "    CS:RIP:" and up to 16 code bytes from RIP, " %02X" each, as line 9 above
//   12 "    SS:RSP:" and up to 16 8-byte stack words from RSP, " %016X" each
//   13 empty
//   14 "    C stack:"
//   15 "    RIP:             RSP:               Frame: Words..."
//   16 and on, at most 20: "    %016X %016X  " with the frame's RIP and RSP as the system's
//      unwinder found them (x86-64 code keeps no frame-pointer chain), then the frame's
//      8-byte words from its RSP, " %016X" each, at most 6 (so that the longest report
//      fits the 4096-byte buffer) and only those below the caller's RSP. The walk is the
//      unwinder's: it ends where no caller is found.
//   The longest report, with 16-bit segment values, is 3820 characters.

#include <cstddef>
#include <span>

#include "platform/crash_filter.h"

namespace rt::support {

inline constexpr std::size_t kCrashCodeBytes = 16;
inline constexpr std::size_t kCrashStackWords = 16;
inline constexpr std::size_t kCrashFrameWords = 10;     // x86
inline constexpr std::size_t kCrashFrameWords64 = 6;    // x86-64

// Writes the report of this state into the buffer; returns its length.
std::size_t write_crash_report(const platform::crash::CrashState& state,
                               const platform::crash::MemoryAccess& memory, std::span<char> buffer);

}  // namespace rt::support
