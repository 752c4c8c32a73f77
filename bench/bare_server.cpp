// The reference for the round-trip figures: a server that does nothing but move frames.
// It accepts one connection on loopback and, for each step of its script in turn, receives
// one frame as the real server does (the 4-byte length, then exactly the body) and sends
// the step's frames, one send each, as the real server does.
//
//     rtbench_bare SCRIPT PORT
//
// Ends with 0 when the peer closes the connection, 1 on any failure.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "bench_script.h"
#include "platform/sockets.h"
#include "rtserver/transport/frame.h"

namespace {

namespace sockets = platform::sockets;

bool receive_exactly(sockets::Socket s, char* buffer, std::size_t count)
{
    while (count > 0) {
        const int n = sockets::recv(s, buffer, static_cast<int>(count), 0);
        if (n <= 0)
            return false;
        buffer += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool send_all(sockets::Socket s, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const int n = sockets::send(s, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string loopback_record(int port)
{
    std::string record(16, '\0');
    record[0] = 2;  // AF_INET, little-endian
    record[2] = static_cast<char>((port >> 8) & 0xFF);
    record[3] = static_cast<char>(port & 0xFF);
    record[4] = 127;
    record[7] = 1;
    return record;
}

sockets::Socket accept_one(int port)
{
    const sockets::Socket listener = sockets::open(2, 1, 6);
    if (listener == sockets::kNoSocket)
        return sockets::kNoSocket;
    const std::string record = loopback_record(port);
    std::string peer;
    sockets::Socket s = sockets::kNoSocket;
    if (sockets::bind(listener, record, static_cast<int>(record.size())) == 0 &&
        sockets::listen(listener, 1) == 0)
        s = sockets::accept(listener, peer);
    sockets::close(listener);
    if (s != sockets::kNoSocket)
        sockets::set_no_delay(s);
    return s;
}

int serve(const bench::Script& script, int port)
{
    const sockets::Socket s = accept_one(port);
    if (s == sockets::kNoSocket) {
        std::fprintf(stderr, "bare: cannot accept on port %d (error %d)\n", port, sockets::last_error());
        return 1;
    }
    std::string body;
    for (std::size_t step = 0;; step = (step + 1) % script.steps.size()) {
        char length_field[4];
        if (!receive_exactly(s, length_field, sizeof length_field))
            break;  // the driver has closed the connection
        body.resize(rt::frame::read_le32(std::string_view(length_field, sizeof length_field)));
        if (!receive_exactly(s, body.data(), body.size())) {
            std::fputs("bare: the connection ended inside a frame\n", stderr);
            sockets::close(s);
            return 1;
        }
        for (const std::string& frame : script.steps[step]) {
            if (!send_all(s, frame)) {
                std::fputs("bare: send failed\n", stderr);
                sockets::close(s);
                return 1;
            }
        }
    }
    sockets::close(s);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: rtbench_bare SCRIPT PORT\n", stderr);
        return 1;
    }
    std::string description;
    if (sockets::startup(0x0101, description) != 0) {
        std::fputs("bare: the socket library did not start\n", stderr);
        return 1;
    }
    int code = 1;
    try {
        code = serve(bench::load_script(argv[1]), std::atoi(argv[2]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bare: %s\n", e.what());
    }
    sockets::cleanup();
    return code;
}
