/*
 * Gathers a reply byte by byte and looks for its end at each line feed, keeping its place between
 * calls.
 */
#include "support/smtp_reply_reader.h"

namespace rt::support {

namespace {
constexpr std::size_t kContinuationMarkAt = 3;  // "250-..." continues, "250 ..." ends

bool is_final_line(std::string_view line)
{
    return line.size() <= kContinuationMarkAt || line[kContinuationMarkAt] != '-';
}
}  // namespace

SmtpReplyReader::State SmtpReplyReader::feed(std::string_view bytes)
{
    for (const char byte : bytes) {
        if (m_state != State::Incomplete)
            break;
        // Tested before the append: a final line feed as byte 8192 still completes the reply, and
        // only a further byte makes it too long.
        if (m_reply.size() == kMaxSmtpReplyBytes) {
            m_state = State::TooLong;
            break;
        }
        m_reply += byte;
        if (byte != '\n')
            continue;
        if (is_final_line(std::string_view(m_reply).substr(m_line_start)))
            m_state = State::Complete;
        m_line_start = m_reply.size();
    }
    return m_state;
}

}  // namespace rt::support
