/*
 * Writes the message as a small state machine: next() runs the current part until the piece
 * reaches the budget, and a part moves m_part on once it has nothing left to write. Between calls
 * the place is kept in m_last_tid, m_last_wait and, for an object with more than kChildrenAtOnce
 * children, m_open and its next child. Brackets and commas are written by hand while values go
 * through message_text(), so the parts must follow its key order.
 */
#include "snapshot_writer.h"

#include "page_messages.h"

namespace web {

namespace {

// Objects with more children than this are written a few children at a time.
constexpr std::size_t kChildrenAtOnce = 64;

// A key and its colon as message_text writes them.
std::string key_text(std::string_view key)
{
    return message_text(Json(key)) + ':';
}

}  // namespace

SnapshotWriter::SnapshotWriter(const MirrorDisplay& mirror) : m_mirror(mirror) {}

std::string SnapshotWriter::next(std::size_t budget)
{
    // NOTE: message_text writes an object's keys in their sorted order (nlohmann's objects
    // are maps): kind, objects, state, waits.
    std::string piece;
    // An empty piece keeps the loop going whatever the budget, so even a budget of 0 makes
    // progress.
    while (!done() && (piece.empty() || piece.size() < budget)) {
        switch (m_part) {
        case Part::Head:
            piece += '{' + key_text(messages::kKind) + message_text(Json(messages::kSnapshot)) + ',' +
                     key_text("objects") + '[';
            m_part = Part::Objects;
            m_first = true;
            break;
        case Part::Objects:
            write_objects(piece, budget);
            break;
        case Part::Middle:
            piece += "]," + key_text("state") + message_text(Json(m_mirror.state_name())) + ',' +
                     key_text("waits") + '[';
            m_part = Part::Waits;
            m_first = true;
            break;
        case Part::Waits:
            write_waits(piece, budget);
            break;
        case Part::Tail:
            piece += "]}";
            m_part = Part::Done;
            break;
        case Part::Done:
            break;
        }
    }
    return piece;
}

void SnapshotWriter::write_objects(std::string& piece, std::size_t budget)
{
    // An object left open by the last call is finished before another is begun, since its closing
    // fields are still to come.
    if (m_open)
        write_children(piece, budget);
    bool more = false;
    if (const rt::client::TerminalProtocol* protocol = m_mirror.m_protocol; protocol && !m_open) {
        protocol->objects().visit_after(m_last_tid, [&](const rt::client::TerminalObjectRef& object) {
            if (full(piece, budget)) {
                // This object is not begun, so m_last_tid still precedes it and the next visit
                // starts with it.
                more = true;
                return false;
            }
            start_object(piece, object);
            if (m_open) {
                write_children(piece, budget);
                // Set even when all the children fitted; the part then ends on a later pass that
                // finds no further object.
                more = true;
                return !m_open && !full(piece, budget);
            }
            return true;
        });
    }
    if (!more && !m_open)
        m_part = Part::Middle;
}

void SnapshotWriter::start_object(std::string& piece, const rt::client::TerminalObjectRef& object)
{
    if (!m_first)
        piece += ',';
    m_first = false;
    m_last_tid = object->tid();
    if (object->children().size() <= kChildrenAtOnce) {
        piece += message_text(object_json(*object));
        return;
    }
    // NOTE: the fields in the order message_text writes them, sorted: "args" alone comes
    // before "children".
    Json fields = object_fields_json(*object);
    Json head = Json::object();
    head["args"] = std::move(fields["args"]);
    fields.erase("args");
    const std::string head_text = message_text(head);
    piece.append(head_text, 0, head_text.size() - 1);  // without its "}"
    piece += ',' + key_text("children") + '[';
    // Held back until the last child is written: the text so far ends in "children":[ and this
    // closes the array and gives the remaining fields, from "container" on.
    m_open_tail = "]," + message_text(fields).substr(1);  // without its "{"
    m_open = object;
    m_next_child = object->children().begin();
}

void SnapshotWriter::write_children(std::string& piece, std::size_t budget)
{
    const auto& children = m_open->children();
    for (; m_next_child != children.end(); ++m_next_child) {
        if (full(piece, budget))
            return;
        // The comma goes by the position among the children, not by m_first, which belongs to the
        // outer array.
        if (m_next_child != children.begin())
            piece += ',';
        piece += message_text(added_child_json(*m_next_child));
    }
    piece += m_open_tail;
    m_open = nullptr;
    m_open_tail.clear();
}

void SnapshotWriter::write_waits(std::string& piece, std::size_t budget)
{
    const auto& waits = m_mirror.m_waits;
    // Resumes at the first wait whose id is above the last one written.
    for (auto it = waits.upper_bound(m_last_wait); it != waits.end(); ++it) {
        if (!piece.empty() && piece.size() >= budget)
            return;
        if (!m_first)
            piece += ',';
        piece += message_text(m_mirror.wait_json(it->second));
        m_first = false;
        m_last_wait = it->first;
    }
    m_part = Part::Tail;
}

}  // namespace web
