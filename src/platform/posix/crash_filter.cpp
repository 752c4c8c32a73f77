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
char g_buffer[kReportBufferSize];
std::atomic<std::size_t> g_length{0};  // the formatted length, once formatting is done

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

// The error road failed: the formatted report alone, as a log record of its own.
[[noreturn]] void fall_back()
{
    const std::size_t length = g_length.load();
    if (length > 0 && g_hooks.fallback_log) {
        const int fd = open(g_hooks.fallback_log, O_WRONLY | O_APPEND | O_CREAT, 0644);
        if (fd >= 0) {
            static const char kRule[] =
                "================================================================\r\n";
            write_all(fd, kRule, sizeof kRule - 1);
            write_all(fd, g_buffer, length);
            write_all(fd, "\r\n", 2);
            close(fd);
        }
    }
    die_by(g_signal.load());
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
#endif

void on_fault(int signal_number, siginfo_t*, void* raw_context)
{
    // A fault inside the error road: the report is formatted already.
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
    if (g_hooks.format)
        g_length = g_hooks.format(state, own_memory(), std::span<char>(g_buffer, sizeof g_buffer));
    if (g_hooks.report)
        g_hooks.report(g_buffer, g_length.load(), thread_context);
    alarm(0);
    die_by(signal_number);
}

}  // namespace

MemoryAccess own_memory()
{
    return MemoryAccess{nullptr, read_own, writable_own};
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
