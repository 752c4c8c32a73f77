#include "transport/peer_address.h"

#include <string_view>

#include "rtserver/transport/frame.h"
#include "transport/poke_format.h"
#include "transport/socket_binding.h"
#include "transport/wire_codec.h"

namespace rt {

namespace {
constexpr int kAfInet = 2;
constexpr std::string_view kPrefix = "tcp://";

bool failed(const Value& result)
{
    return result.number() == -1;
}
}  // namespace

std::string address_record(const Value& port, const Value& ipv4_address)
{
    // HTONS(80) is 20480, 0x5000; packed low byte first, it lands as 00 50.
    return POKEFORMAT(array(kAfInet, HTONS(port), ipv4_address, 0, 0), "wwlll");
}

std::optional<PeerAddress> resolve_peer(const Value& address)
{
    if (!address.is_string() || address.string().compare(0, kPrefix.size(), kPrefix) != 0)
        return std::nullopt;
    const std::string rest = address.string().substr(kPrefix.size());
    const std::size_t colon = rest.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    const Value port(wire::read_number_field(std::string_view(rest).substr(colon + 1)));
    const Value host(rest.substr(0, colon));

    Value ip = INET_ADDR(host);
    if (failed(ip)) {
        const Value entry = GETHOSTBYNAME(host);
        const Value addresses = entry.at(5);
        if (addresses.is_array() && addresses.at(1).is_string()) {
            // The address bytes in network order, read as INET_ADDR would give them.
            const std::uint32_t bytes = frame::read_le32(addresses.at(1).string());
            ip = Value(static_cast<double>(static_cast<std::int32_t>(bytes)));
        }
        if (failed(ip))
            return std::nullopt;
    }
    return PeerAddress{ip, port};
}

}  // namespace rt
