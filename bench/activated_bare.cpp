// The reference for the hosting figures: a program that socket activation starts for each
// connection (the connected socket on descriptor 3, as `systemd-socket-activate --accept`
// and systemd's Accept=yes pass it) and that does nothing but move frames. It sends the
// first step of its script at once (the set-up, as the real server sends it), and after
// the k-th frame it receives, step k; frames past the last step get nothing. Each frame
// is received as the real server receives it (the 4-byte length, then exactly the body)
// and sent with one send.
//
//     rtbench_activated_bare SCRIPT
//
// Ends with 0 when the peer closes the connection, 1 on any failure.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "bench_script.h"
#include "rtserver/transport/frame.h"

namespace {

constexpr int kConnection = 3;  // the first descriptor that socket activation passes

bool receive_exactly(char* buffer, std::size_t count)
{
    while (count > 0) {
        const ssize_t n = ::recv(kConnection, buffer, count, 0);
        if (n <= 0)
            return false;
        buffer += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool send_step(const std::vector<std::string>& frames)
{
    for (const std::string& frame : frames) {
        std::size_t sent = 0;
        while (sent < frame.size()) {
            const ssize_t n =
                ::send(kConnection, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
    }
    return true;
}

int serve(const bench::Script& script)
{
    const int on = 1;
    ::setsockopt(kConnection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (!send_step(script.steps[0])) {
        std::fputs("activated bare: send failed\n", stderr);
        return 1;
    }
    std::string body;
    for (std::size_t step = 1;; ++step) {
        char length_field[4];
        if (!receive_exactly(length_field, sizeof length_field))
            return 0;  // the peer has closed the connection
        body.resize(rt::frame::read_le32(std::string_view(length_field, sizeof length_field)));
        if (!receive_exactly(body.data(), body.size())) {
            std::fputs("activated bare: the connection ended inside a frame\n", stderr);
            return 1;
        }
        if (step < script.steps.size() && !send_step(script.steps[step])) {
            std::fputs("activated bare: send failed\n", stderr);
            return 1;
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: rtbench_activated_bare SCRIPT (started by socket activation)\n", stderr);
        return 1;
    }
    try {
        return serve(bench::load_script(argv[1]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "activated bare: %s\n", e.what());
        return 1;
    }
}
