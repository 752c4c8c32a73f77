// The crash report's text, from registers and a fake memory: exact lines, unreadable code
// and stack, and the stop rules of the frame walk.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/crash_report.h"

namespace {

using platform::crash::CrashState;
using platform::crash::Machine;
using platform::crash::MemoryAccess;
namespace support = rt::support;

// Memory made of regions; a read or a write test succeeds only when every byte lies in one.
class FakeMemory {
public:
    // Fills each byte with the low byte of its own address, so an expected dump can be worked out
    // from the address alone: the four bytes at 0x0012F100 are 00 01 02 03 and read as the word
    // 03020100.
    void map(std::uint64_t base, std::size_t size, bool writable = true)
    {
        Region region{base, std::vector<unsigned char>(size), writable};
        for (std::size_t i = 0; i < size; ++i)
            region.bytes[i] = static_cast<unsigned char>(base + i);  // recognisable bytes
        m_regions.push_back(region);
    }
    // Stores the value with its lowest byte first, over the fill. The address must already be
    // mapped, because byte_at does not check for a missing region.
    void put32(std::uint64_t address, std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            *byte_at(address + i) = static_cast<unsigned char>(value >> (8 * i));
    }
    void put64(std::uint64_t address, std::uint64_t value)
    {
        for (int i = 0; i < 8; ++i)
            *byte_at(address + i) = static_cast<unsigned char>(value >> (8 * i));
    }
    // The returned access keeps a plain pointer to this object, which must therefore outlive its
    // use.
    MemoryAccess access() const { return MemoryAccess{this, read, writable}; }

private:
    struct Region {
        std::uint64_t base;
        std::vector<unsigned char> bytes;
        bool writable;
    };
    // The whole range must fit in a single region; a range that crosses from one region into an
    // adjacent one is not found. Testing the offset from the base instead of the end address keeps
    // high addresses from wrapping.
    const Region* holding(std::uint64_t address, std::size_t size) const
    {
        for (const Region& r : m_regions)
            if (address >= r.base && address - r.base + size <= r.bytes.size())
                return &r;
        return nullptr;
    }
    unsigned char* byte_at(std::uint64_t address)
    {
        Region* r = const_cast<Region*>(holding(address, 1));
        return &r->bytes[address - r->base];
    }
    // All or nothing: when any byte of the range is unmapped, the output is left untouched and the
    // result is false.
    static bool read(const void* self, std::uint64_t address, void* out, std::size_t size)
    {
        const Region* r = static_cast<const FakeMemory*>(self)->holding(address, size);
        if (!r)
            return false;
        std::copy_n(r->bytes.begin() + static_cast<std::ptrdiff_t>(address - r->base), size,
                    static_cast<unsigned char*>(out));
        return true;
    }
    // Mapped memory can still fail this test. The code page is mapped read-only, which lets a test
    // offer a frame pointer that is readable but not writable.
    static bool writable(const void* self, std::uint64_t address, std::size_t size)
    {
        const Region* r = static_cast<const FakeMemory*>(self)->holding(address, size);
        return r && r->writable;
    }
    std::vector<Region> m_regions;
};

// The writer fills the buffer up to its capacity and returns the length used, to which the string
// is then cut. A small capacity gives a truncated report.
std::string report_of(const CrashState& state, const FakeMemory& memory,
                      std::size_t capacity = platform::crash::kReportBufferSize)
{
    std::string buffer(capacity, '\0');
    buffer.resize(support::write_crash_report(state, memory.access(), buffer));
    return buffer;
}

// Splits at CR LF. The closing CR LF yields no empty last element, while the blank line inside the
// report is kept, so indexes into the result match the report's lines. The check is an EXPECT
// because ASSERT cannot be used in a function that returns a value.
std::vector<std::string> lines_of(const std::string& text)
{
    EXPECT_TRUE(text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") << "ends with CR LF";
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

constexpr std::uint32_t kCode = 0x40100000;   // code bytes: 00 01 02 ... (low byte of address)
constexpr std::uint32_t kStack = 0x0012F000;  // a stack page

// The pointers are chosen to give easy dumps: ip has the low byte 10, so the code bytes run from
// 10 to 1F, and sp has the low byte 00, so the first stack word is 03020100. The frame chain of
// x86_memory starts at this bp.
CrashState x86_state()
{
    CrashState s;
    s.machine = Machine::x86;
    s.code = 0xC0000005;
    s.address = kCode + 0x10;
    s.ax = 0x1, s.bx = 0x22, s.cx = 0x333, s.dx = 0x4444, s.si = 0xABCDEF, s.di = 0xFFFFFFFF;
    s.ip = kCode + 0x10;
    s.sp = kStack + 0x100;
    s.bp = kStack + 0x200;
    s.cs = 0x1B, s.ss = 0x23, s.ds = 0x23, s.es = 0x23, s.fs = 0x3B, s.gs = 0;
    s.flags = 0x10246;
    return s;
}

// A stack page with a chain of frames at bp, bp+0x40, ... whose last saved EBP is 0.
FakeMemory x86_memory(int frames = 3, std::uint32_t step = 0x40)
{
    // Frame i lies at kStack + 0x200 + i * step and holds the next frame's address, then its
    // return address 0x40200000 + i. The mapping grows with the chain: 3 frames at step 0x40 end
    // the stack at kStack + 0x10C0.
    FakeMemory m;
    m.map(kCode, 0x1000, false);
    m.map(kStack, 0x1000 + static_cast<std::size_t>(frames) * step);
    for (int i = 0; i < frames; ++i) {
        const std::uint32_t frame = kStack + 0x200 + static_cast<std::uint32_t>(i) * step;
        const bool last = i + 1 == frames;
        m.put32(frame, last ? 0 : frame + step);
        m.put32(frame + 4, 0x40200000 + static_cast<std::uint32_t>(i));  // return address
    }
    return m;
}

TEST(CrashReportX86, WritesEveryLineOfTheReport)
{
    // A step of 0x10 leaves four words per frame: the saved EBP, the return address and two words
    // of fill. The second frame line starts with 40200000, the return address found in the first.
    const std::vector<std::string> lines = lines_of(report_of(x86_state(), x86_memory(3, 0x10)));
    const std::vector<std::string> expected = {
        "GPF",
        "    Exception Code:C0000005",
        "    Exception Address:40100010",
        "    EAX:00000001  EBX:00000022  ECX:00000333  EDX:00004444",
        "    ESI:00ABCDEF  EDI:FFFFFFFF EBP:0012F200",
        "    CS:EIP:001B:40100010  SS:ESP:0023:0012F100",
        "    DS:0023  ES:0023  FS:003B  GS:0000",
        "    Flags:00010246",
        "    CS:EIP: 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F",
        "    SS:ESP: 03020100 07060504 0B0A0908 0F0E0D0C 13121110 17161514 1B1A1918 1F1E1D1C "
        "23222120 27262524 2B2A2928 2F2E2D2C 33323130 37363534 3B3A3938 3F3E3D3C",
        "",
        "    C stack:",
        "    EIP:     EBP:       Frame: OldEBP, RetAddr, Params...",
        "    40100010 0012F200   0012F210 40200000 0B0A0908 0F0E0D0C",
        "    40200000 0012F210   0012F220 40200001 1B1A1918 1F1E1D1C",
    };
    EXPECT_EQ(lines, expected);
}

// NOTE: the stack words come from the page's fill, whose bytes are the low bytes of their
// addresses; the test above pins how they are read (little-endian 4-byte words).

struct UnreadableCase {
    // A null code_line or stack_line means that the case does not check that line.
    const char* name;
    std::uint64_t ip;
    std::uint64_t sp;
    const char* code_line;
    const char* stack_line;
};

// Code is dumped byte by byte and the stack by whole words. With 6 bytes left from kStack +
// 0x10BA, the first word is BDBCBBBA, and the 2 bytes after it make no second word.
TEST(CrashReportX86, CodeAndStackStopAtTheFirstUnreadableByteOrWord)
{
    const UnreadableCase cases[] = {
        {"ip unreadable", 0x00000000, kStack + 0x100, "    CS:EIP:", nullptr},
        {"code ends after 3 bytes", kCode + 0x1000 - 3, kStack + 0x100, "    CS:EIP: FD FE FF",
         nullptr},
        {"sp unreadable", kCode, 0x10, nullptr, "    SS:ESP:"},
        {"stack ends inside the second word", kCode, kStack + 0x1000 + 3 * 0x40 - 6, nullptr,
         "    SS:ESP: BDBCBBBA"},  // the stack page ends at kStack + 0x10C0
    };
    for (const UnreadableCase& c : cases) {
        CrashState state = x86_state();
        state.ip = c.ip;
        state.sp = c.sp;
        const std::vector<std::string> lines = lines_of(report_of(state, x86_memory()));
        // The x86 report has 13 fixed lines. Index 8 is the code dump, 9 the stack dump and 12 the
        // column heading, so the heading must follow even when both dumps are empty.
        ASSERT_GE(lines.size(), 13u) << c.name;
        if (c.code_line) {
            EXPECT_EQ(lines[8], c.code_line) << c.name;
        }
        if (c.stack_line) {
            EXPECT_EQ(lines[9], c.stack_line) << c.name;
        }
        EXPECT_EQ(lines[12], "    EIP:     EBP:       Frame: OldEBP, RetAddr, Params...") << c.name;
    }
}

// Returns what follows the 13 fixed lines, which is one line for each frame printed.
std::vector<std::string> frame_lines(const CrashState& state, const FakeMemory& memory)
{
    std::vector<std::string> lines = lines_of(report_of(state, memory));
    EXPECT_GE(lines.size(), 13u);
    return {lines.begin() + 13, lines.end()};
}

TEST(CrashReportX86, FrameWalkStopRules)
{
    struct WalkCase {
        const char* name;
        int frames;
        std::uint32_t step;
        std::uint32_t bp;  // 0: the chain's start
        std::size_t expected_lines;
    };
    // The last frame of a chain saves EBP 0 and is not printed, so 3 frames give 2 lines, and 26
    // give 25 candidates of which 20 are kept. In the last case only 0x20 bytes remain below the
    // end of the stack, fewer than the 40 that ten words need.
    const WalkCase cases[] = {
        {"the outermost frame (saved EBP 0) is not printed", 3, 0x40, 0, 2},
        {"25 valid frames are cut to 20", 26, 0x40, 0, 20},
        {"EBP not a multiple of 4", 3, 0x40, kStack + 0x202, 0},
        {"EBP unwritable (the code page)", 3, 0x40, kCode + 0x100, 0},
        {"EBP unmapped", 3, 0x40, 0x10, 0},
        {"a frame whose 40 bytes run off the stack ends the walk",
         3, 0x40, kStack + 0x1000 + 3 * 0x40 - 0x20, 0},
    };
    for (const WalkCase& c : cases) {
        CrashState state = x86_state();
        if (c.bp)
            state.bp = c.bp;
        EXPECT_EQ(frame_lines(state, x86_memory(c.frames, c.step)).size(), c.expected_lines) << c.name;
    }
}

// Each saved EBP must lie above its own frame, or a damaged chain could loop. The first frame, at
// 0x200, points up to 0x240 and is printed; the second points back down to 0x200 and ends the
// walk.
TEST(CrashReportX86, AFrameNotBelowItsSavedEbpEndsTheWalk)
{
    FakeMemory memory = x86_memory(4);
    memory.put32(kStack + 0x240, kStack + 0x200);  // the second frame points back at the first
    EXPECT_EQ(frame_lines(x86_state(), memory).size(), 1u);
}

TEST(CrashReportX86, FrameWordsStopBelowTheSavedEbpAndAtTen)
{
    // Frames 8 bytes apart leave room for just the saved EBP and the return address, so no
    // parameter words follow.
    const std::vector<std::string> close = frame_lines(x86_state(), x86_memory(3, 8));
    ASSERT_EQ(close.size(), 2u);
    EXPECT_EQ(close[0], "    40100010 0012F200   0012F208 40200000") << "caller's frame 8 bytes above";

    const std::vector<std::string> far = frame_lines(x86_state(), x86_memory(3, 0x100));
    ASSERT_EQ(far.size(), 2u);
    // The sum is the indent, EIP, a space, EBP, two spaces and then 10 words of 9 characters with
    // their leading space: 113 in all. A step of 0x100 would hold 64 words, so the limit of 10
    // decides here.
    EXPECT_EQ(far[0].size(), 4 + 8 + 1 + 8 + 2 + 10 * 9u) << "at most 10 words: " << far[0];
}

// The 13 fixed lines take 572 characters with their line ends. Each of the 20 frame lines takes
// 113 plus CR LF, so 20 * 115 = 2300 brings the total to 2872. A change to any column width
// changes this number.
TEST(CrashReportX86, TheLongestReportIs2872Characters)
{
    CrashState state = x86_state();
    state.ip = kCode;  // 16 code bytes
    const std::string text = report_of(state, x86_memory(30, 0x40));
    EXPECT_EQ(frame_lines(state, x86_memory(30, 0x40)).size(), 20u);
    EXPECT_EQ(text.size(), 2872u);
}

// Truncation is a plain cut at the capacity, with no marker and no care for line ends: the first
// 100 characters equal those of the full report.
TEST(CrashReport, ASmallBufferKeepsTheReportsBeginning)
{
    const std::string whole = report_of(x86_state(), x86_memory());
    const std::string cut = report_of(x86_state(), x86_memory(), 100);
    EXPECT_EQ(cut, whole.substr(0, 100));
}

// x86-64: registers in 16 digits, 8-byte stack words, frames from the unwinder.
constexpr std::uint64_t kCode64 = 0x00007FF612340000;
constexpr std::uint64_t kStack64 = 0x000000000022F000;

// R8 to R15 have the top bit set and their own number in the low digits, so a value cut to 32 bits
// or printed in the wrong column would show. A frame entry holds RIP, RSP and the caller's RSP.
// The first spans 0x10 bytes, which is two words; the second spans 0xF0, more than a line prints.
CrashState x86_64_state()
{
    CrashState s;
    s.machine = Machine::x86_64;
    s.code = 0xC00000FD;
    s.address = s.ip = kCode64 + 0x20;
    s.ax = 0x1, s.bx = 0x2, s.cx = 0x3, s.dx = 0x4, s.si = 0x5, s.di = 0x6, s.bp = 0x7;
    s.sp = kStack64 + 0x100;
    for (int i = 0; i < 8; ++i)
        s.r8_r15[i] = 0x8000000000000000ull + static_cast<std::uint64_t>(i + 8);
    s.cs = 0x33, s.ss = 0x2B, s.ds = 0x2B, s.es = 0x2B, s.fs = 0x53, s.gs = 0x2B;
    s.flags = 0x10202;
    s.frame_count = 2;
    s.frames[0] = {s.ip, s.sp, s.sp + 0x10};
    s.frames[1] = {kCode64 + 0x500, s.sp + 0x10, s.sp + 0x100};
    return s;
}

FakeMemory x86_64_memory()
{
    FakeMemory m;
    m.map(kCode64, 0x1000, false);
    m.map(kStack64, 0x1000);
    return m;
}

TEST(CrashReportX86_64, WritesEveryLineOfTheReport)
{
    const std::vector<std::string> lines = lines_of(report_of(x86_64_state(), x86_64_memory()));
    ASSERT_EQ(lines.size(), 17u);
    const std::vector<std::string> head(lines.begin(), lines.begin() + 10);
    const std::vector<std::string> expected = {
        "GPF",
        "    Exception Code:C00000FD",
        "    Exception Address:00007FF612340020",
        "    RAX:0000000000000001  RBX:0000000000000002  RCX:0000000000000003  RDX:0000000000000004",
        "    RSI:0000000000000005  RDI:0000000000000006 RBP:0000000000000007",
        "    R8:8000000000000008  R9:8000000000000009  R10:800000000000000A  R11:800000000000000B",
        "    R12:800000000000000C  R13:800000000000000D  R14:800000000000000E  R15:800000000000000F",
        "    CS:RIP:0033:00007FF612340020  SS:RSP:002B:000000000022F100",
        "    DS:002B  ES:002B  FS:0053  GS:002B",
        "    Flags:00010202",
    };
    EXPECT_EQ(head, expected);
    EXPECT_EQ(lines[10], "    CS:RIP: 20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F");
    EXPECT_EQ(lines[11].substr(0, 11 + 34), "    SS:RSP: 0706050403020100 0F0E0D0C0B0A0908");
    // The label takes 11 characters, and each of the 16 words takes 16 digits and a leading space.
    EXPECT_EQ(lines[11].size(), 11 + 16 * 17u);
    EXPECT_EQ(lines[12], "");
    EXPECT_EQ(lines[13], "    C stack:");
    EXPECT_EQ(lines[15], "    00007FF612340020 000000000022F100   0706050403020100 0F0E0D0C0B0A0908")
        << "words only below the caller's RSP";
    EXPECT_EQ(lines[16].size(), 4 + 16 + 1 + 16 + 2 + 6 * 17u) << "at most 6 words: " << lines[16];
    // The column line's labels stand above the fields they name.
    EXPECT_EQ(lines[14].find("RSP:"), lines[15].find("000000000022F100"));
    EXPECT_EQ(lines[14].find("Frame:"), lines[15].find("0706050403020100"));
}

TEST(CrashReportX86_64, UnreadableCodeAndStackLeaveTheLabels)
{
    CrashState state = x86_64_state();
    state.ip = 0;
    state.sp = 0x8;
    state.frame_count = 0;
    const std::vector<std::string> lines = lines_of(report_of(state, x86_64_memory()));
    // These are the fixed lines alone, two more than on x86 because R8 to R15 need two lines of
    // their own.
    ASSERT_EQ(lines.size(), 15u) << "no frame lines";
    EXPECT_EQ(lines[10], "    CS:RIP:");
    EXPECT_EQ(lines[11], "    SS:RSP:");
}

// Each frame spans 0x80 bytes, or 16 words, so each line reaches its limit of 6 words. With CR LF
// a line takes 143 characters, and 20 of them make 2860; the fixed lines add 960, which gives
// 3820.
TEST(CrashReportX86_64, TheLongestReportFitsTheBuffer)
{
    CrashState state = x86_64_state();
    state.ip = kCode64;
    state.frame_count = 25;  // more than the unwinder ever hands over
    for (std::size_t i = 0; i < platform::crash::kMaxFrames; ++i)
        state.frames[i] = {kCode64, kStack64 + i * 0x80, kStack64 + (i + 1) * 0x80};
    // The capacity is well above the expected length, so an overlong report would show its true
    // size here instead of being cut to fit.
    const std::string text = report_of(state, x86_64_memory(), 8192);
    EXPECT_EQ(lines_of(text).size(), 15u + 20u);
    EXPECT_EQ(text.size(), 3820u);
    EXPECT_LE(text.size(), platform::crash::kReportBufferSize);
}

}  // namespace
