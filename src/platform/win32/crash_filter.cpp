#include "platform/crash_filter.h"

#include <windows.h>

#include <cstring>

namespace platform::crash {

namespace {

// The reporting thread builds the report with the window's message loop inside it.
constexpr SIZE_T kReportingThreadStack = 1024 * 1024;

CrashHooks g_hooks;
HANDLE g_crashed = nullptr;   // set by the filter: a crash to report
HANDLE g_reported = nullptr;  // set by the reporting thread when it is done
DWORD g_reporting_thread_id = 0;
EXCEPTION_POINTERS* g_pointers = nullptr;
const void* g_thread_context = nullptr;
LONG g_in_progress = 0;

bool read_own(const void*, std::uint64_t address, void* out, std::size_t size)
{
    const void* at = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address));
    if (static_cast<std::uintptr_t>(address) != address || IsBadReadPtr(at, size))
        return false;
    std::memcpy(out, at, size);
    return true;
}

bool writable_own(const void*, std::uint64_t address, std::size_t size)
{
    return static_cast<std::uintptr_t>(address) == address &&
           !IsBadWritePtr(reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)), size);
}

#if defined(_WIN64)
void capture_registers(CrashState& state, const CONTEXT& c)
{
    state.machine = Machine::x86_64;
    state.ax = c.Rax, state.bx = c.Rbx, state.cx = c.Rcx, state.dx = c.Rdx;
    state.si = c.Rsi, state.di = c.Rdi, state.bp = c.Rbp, state.sp = c.Rsp, state.ip = c.Rip;
    const DWORD64 high[] = {c.R8, c.R9, c.R10, c.R11, c.R12, c.R13, c.R14, c.R15};
    for (int i = 0; i < 8; ++i)
        state.r8_r15[i] = high[i];
    state.cs = c.SegCs, state.ss = c.SegSs, state.ds = c.SegDs, state.es = c.SegEs;
    state.fs = c.SegFs, state.gs = c.SegGs;
    state.flags = c.EFlags;
}

// x86-64 code keeps no frame-pointer chain: the system's unwinder finds each caller from
// the function tables. A function without an entry is a leaf: its return address is at RSP.
void unwind(CrashState& state, CONTEXT context)
{
    for (std::size_t n = 0; n < kMaxFrames; ++n) {
        UnwoundFrame& frame = state.frames[n];
        frame.ip = context.Rip;
        frame.sp = context.Rsp;
        state.frame_count = n + 1;
        DWORD64 image_base = 0;
        PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &image_base, nullptr);
        if (function) {
            void* handler_data = nullptr;
            DWORD64 establisher = 0;
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, context.Rip, function, &context,
                             &handler_data, &establisher, nullptr);
        } else {
            DWORD64 return_address = 0;
            if (!read_own(nullptr, context.Rsp, &return_address, sizeof return_address))
                break;
            context.Rip = return_address;
            context.Rsp += 8;
        }
        frame.limit = context.Rsp;
        if (context.Rip == 0 || context.Rsp <= frame.sp)
            break;
    }
}
#else
void capture_registers(CrashState& state, const CONTEXT& c)
{
    state.machine = Machine::x86;
    state.ax = c.Eax, state.bx = c.Ebx, state.cx = c.Ecx, state.dx = c.Edx;
    state.si = c.Esi, state.di = c.Edi, state.bp = c.Ebp, state.sp = c.Esp, state.ip = c.Eip;
    state.cs = c.SegCs, state.ss = c.SegSs, state.ds = c.SegDs, state.es = c.SegEs;
    state.fs = c.SegFs, state.gs = c.SegGs;
    state.flags = c.EFlags;
}

// The formatter walks the EBP chain of 32-bit code itself.
void unwind(CrashState&, const CONTEXT&) {}
#endif

void report(EXCEPTION_POINTERS* pointers, const void* thread_context)
{
    // NOTE: HEAP_GENERATE_EXCEPTIONS: a failed allocation raises inside the filter, and
    // nothing further is reported.
    char* buffer = static_cast<char*>(
        HeapAlloc(GetProcessHeap(), HEAP_GENERATE_EXCEPTIONS, kReportBufferSize));
    static CrashState state;
    state = CrashState{};
    state.code = pointers->ExceptionRecord->ExceptionCode;
    state.address = reinterpret_cast<std::uintptr_t>(pointers->ExceptionRecord->ExceptionAddress);
    capture_registers(state, *pointers->ContextRecord);
    unwind(state, *pointers->ContextRecord);
    state.thread_context = thread_context;
    std::size_t length = 0;
    if (g_hooks.format)
        length = g_hooks.format(state, own_memory(), std::span<char>(buffer, kReportBufferSize));
    if (g_hooks.report)
        g_hooks.report(buffer, length, thread_context);
    HeapFree(GetProcessHeap(), 0, buffer);
}

DWORD WINAPI reporting_thread(void*)
{
    for (;;) {
        WaitForSingleObject(g_crashed, INFINITE);
        report(g_pointers, g_thread_context);
        SetEvent(g_reported);
    }
}

// Runs on the faulting thread, which after a stack overflow has about 1.5 KB of stack
// left (SetThreadStackGuarantee changes nothing under Wine): it only hands over and waits.
LONG WINAPI crash_filter(EXCEPTION_POINTERS* pointers)
{
    // A fault of the reporting thread itself, or of a second thread while a report is
    // being made, ends the process without a report.
    if (GetCurrentThreadId() == g_reporting_thread_id ||
        InterlockedExchange(&g_in_progress, 1) != 0)
        return EXCEPTION_EXECUTE_HANDLER;
    g_thread_context = g_hooks.thread_context ? g_hooks.thread_context() : nullptr;
    if (g_reporting_thread_id == 0) {  // no thread could be made: report here, as far as it goes
        report(pointers, g_thread_context);
        return EXCEPTION_EXECUTE_HANDLER;
    }
    g_pointers = pointers;
    SetEvent(g_crashed);
    WaitForSingleObject(g_reported, INFINITE);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

MemoryAccess own_memory()
{
    return MemoryAccess{nullptr, read_own, writable_own};
}

bool keeps_fallback_log()
{
    return false;
}

void install(const CrashHooks& hooks)
{
    g_hooks = hooks;
    if (g_crashed)
        return;
    g_crashed = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    g_reported = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const HANDLE thread = CreateThread(nullptr, kReportingThreadStack, reporting_thread, nullptr,
                                       STACK_SIZE_PARAM_IS_A_RESERVATION, &g_reporting_thread_id);
    if (thread)
        CloseHandle(thread);
    SetUnhandledExceptionFilter(crash_filter);
}

}  // namespace platform::crash
