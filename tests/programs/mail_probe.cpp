// Mails a report file along the configured route (settings.h), but to the port given, so
// that a test can run a real SMTP server on a free port:
//
//     rtmailprobe PORT REPORT_FILE RESULT_FILE
//
// Writes the mailer's result to RESULT_FILE byte for byte (the standard output of a Windows
// program would turn its line feeds into CR LF); exit code 0 when the result is empty
// (sent), 1 when it is a failure text, 2 on bad arguments.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "support/error_mailer.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: rtmailprobe PORT REPORT_FILE RESULT_FILE\n");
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
    std::ofstream out(argv[3], std::ios::binary);
    out << result;
    if (!out.flush()) {
        std::fprintf(stderr, "rtmailprobe: cannot write %s\n", argv[3]);
        return 2;
    }
    return result.empty() ? 0 : 1;
}
