// rtweb: the applications in a web browser (gateway_options.h gives the command line).

#include <csignal>
#include <exception>
#include <iostream>

#include "descriptor_limit.h"
#include "gateway.h"

int main(int argc, char** argv)
{
    auto read = web::parse_gateway_options(std::vector<std::string>(argv + 1, argv + argc));
    if (auto* error = std::get_if<web::OptionsError>(&read)) {
        std::cerr << "rtweb: " << error->text << "\n" << web::gateway_usage();
        return 64;
    }
    auto& options = std::get<web::GatewayOptions>(read);
    if (options.help) {
        std::cout << web::gateway_usage();
        return 0;
    }
    if (const auto short_of = web::raise_descriptor_limit(options.settings))
        std::cerr << "rtweb: note: " << *short_of << '\n';
    try {
        const std::string folder = options.page_folder.empty() ? web::default_page_folder() : options.page_folder;
        web::asio::io_context io(1);
        web::Gateway gateway(io, options, web::PageFiles::load(folder));
        web::asio::signal_set signals(io, SIGINT, SIGTERM);
        signals.async_wait([&](boost::system::error_code error, int) {
            if (!error)
                gateway.stop();
        });
        gateway.start();
        const std::string& host = options.listen.host;
        std::cerr << "rtweb: open " << (options.tls() ? "https" : "http") << "://"
                  << (host.find(':') != std::string::npos ? "[" + host + "]" : host) << ':' << gateway.port() << "/ (server "
                  << options.server.host << ':' << options.server.port << ")\n";
        // NOTE: a handler that throws ends only its own chain of work (one session's reads,
        // say, until its page goes and the grace period closes it); the others go on.
        for (;;) {
            try {
                io.run();
                return 0;
            } catch (const std::exception& e) {
                std::cerr << "rtweb: a session's work failed and stopped: " << e.what() << '\n';
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "rtweb: " << e.what() << '\n';
        return 1;
    }
}
