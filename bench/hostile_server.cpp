// What the socket activator starts for each connection of the web benchmark: the demo
// server, unless the benchmark has left an order for a hostile server, which the first
// connection after it takes (by renaming the order's file to ORDER.PID, so that exactly one
// takes it and the benchmark learns its pid). A hostile server writes its frames until the
// gateway closes the connection; what the gateway sends it is read and dropped.
//
//     rtbench_hostile ORDER PROGRAM ARGS...   (the connection on descriptor 3)
//
// The order in the file is a word and a processor to run on (-1: where it was started):
//   huge-frame  a frame header past the largest body, then a flood of bytes
//   destroys    a window of many labels, destroyed one "Destroy" at a time, again and again
//   boxes       many message boxes waiting on a dialog that is then destroyed, again and again
//   shows       a window, then "Show" frames without end

#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "rtserver/runtime/value.h"
#include "rtserver/transport/frame.h"
#include "rtserver/wire.h"

namespace {

using rt::Array;
using rt::Value;

constexpr int kConnection = 3;  // socket activation's first descriptor
// Past the largest body a reader may trust by one byte.
constexpr std::uint32_t kHugeLength = rt::frame::kMaxBodyLength + 1;
// The flood after the huge header, at most (the gateway should stop reading long before).
constexpr std::size_t kFloodBytes = std::size_t{1} << 30;
constexpr std::size_t kChunkBytes = 64 * 1024;
// Under the gateway's bound on a session's objects (100,000), so that only the work of
// the destroys is seen, not the end of the session.
constexpr int kLabels = 50000;
constexpr int kBoxes = 40000;
// Frames gathered into one write.
constexpr int kFramesPerWrite = 1000;
constexpr double kFrame = 1;
constexpr double kFirstLabel = 10;

std::string frame(Array message, std::initializer_list<unsigned> objects = {}, bool await = false)
{
    std::uint32_t flags = await ? rt::frame::kAwaitBit : 0;
    for (const unsigned k : objects)
        flags |= 1u << k;
    return rt::frame::encode(flags, Value(std::move(message)));
}

// Writes all of `bytes`; false once the gateway has closed the connection.
bool write_all(const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(kConnection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// `count` frames made by `make`, written kFramesPerWrite at a time; false once closed.
bool write_frames(int count, const std::function<std::string(int)>& make)
{
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        bytes += make(i);
        if ((i + 1) % kFramesPerWrite == 0 || i + 1 == count) {
            if (!write_all(bytes))
                return false;
            bytes.clear();
        }
    }
    return true;
}

std::string window_and_main_loop()
{
    return frame({"$RtcFrameWindow", kFrame, "Hostile", Value(), Value(), Value(), Value()}) +
           frame({"Show", kFrame, true}, {2}) + frame({"#RtcMain"}, {}, true);
}

void huge_frame()
{
    std::string header;
    rt::frame::append_le32(header, kHugeLength);
    if (!write_all(header))
        return;
    const std::string chunk(kChunkBytes, 'x');
    for (std::size_t sent = 0; sent < kFloodBytes; sent += chunk.size()) {
        if (!write_all(chunk))
            return;
    }
}

void destroys()
{
    if (!write_all(window_and_main_loop()))
        return;
    for (;;) {
        if (!write_frames(kLabels, [](int i) { return frame({"$RtcLabel", kFirstLabel + i, "L"}); }) ||
            !write_frames(kLabels, [](int i) { return frame({"Destroy", kFirstLabel + i}, {2}); }))
            return;
    }
}

void boxes()
{
    if (!write_all(window_and_main_loop()))
        return;
    for (;;) {
        const double dialog = 2;
        if (!write_all(frame({"$RtcDialog", dialog, kFrame, "D"}, {3})) ||
            !write_frames(kBoxes,
                          [&](int) {
                              return frame({"MessageBox", dialog, "Sure?", "Q", rt::kMbYesNoQuestion}, {2}, true);
                          }) ||
            !write_all(frame({"Destroy", dialog}, {2})))
            return;
    }
}

void shows()
{
    if (!write_all(window_and_main_loop()))
        return;
    for (bool visible = false;; visible = !visible) {
        if (!write_frames(kFramesPerWrite, [&](int) { return frame({"Show", kFrame, visible}, {2}); }))
            return;
    }
}

// Reads and drops what the gateway sends; when it closes the connection, the program ends.
void drain()
{
    char buffer[kChunkBytes];
    for (;;) {
        const ssize_t n = ::recv(kConnection, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            std::_Exit(0);
    }
}

int run_order(const std::string& order)
{
    std::thread(drain).detach();
    if (order == "huge-frame")
        huge_frame();
    else if (order == "destroys")
        destroys();
    else if (order == "boxes")
        boxes();
    else if (order == "shows")
        shows();
    else {
        std::fprintf(stderr, "hostile: no such order \"%s\"\n", order.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: rtbench_hostile ORDER PROGRAM ARGS...\n", stderr);
        return 1;
    }
    const std::string order_file = argv[1];
    const std::string taken = order_file + "." + std::to_string(::getpid());
    if (::rename(order_file.c_str(), taken.c_str()) != 0) {
        ::execv(argv[2], argv + 2);
        std::fprintf(stderr, "hostile: cannot run %s\n", argv[2]);
        return 127;
    }
    std::ifstream in(taken);
    std::string order;
    int cpu = -1;
    if (!(in >> order >> cpu)) {
        std::fprintf(stderr, "hostile: no order in %s\n", taken.c_str());
        return 1;
    }
    if (cpu >= 0) {
        cpu_set_t own;
        CPU_ZERO(&own);
        CPU_SET(cpu, &own);
        if (::sched_setaffinity(0, sizeof own, &own) != 0) {
            std::fprintf(stderr, "hostile: cannot move to processor %d\n", cpu);
            return 1;
        }
    }
    return run_order(order);
}
