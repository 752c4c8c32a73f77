#pragma once
// The "snapshot" message written in pieces, so that a big tree never holds the gateway's
// one thread for long: each piece costs time in proportion to its size, not to the tree.
// A container with many children is written in pieces too, its children a few at a time.
// The pieces joined are the text of message_text(mirror.snapshot()), byte for byte, so the
// page reads one WebSocket message as ever.
//
//     SnapshotWriter writer(mirror);
//     while (!writer.done())
//         send_part_of_one_message(writer.next(kSnapshotPieceBytes), writer.done());
//
// NOTE: the tree and the waits must not change while a writer is in use: its caller stops
// reading from the server and holds the page's input until the writer is done. It keeps
// its place by the last TID and wait id it wrote, and inside a container by a position in
// its children, which a change to them would leave dangling.

#include <cstddef>
#include <cstdint>
#include <string>

#include "mirror_display.h"

namespace web {

// What the caller asks of each piece: about 300 labels, 1.3 ms of the thread on these
// machines (a 2.5 MB snapshot of 12,437 objects in one column: 40 pieces of at most 1.5
// ms, where built whole it takes 81 ms).
inline constexpr std::size_t kSnapshotPieceBytes = 64 * 1024;

class SnapshotWriter {
public:
    explicit SnapshotWriter(const MirrorDisplay& mirror);

    // The next piece of the snapshot message's JSON text, about `budget` bytes (a single
    // object may pass it); empty once the whole message has been given.
    std::string next(std::size_t budget);
    bool done() const { return m_part == Part::Done; }

private:
    // The message's parts in the order of its text.
    enum class Part { Head, Objects, Middle, Waits, Tail, Done };

    void write_objects(std::string& piece, std::size_t budget);
    // Starts the object; one with many children is left open, at its first child.
    void start_object(std::string& piece, const rt::client::TerminalObjectRef& object);
    void write_children(std::string& piece, std::size_t budget);
    void write_waits(std::string& piece, std::size_t budget);
    bool full(const std::string& piece, std::size_t budget) const { return !piece.empty() && piece.size() >= budget; }

    const MirrorDisplay& m_mirror;
    Part m_part = Part::Head;
    double m_last_tid = 0;           // the last object begun; TIDs start at 1
    std::uint64_t m_last_wait = 0;   // the last wait written; ids start at 1
    bool m_first = true;             // nothing written yet in the current array
    // An object written in pieces: its next child, and its fields after "children".
    rt::client::TerminalObjectRef m_open;
    rt::client::TerminalObject::Children::const_iterator m_next_child;
    std::string m_open_tail;
};

}  // namespace web
