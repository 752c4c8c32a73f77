/*
 * Writes a processor fault as text into a caller's fixed buffer: exception code, registers, code
 * bytes, stack words and a list of call frames. write_crash_report picks the 32-bit or 64-bit
 * layout, and both send their output through one ReportWriter. Memory of the faulting program is
 * read only through the MemoryAccess callbacks, and a failed read cuts short a line or the frame
 * walk while the rest of the report goes on. The text is built in place, without heap allocation
 * here.
 */
#include "support/crash_report.h"

#include <cstdint>
#include <cstring>

namespace rt::support {

namespace {

using platform::crash::CrashState;
using platform::crash::MemoryAccess;

// Appends to a fixed buffer; what does not fit is dropped.
class ReportWriter {
public:
    explicit ReportWriter(std::span<char> buffer) : m_buffer(buffer) {}

    void text(const char* s)
    {
        while (*s)
            put(*s++);
    }
    // `digits` is a minimum width, not a limit: hex(0x1F, 4) collects "F1", pads with two zeros
    // and writes "001F", while hex(0x12345, 4) writes all five digits.
    void hex(std::uint64_t value, int digits)
    {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        char reversed[16];
        int n = 0;
        // The body runs at least once, so that zero yields the digit "0". A 64-bit value has at
        // most 16 hex digits, which is the size of `reversed`.
        do {
            reversed[n++] = kDigits[value & 0xF];
            value >>= 4;
        } while (value != 0 && n < 16);
        for (int pad = n; pad < digits; ++pad)
            put('0');
        while (n > 0)
            put(reversed[--n]);
    }
    void end_line() { text("\r\n"); }
    std::size_t length() const { return m_length; }

private:
    // The one place that stores a character, so m_length cannot pass the buffer's size. A report
    // that is too long keeps its beginning, and the callers need no checks of their own.
    void put(char c)
    {
        if (m_length < m_buffer.size())
            m_buffer[m_length++] = c;
    }
    std::span<char> m_buffer;
    std::size_t m_length = 0;
};

// Reads `size` bytes, at most 8, as one number; `value` is left as it was when the read fails. The
// highest byte is taken first: 78 56 34 12 in memory goes through 0x12, 0x1234 and 0x123456 to
// 0x12345678.
bool read_word(const MemoryAccess& memory, std::uint64_t address, std::size_t size,
               std::uint64_t& value)
{
    unsigned char bytes[8] = {};
    if (!memory.read(memory.context, address, bytes, size))
        return false;
    value = 0;
    for (std::size_t i = size; i > 0; --i)  // little-endian
        value = (value << 8) | bytes[i - 1];
    return true;
}

// Reads byte by byte, so code that ends at an unreadable address still shows the bytes before it.
// The line is ended even when nothing could be read.
void code_bytes(ReportWriter& out, const MemoryAccess& memory, std::uint64_t ip)
{
    for (std::size_t i = 0; i < kCrashCodeBytes; ++i) {
        std::uint64_t byte = 0;
        if (!read_word(memory, ip + i, 1, byte))
            break;
        out.text(" ");
        out.hex(byte, 2);
    }
    out.end_line();
}

// `size` sets both the step and the width: 4 gives words of 8 digits, 8 gives words of 16.
void stack_words(ReportWriter& out, const MemoryAccess& memory, std::uint64_t sp, std::size_t size)
{
    for (std::size_t i = 0; i < kCrashStackWords; ++i) {
        std::uint64_t word = 0;
        if (!read_word(memory, sp + i * size, size, word))
            break;
        out.text(" ");
        out.hex(word, static_cast<int>(size * 2));
    }
    out.end_line();
}

// The EBP chain of 32-bit code; addresses wrap as 32-bit numbers.
void x86_frames(ReportWriter& out, const CrashState& state, const MemoryAccess& memory)
{
    std::uint32_t eip = static_cast<std::uint32_t>(state.ip);
    std::uint32_t frame = static_cast<std::uint32_t>(state.bp);
    if (!memory.writable(memory.context, frame, 8))
        return;
    for (std::size_t n = 0; n < platform::crash::kMaxFrames; ++n) {
        std::uint64_t saved = 0;
        std::uint64_t return_address = 0;
        // A frame counts only if it is aligned, writable for 40 bytes and holds a saved EBP above
        // its own address. As each step must go strictly upwards, a damaged chain cannot make the
        // walk circle; kMaxFrames bounds its length as well.
        if (frame % 4 != 0 || !memory.writable(memory.context, frame, 40) ||
            !read_word(memory, frame, 4, saved) || !read_word(memory, frame + 4u, 4, return_address) ||
            !(frame < saved))
            return;
        out.text("    ");
        out.hex(eip, 8);
        out.text(" ");
        out.hex(frame, 8);
        out.text("  ");
        for (std::uint32_t i = 0; i < kCrashFrameWords; ++i) {
            const std::uint32_t address = frame + 4 * i;
            std::uint64_t word = 0;
            // Words stop where the caller's frame begins. With `frame` 0x1000 and `saved` 0x1010
            // at most four are printed, the first two being the saved EBP and the return address.
            if (address >= saved || !read_word(memory, address, 4, word))
                break;
            out.text(" ");
            out.hex(word, 8);
        }
        out.end_line();
        // The return address lies in the caller's code and the saved EBP is the caller's frame, so
        // the next line pairs the two.
        eip = static_cast<std::uint32_t>(return_address);
        frame = static_cast<std::uint32_t>(saved);
    }
}

// Prints frames that were already unwound into the state, so there is no chain to follow or check.
// An unreadable word ends only its own line, and the next frame is still printed.
void x86_64_frames(ReportWriter& out, const CrashState& state, const MemoryAccess& memory)
{
    const std::size_t count = state.frame_count < platform::crash::kMaxFrames
                                  ? state.frame_count
                                  : platform::crash::kMaxFrames;
    for (std::size_t n = 0; n < count; ++n) {
        const platform::crash::UnwoundFrame& frame = state.frames[n];
        out.text("    ");
        out.hex(frame.ip, 16);
        out.text(" ");
        out.hex(frame.sp, 16);
        out.text("  ");
        for (std::uint64_t i = 0; i < kCrashFrameWords64; ++i) {
            const std::uint64_t address = frame.sp + 8 * i;
            std::uint64_t word = 0;
            // `limit` is exclusive: with sp 0x1000 and limit 0x1010 the words at 0x1000 and 0x1008
            // are printed at most.
            if (address >= frame.limit || !read_word(memory, address, 8, word))
                break;
            out.text(" ");
            out.hex(word, 16);
        }
        out.end_line();
    }
}

void x86_report(ReportWriter& out, const CrashState& s, const MemoryAccess& memory)
{
    // Cuts the value to its low 32 bits, which keeps each register at exactly 8 digits. The calls
    // below are joined by comma operators, which run from left to right, so the text keeps the
    // order of the source.
    const auto reg = [&](const char* label, std::uint64_t value) {
        out.text(label);
        out.hex(static_cast<std::uint32_t>(value), 8);
    };
    out.text("    Exception Address:");
    out.hex(static_cast<std::uint32_t>(s.address), 8);
    out.end_line();
    reg("    EAX:", s.ax), reg("  EBX:", s.bx), reg("  ECX:", s.cx), reg("  EDX:", s.dx);
    out.end_line();
    reg("    ESI:", s.si), reg("  EDI:", s.di), reg(" EBP:", s.bp);
    out.end_line();
    out.text("    CS:EIP:"), out.hex(s.cs, 4), reg(":", s.ip);
    out.text("  SS:ESP:"), out.hex(s.ss, 4), reg(":", s.sp);
    out.end_line();
    out.text("    DS:"), out.hex(s.ds, 4), out.text("  ES:"), out.hex(s.es, 4);
    out.text("  FS:"), out.hex(s.fs, 4), out.text("  GS:"), out.hex(s.gs, 4);
    out.end_line();
    reg("    Flags:", s.flags);
    out.end_line();
    out.text("    CS:EIP:");
    code_bytes(out, memory, static_cast<std::uint32_t>(s.ip));
    out.text("    SS:ESP:");
    stack_words(out, memory, static_cast<std::uint32_t>(s.sp), 4);
    // stack_words has already ended its line, so this one leaves an empty line before the frame
    // list.
    out.end_line();
    out.text("    C stack:");
    out.end_line();
    out.text("    EIP:     EBP:       Frame: OldEBP, RetAddr, Params...");
    out.end_line();
    x86_frames(out, s, memory);
}

void x86_64_report(ReportWriter& out, const CrashState& s, const MemoryAccess& memory)
{
    const auto reg = [&](const char* label, std::uint64_t value) {
        out.text(label);
        out.hex(value, 16);
    };
    reg("    Exception Address:", s.address);
    out.end_line();
    reg("    RAX:", s.ax), reg("  RBX:", s.bx), reg("  RCX:", s.cx), reg("  RDX:", s.dx);
    out.end_line();
    reg("    RSI:", s.si), reg("  RDI:", s.di), reg(" RBP:", s.bp);
    out.end_line();
    // The index into r8_r15 is the register's number less 8, so R8 is at 0 and R15 at 7.
    reg("    R8:", s.r8_r15[0]), reg("  R9:", s.r8_r15[1]), reg("  R10:", s.r8_r15[2]),
        reg("  R11:", s.r8_r15[3]);
    out.end_line();
    reg("    R12:", s.r8_r15[4]), reg("  R13:", s.r8_r15[5]), reg("  R14:", s.r8_r15[6]),
        reg("  R15:", s.r8_r15[7]);
    out.end_line();
    out.text("    CS:RIP:"), out.hex(s.cs, 4), reg(":", s.ip);
    out.text("  SS:RSP:"), out.hex(s.ss, 4), reg(":", s.sp);
    out.end_line();
    out.text("    DS:"), out.hex(s.ds, 4), out.text("  ES:"), out.hex(s.es, 4);
    out.text("  FS:"), out.hex(s.fs, 4), out.text("  GS:"), out.hex(s.gs, 4);
    out.end_line();
    out.text("    Flags:"), out.hex(s.flags, 8);
    out.end_line();
    out.text("    CS:RIP:");
    code_bytes(out, memory, s.ip);
    out.text("    SS:RSP:");
    stack_words(out, memory, s.sp, 8);
    out.end_line();
    out.text("    C stack:");
    out.end_line();
    out.text("    RIP:             RSP:               Frame: Words...");
    out.end_line();
    x86_64_frames(out, s, memory);
}

}  // namespace

// Returns the number of characters written, at most the buffer's size. No terminating zero is
// added, so the text must be used together with this length.
std::size_t write_crash_report(const CrashState& state, const MemoryAccess& memory,
                               std::span<char> buffer)
{
    ReportWriter out(buffer);
    out.text("GPF");
    out.end_line();
    out.text("    Exception Code:");
    out.hex(state.code, 8);
    out.end_line();
    // Every machine value other than x86 gets the 64-bit layout.
    if (state.machine == platform::crash::Machine::x86)
        x86_report(out, state, memory);
    else
        x86_64_report(out, state, memory);
    return out.length();
}

}  // namespace rt::support
