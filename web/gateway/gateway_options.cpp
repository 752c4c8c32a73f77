#include "gateway_options.h"

#include <charconv>

namespace web {

namespace {

// A whole number from `low` to `high`, the whole text and nothing else.
bool whole_number(const std::string& text, unsigned long long low, unsigned long long high,
                  unsigned long long& out)
{
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, out);
    return !text.empty() && error == std::errc() && ptr == end && out >= low && out <= high;
}

}  // namespace

std::variant<HostPort, OptionsError> parse_host_port(const std::string& text)
{
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return OptionsError{"\"" + text + "\" is not HOST:PORT"};
    std::string host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    unsigned long long port = 0;
    if (host.empty() || !whole_number(text.substr(colon + 1), 0, 65535, port))
        return OptionsError{"\"" + text + "\" is not HOST:PORT"};
    return HostPort{host, static_cast<unsigned short>(port)};
}

std::variant<GatewayOptions, OptionsError> parse_gateway_options(const std::vector<std::string>& args)
{
    GatewayOptions options;
    bool has_server = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (i + 1 >= args.size())
            return OptionsError{name.starts_with("--") ? name + " needs a value" : "unknown argument \"" + name + "\""};
        const std::string& value = args[++i];
        unsigned long long n = 0;
        if (name == "--server" || name == "--listen") {
            auto read = parse_host_port(value);
            if (auto* error = std::get_if<OptionsError>(&read))
                return *error;
            (name == "--server" ? options.server : options.listen) = std::get<HostPort>(read);
            has_server = has_server || name == "--server";
        } else if (name == "--page") {
            options.page_folder = value;
        } else if (name == "--grace") {
            if (!whole_number(value, 1, 24 * 3600, n))
                return OptionsError{"--grace needs seconds from 1 to 86400"};
            options.settings.grace_period = std::chrono::seconds(n);
        } else if (name == "--max-sessions") {
            if (!whole_number(value, 1, 1000000, n))
                return OptionsError{"--max-sessions needs a number from 1 to 1000000"};
            options.settings.max_sessions = static_cast<std::size_t>(n);
        } else if (name == "--max-pending") {
            if (!whole_number(value, 1, 1000000, n))
                return OptionsError{"--max-pending needs a number from 1 to 1000000"};
            options.settings.max_pending = static_cast<std::size_t>(n);
        } else if (name == "--cert" || name == "--key") {
            if (value.empty())
                return OptionsError{name + " needs a file"};
            (name == "--cert" ? options.certificate_file : options.key_file) = value;
        } else {
            return OptionsError{"unknown argument \"" + name + "\""};
        }
    }
    if (!has_server)
        return OptionsError{"--server HOST:PORT is needed"};
    if (options.certificate_file.empty() != options.key_file.empty())
        return OptionsError{"--cert and --key go together"};
    return options;
}

}  // namespace web
