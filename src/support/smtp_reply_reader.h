#pragma once
// Collects one SMTP reply from the bytes a server sends, without doing any I/O itself:
// the mailer feeds it what each receive delivered, tests and fuzzers feed it anything.
//
// A reply is one or more lines; a line ends with a line feed (CR LF, or a bare LF from a
// lax server). Every line but the last has "-" as its fourth character ("250-first"), so
// the reply is complete with the first line whose fourth character is anything else (a
// line shorter than four characters included). Example:
//
//     SmtpReplyReader reader;
//     reader.feed("250-mail.example\r\n25");   // Incomplete
//     reader.feed("0 ok\r\n");                 // Complete: reply() is both lines
//
// Bytes after the final line are not part of the reply: a server speaks only when it is
// spoken to, so they are dropped, and the result does not depend on how the bytes were cut
// into pieces.

#include <cstddef>
#include <string>
#include <string_view>

namespace rt::support {

// The longest reply taken. A reply line is at most 512 bytes; sixteen of them cover any
// multi-line greeting or HELO answer, and a server that sends more is not speaking SMTP.
inline constexpr std::size_t kMaxSmtpReplyBytes = 8192;

class SmtpReplyReader {
public:
    enum class State {
        Incomplete,  // the final line has not arrived yet
        Complete,    // reply() holds the whole reply, final line included
        TooLong,     // kMaxSmtpReplyBytes passed without a final line; nothing more is taken
    };

    // Takes bytes until the reply is complete or too long; further bytes are ignored.
    State feed(std::string_view bytes);

    State state() const { return m_state; }
    // The bytes taken so far: the whole reply once state() is Complete.
    const std::string& reply() const { return m_reply; }

private:
    std::string m_reply;
    std::size_t m_line_start = 0;  // where the line being received begins in m_reply
    State m_state = State::Incomplete;
};

}  // namespace rt::support
