#pragma once
// The benchmark's terminal side: one blocking TCP connection to a server on loopback that
// sends whole frames and receives them the way the servers do (the 4-byte length, then
// exactly the body). No decoding on the timed path.

#include <chrono>
#include <string>
#include <string_view>

namespace bench {

class WireClient {
public:
    // Connects to 127.0.0.1:port, retrying until the server listens or the time is up
    // (std::runtime_error then).
    WireClient(int port, std::chrono::milliseconds patience);
    ~WireClient();
    WireClient(const WireClient&) = delete;
    WireClient& operator=(const WireClient&) = delete;

    void send(std::string_view frame);
    // The next frame's body (flag word and message) into `body`; std::runtime_error when
    // the connection ends.
    void receive(std::string& body);
    // Closes the sending side: the server sees the end of the stream.
    void close_sending();

private:
    void receive_exactly(char* buffer, std::size_t count);

    int m_socket = -1;
};

}  // namespace bench
