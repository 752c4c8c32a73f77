#include "platform/crash_filter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace platform::crash {

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
// Room for the error road (report building, log, console window) after a stack overflow.
constexpr std::size_t kAlternateStackSize = 256 * 1024;

CrashHooks g_hooks;
bool g_installed = false;

// The crash in progress; set once, by the first fault.
std::atomic<int> g_signal{0};
// The report is formatted twice: first without the frame walk, then with it. Each text has
// a buffer of its own, so that a fault or a hang while the second is made leaves the first
// whole for the fall-back. g_ready is the buffer that holds the latest whole text (-1: none).
char g_buffers[2][kReportBufferSize];
std::size_t g_lengths[2] = {};
std::atomic<int> g_ready{-1};

bool read_own(const void*, std::uint64_t address, void* out, std::size_t size)
{
    // process_vm_readv on ourselves fails with EFAULT instead of faulting; it is a plain
    // system call, safe in a signal handler.
    iovec local{out, size};
    iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)), size};
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

bool writable_own(const void* context, std::uint64_t address, std::size_t size)
{
    // NOTE: only the EBP chain of 32-bit code asks, and POSIX builds walk with the unwinder;
    // a readable stack is a writable one.
    unsigned char probe[64];
    for (std::size_t done = 0; done < size; done += sizeof probe) {
        const std::size_t part = size - done < sizeof probe ? size - done : sizeof probe;
        if (!read_own(context, address + done, probe, part))
            return false;
    }
    return true;
}

[[noreturn]] void die_by(int signal_number)
{
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal_number, &dfl, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal_number);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);
}

void write_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// The report's first two lines, for a fault before any text was formatted.
std::size_t write_bare_header(char* out, std::uint32_t code)
{
    static const char kHeader[] = "GPF\r\n    Exception Code:";
    static const char kDigits[] = "0123456789ABCDEF";
    std::size_t n = 0;
    for (const char* c = kHeader; *c; ++c)
        out[n++] = *c;
    for (int shift = 28; shift >= 0; shift -= 4)
        out[n++] = kDigits[(code >> shift) & 0xF];
    out[n++] = '\r';
    out[n++] = '\n';
    return n;
}

// The error road failed: the latest whole report text alone, as a log record of its own.
[[noreturn]] void fall_back()
{
    const int signal_number = g_signal.load();
    if (g_hooks.fallback_log) {
        const int fd = open(g_hooks.fallback_log, O_WRONLY | O_APPEND | O_CREAT, 0644);
        if (fd >= 0) {
            static const char kRule[] =
                "================================================================\r\n";
            write_all(fd, kRule, sizeof kRule - 1);
            const int ready = g_ready.load();
            if (ready >= 0) {
                write_all(fd, g_buffers[ready], g_lengths[ready]);
            } else {
                char header[64];
                write_all(fd, header,
                          write_bare_header(header, static_cast<std::uint32_t>(signal_number)));
            }
            write_all(fd, "\r\n", 2);
            close(fd);
        }
    }
    die_by(signal_number);
}

void on_alarm(int)
{
    fall_back();
}

#if defined(__x86_64__)
struct WalkState {
    std::uint64_t fault_ip;
    bool started;
    CrashState* state;
};

_Unwind_Reason_Code walk_step(_Unwind_Context* context, void* argument)
{
    WalkState& walk = *static_cast<WalkState*>(argument);
    int before_instruction = 0;
    const std::uint64_t ip = _Unwind_GetIPInfo(context, &before_instruction);
    // The handler's own frames and the signal frame come first.
    if (!walk.started) {
        if (ip != walk.fault_ip)
            return _URC_NO_REASON;
        walk.started = true;
    }
    CrashState& state = *walk.state;
    if (ip == 0 || state.frame_count >= kMaxFrames)
        return _URC_END_OF_STACK;
    UnwoundFrame& frame = state.frames[state.frame_count];
    frame.ip = ip;
    frame.sp = state.frame_count == 0 ? state.sp : state.frames[state.frame_count - 1].limit;
    frame.limit = _Unwind_GetCFA(context);
    ++state.frame_count;
    return _URC_NO_REASON;
}

void capture(CrashState& state, int signal_number, const ucontext_t& uc)
{
    const greg_t* g = uc.uc_mcontext.gregs;
    state.machine = Machine::x86_64;
    state.code = static_cast<std::uint32_t>(signal_number);
    state.ax = g[REG_RAX], state.bx = g[REG_RBX], state.cx = g[REG_RCX], state.dx = g[REG_RDX];
    state.si = g[REG_RSI], state.di = g[REG_RDI], state.bp = g[REG_RBP], state.sp = g[REG_RSP];
    state.ip = g[REG_RIP];
    state.address = state.ip;
    const int high[] = {REG_R8, REG_R9, REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};
    for (int i = 0; i < 8; ++i)
        state.r8_r15[i] = g[high[i]];
    // cs, gs, fs and (since Linux 4.8) ss share one word; ds and es are not saved, and
    // user code cannot change them: this thread's are the faulting code's.
    const std::uint64_t segments = g[REG_CSGSFS];
    state.cs = segments & 0xFFFF;
    state.gs = (segments >> 16) & 0xFFFF;
    state.fs = (segments >> 32) & 0xFFFF;
    state.ss = (segments >> 48) & 0xFFFF;
    std::uint16_t ds = 0, es = 0;
    asm volatile("mov %%ds, %0" : "=r"(ds));
    asm volatile("mov %%es, %0" : "=r"(es));
    state.ds = ds, state.es = es;
    state.flags = static_cast<std::uint32_t>(g[REG_EFL]);
}

// NOTE: the unwinder is not async-signal-safe: it takes the loader's lock and reads unwind
// tables that the fault may have hit. It runs only once the registers are formatted.
void walk(CrashState& state)
{
    WalkState walk{state.ip, false, &state};
    _Unwind_Backtrace(walk_step, &walk);
}
#else
void capture(CrashState& state, int signal_number, const ucontext_t&)
{
    // FIXME: registers are captured on x86-64 only; elsewhere the report has the signal.
    state.machine = Machine::x86_64;
    state.code = static_cast<std::uint32_t>(signal_number);
}

void walk(CrashState&) {}
#endif

// Formats the state into the buffer that does not hold the latest whole text, then makes
// it the latest.
void format_report(const CrashState& state)
{
    if (!g_hooks.format)
        return;
    const int into = g_ready.load() == 0 ? 1 : 0;
    g_lengths[into] =
        g_hooks.format(state, own_memory(), std::span<char>(g_buffers[into], kReportBufferSize));
    // A fault re-enters the handler on this thread: the length must be stored before the
    // buffer is published.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_ready.store(into);
}

void on_fault(int signal_number, siginfo_t*, void* raw_context)
{
    // A fault inside the walk or the error road: the latest whole text is all there is.
    int expected = 0;
    if (!g_signal.compare_exchange_strong(expected, signal_number))
        fall_back();
    struct sigaction alarm_action {};
    alarm_action.sa_handler = on_alarm;
    sigemptyset(&alarm_action.sa_mask);
    sigaction(SIGALRM, &alarm_action, nullptr);
    alarm(kReportTimeLimitSeconds);

    const void* thread_context = g_hooks.thread_context ? g_hooks.thread_context() : nullptr;
    static CrashState state;  // too big for comfort on the alternate stack
    state = CrashState{};
    capture(state, signal_number, *static_cast<const ucontext_t*>(raw_context));
    state.thread_context = thread_context;
    // First the registers, code and stack words: a fault or a hang of the walk then still
    // leaves them for the fall-back.
    format_report(state);
    if (g_hooks.before_walk)
        g_hooks.before_walk();
    walk(state);
    if (state.frame_count > 0)
        format_report(state);
    const int ready = g_ready.load();
    if (g_hooks.report && ready >= 0)
        g_hooks.report(g_buffers[ready], g_lengths[ready], thread_context);
    alarm(0);
    die_by(signal_number);
}

}  // namespace

MemoryAccess own_memory()
{
    return MemoryAccess{nullptr, read_own, writable_own};
}

bool keeps_fallback_log()
{
    return true;
}

void install(const CrashHooks& hooks)
{
    g_hooks = hooks;
    if (g_installed)
        return;
    g_installed = true;
    // The handler's own stack, for a fault that overflowed the thread's; held for the
    // whole process.
    alignas(16) static char alternate_stack[kAlternateStackSize];
    stack_t alternate{};
    alternate.ss_sp = alternate_stack;
    alternate.ss_size = kAlternateStackSize;
    sigaltstack(&alternate, nullptr);
    struct sigaction action {};
    action.sa_sigaction = on_fault;
    // SA_NODEFER: a fault inside the error road re-enters the handler, which falls back.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signal_number : kFaultSignals)
        sigaction(signal_number, &action, nullptr);
}

}  // namespace platform::crash
