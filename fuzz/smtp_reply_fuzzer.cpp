// Feeds arbitrary bytes to the SMTP reply reader, whole and again byte by byte: the reply
// must not depend on how the bytes arrive, stays within its limit, and a complete reply
// ends with its final line.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/smtp_reply_reader.h"

namespace {

using rt::support::SmtpReplyReader;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    SmtpReplyReader whole;
    whole.feed(input);
    SmtpReplyReader bytewise;
    for (char c : input)
        bytewise.feed(std::string_view(&c, 1));

    check(whole.state() == bytewise.state());
    check(whole.reply() == bytewise.reply());
    check(whole.reply().size() <= rt::support::kMaxSmtpReplyBytes);
    check(input.substr(0, whole.reply().size()) == whole.reply());
    if (whole.state() == SmtpReplyReader::State::Complete) {
        const std::string& reply = whole.reply();
        check(!reply.empty() && reply.back() == '\n');
        const std::size_t last_start = reply.rfind('\n', reply.size() - 2);
        const std::string_view last =
            std::string_view(reply).substr(last_start == std::string::npos ? 0 : last_start + 1);
        check(last.size() < 4 || last[3] != '-');
    }
    return 0;
}
