#pragma once
/// @file
/// The terminal's side of the protocol, without I/O: bytes from the server go in with
/// feed(), process() carries out every whole frame on the objects and the display, and
/// every frame for the server leaves through the writer given at construction.
///
/// @code
/// TerminalProtocol protocol(display, [&](std::string_view bytes) { socket.write(bytes); });
/// protocol.feed(bytes_from_the_socket);
/// protocol.process();
/// ...
/// protocol.report_event(frame_object, "lclick");
/// @endcode
///
/// Commands are checked before anything is done: an unknown command, a bad frame, a TID
/// that this terminal never made, or arguments of the wrong kind are reported to the
/// display as a problem and skipped. A skipped command that awaits an answer is answered
/// with nil, so that the server does not wait for ever.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rtserver/client/display.h"
#include "rtserver/client/object_table.h"
#include "rtserver/client/wait_stack.h"
#include "rtserver/transport/frame_reader.h"

namespace rt::client {

/// One terminal's protocol state (see the file's description).
class TerminalProtocol {
public:
    /// Writes one whole frame for the server to the connection.
    using Writer = std::function<void(std::string_view frame)>;
    /// Receives one trace line (set_tracer).
    using Tracer = std::function<void(const std::string& line)>;

    /// Where the session stands.
    enum class State {
        Running,  ///< The connection is open.
        Ended,    ///< "#RtcMain" answered and the connection closed.
        Lost,     ///< The connection closed or broke before that.
    };

    /// A protocol that shows on `display` and writes frames through `writer`; the display
    /// must outlive it.
    TerminalProtocol(Display& display, Writer writer);
    ~TerminalProtocol();
    TerminalProtocol(const TerminalProtocol&) = delete;
    TerminalProtocol& operator=(const TerminalProtocol&) = delete;

    /// Every frame both ways, in readable form (frame_trace.h).
    void set_tracer(Tracer tracer) { m_tracer = std::move(tracer); }

    /// Adds bytes received from the server; process() carries them out.
    void feed(std::string_view bytes);
    /// Carries out every whole frame fed so far. A call from inside a display call returns
    /// at once; the outer call goes on with the frames.
    void process();
    /// The connection has closed (or broken, with a reason); decides Ended or Lost.
    void connection_closed(const std::string& reason = {});

    /// Reports an event of the object with further elements (a "command" event's command
    /// string). False, and nothing is sent, when the object has not registered it or is
    /// gone, or the session is no longer running. on_reply is called only for the events the
    /// server answers (server_events.h).
    bool report_event(const TerminalObjectRef& object, std::string_view name, Array further = {},
                      EventReplyHandler on_reply = {});
    /// The user closed a window (no "close" registered, or the server allowed it): it and
    /// everything in it are gone (ObjectTable::take_away). Once no frame window is left,
    /// the main loop ends. Returns what went, the window first; nothing when it was gone.
    std::vector<TerminalObjectRef> window_closed(const TerminalObjectRef& window);

    /// Where the session stands.
    State state() const { return m_state; }
    /// Why the connection was lost; empty unless the state is Lost.
    const std::string& lost_reason() const { return m_lost_reason; }
    /// True once the answer to "#RtcMain" has gone out.
    bool main_loop_ended() const { return m_main_answered; }
    /// The objects the server created that are still on the terminal.
    const ObjectTable& objects() const { return m_objects; }
    /// The waits of both sides.
    const WaitStack& waits() const { return *m_waits; }

private:
    void handle(const frame::FrameReader::Frame& frame);
    void carry_out(const Array& message, bool await);
    // Skips a message: reported as a problem; an awaited one is answered with nil.
    void refuse(const Array& message, bool await, const std::string& reason);
    void send(const Array& message);
    void trace(const std::string& line);
    void end_main_loop_if_no_frame();

    Display& m_display;
    Writer m_writer;
    Tracer m_tracer;
    frame::FrameReader m_reader;
    ObjectTable m_objects;
    std::shared_ptr<WaitStack> m_waits;
    Reply m_main_reply;
    bool m_main_waiting = false;
    bool m_main_answered = false;
    bool m_processing = false;
    State m_state = State::Running;
    std::string m_lost_reason;
};

}  // namespace rt::client
