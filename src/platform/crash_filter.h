#pragma once
// The crash filter: catches a processor fault that nothing handles (an unhandled structured
// exception on Windows; SIGSEGV, SIGBUS, SIGILL or SIGFPE on POSIX), captures the faulting
// thread's state into a CrashState and hands it to the hooks, which format and report it.
// Then the process ends by the fault itself: with the exception code as exit status on
// Windows, by the same signal on POSIX; the program's exit procedures never run.
//
// Where the hooks run:
// - Windows: the filter runs on the faulting thread, which after a stack overflow has
//   about 1.5 KB of stack left. It calls only `thread_context` there, then hands the
//   exception to a reporting thread made at installation, which captures the state, calls
//   `format` and `report`, and the filter waits for it. The report buffer is 4096 bytes
//   from the process heap, freed before the filter returns.
// - POSIX: a signal handler on an alternate stack. `thread_context` and `format` must be
//   async-signal-safe (they take no lock and allocate nothing). The report is formatted
//   first without frames (registers, code bytes, stack words), then the system's unwinder
//   walks the stack and it is formatted again with them. The walk and `report` are not
//   async-signal-safe: they run behind two guards. A fault inside them re-enters the
//   handler, and an alarm fires when they have not finished in kReportTimeLimitSeconds (a
//   lock that the faulting code held). In either case the latest whole text alone (with
//   no frames when the walk failed; the first two lines when even the first formatting
//   did) is appended to `fallback_log` with plain write calls, and the process ends by the
//   original signal.

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::crash {

enum class Machine { x86, x86_64 };

// A frame that the system's unwinder found (x86-64; x86 code is walked along its EBP chain
// by the formatter itself).
struct UnwoundFrame {
    std::uint64_t ip = 0;     // the frame's instruction pointer
    std::uint64_t sp = 0;     // its stack pointer
    std::uint64_t limit = 0;  // the caller's stack pointer: the frame's words lie below it
};

inline constexpr std::size_t kMaxFrames = 20;

// The faulting thread's state. On x86 only the low 32 bits of the registers count and
// r8_r15 is unused.
struct CrashState {
    Machine machine = Machine::x86;
    std::uint32_t code = 0;     // the exception code; on POSIX the signal number
    std::uint64_t address = 0;  // where the fault happened
    std::uint64_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, sp = 0, ip = 0;
    std::uint64_t r8_r15[8] = {};
    std::uint32_t cs = 0, ss = 0, ds = 0, es = 0, fs = 0, gs = 0;
    std::uint32_t flags = 0;
    UnwoundFrame frames[kMaxFrames] = {};
    std::size_t frame_count = 0;
    // What thread_context returned on the faulting thread.
    const void* thread_context = nullptr;
};

// Reads the faulting process's memory without faulting. Tests give a fake memory.
struct MemoryAccess {
    const void* context = nullptr;
    // Copies `size` bytes from `address`; false, with nothing copied, when any of them
    // cannot be read.
    bool (*read)(const void* context, std::uint64_t address, void* out, std::size_t size) = nullptr;
    // Whether all `size` bytes at `address` can be written.
    bool (*writable)(const void* context, std::uint64_t address, std::size_t size) = nullptr;
};

// This process's own memory.
MemoryAccess own_memory();

struct CrashHooks {
    // Called on the faulting thread before anything else; cheap, little stack.
    const void* (*thread_context)() = nullptr;
    // Writes the report text into the buffer and returns its length.
    std::size_t (*format)(const CrashState& state, const MemoryAccess& memory,
                          std::span<char> buffer) = nullptr;
    // Reports the formatted text (logs it, shows it).
    void (*report)(const char* text, std::size_t length, const void* thread_context) = nullptr;
    // POSIX only: where the text goes when `report` faults or hangs.
    const char* fallback_log = nullptr;
    // POSIX only, for tests: called on the faulting thread between the first formatting
    // (without frames) and the walk of the stack, so that a test can make the walk fault.
    void (*before_walk)() = nullptr;
};

inline constexpr std::size_t kReportBufferSize = 4096;
inline constexpr unsigned kReportTimeLimitSeconds = 30;

// Whether a crash whose report fails still leaves its text in `fallback_log` (POSIX).
bool keeps_fallback_log();

// Installs the filter with these hooks; a second call only replaces the hooks.
void install(const CrashHooks& hooks);

}  // namespace platform::crash
