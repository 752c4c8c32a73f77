// Mails a report file along the configured route (settings.h), but to the port given, so
// that a test can run a real SMTP server on a free port:
//
//     rtmailprobe PORT REPORT_FILE
//
// Writes the mailer's result to the standard output; exit code 0 when it is empty (sent),
// 1 when it is a failure text, 2 on bad arguments.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "support/error_mailer.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: rtmailprobe PORT REPORT_FILE\n");
        return 2;
    }
    std::ifstream file(argv[2], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "rtmailprobe: cannot read %s\n", argv[2]);
        return 2;
    }
    const std::string report{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    rt::support::MailRoute route = rt::support::configured_mail_route();
    route.port = std::atoi(argv[1]);
    const std::string result = rt::support::send_error_report(report, route);
    std::fwrite(result.data(), 1, result.size(), stdout);
    return result.empty() ? 0 : 1;
}
