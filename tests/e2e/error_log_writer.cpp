// A helper of test_error_log_contention.py. As a writer it appends reports to "klaidos.log"
// through the real log code (MSGERROR), as failing servers would:
//     error_log_writer write WRITER COUNT
// As a reader it holds the log open for reading, sharing it as a log viewer does, until
// the file "stop-reading" appears:
//     error_log_writer read

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/files.h"
#include "rtserver/support/error_log.h"

namespace {

// Long enough that a report written in two pieces, or over another, shows.
constexpr std::size_t kPayloadLength = 300;

int write_reports(int writer, int count)
{
    const std::string payload(kPayloadLength, static_cast<char>('a' + writer % 26));
    for (int n = 1; n <= count; ++n) {
        rt::support::MSGERROR("writer " + std::to_string(writer) + " report " +
                              std::to_string(n) + " " + payload + " end\r\n\r\n");
    }
    return 0;
}

int hold_for_reading()
{
    namespace files = platform::files;
    files::Handle log = files::kNoFile;
    for (int attempt = 0; attempt < 500 && log == files::kNoFile; ++attempt) {
        log = files::create_file("klaidos.log", win32::kGenericRead,
                                 win32::kShareRead | win32::kShareWrite, win32::kOpenAlways,
                                 win32::kAttrNormal);
        if (log == files::kNoFile)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (log == files::kNoFile) {
        std::fprintf(stderr, "reader: cannot open klaidos.log (error %d)\n", files::last_error());
        return 1;
    }
    std::FILE* ready = std::fopen("reader-ready", "wb");
    if (ready)
        std::fclose(ready);
    while (!std::filesystem::exists("stop-reading"))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    files::close(log);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string role = argc > 1 ? argv[1] : "";
    if (role == "write" && argc == 4)
        return write_reports(std::atoi(argv[2]), std::atoi(argv[3]));
    if (role == "read" && argc == 2)
        return hold_for_reading();
    std::fprintf(stderr, "usage: error_log_writer write WRITER COUNT | read\n");
    return 2;
}
