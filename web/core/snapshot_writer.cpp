#include "snapshot_writer.h"

#include "page_messages.h"

namespace web {

namespace {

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
    bool more = false;
    if (const rt::client::TerminalProtocol* protocol = m_mirror.m_protocol) {
        protocol->objects().visit_after(m_last_tid, [&](const rt::client::TerminalObjectRef& object) {
            if (!piece.empty() && piece.size() >= budget) {
                more = true;
                return false;
            }
            if (!m_first)
                piece += ',';
            piece += message_text(object_json(*object));
            m_first = false;
            m_last_tid = object->tid();
            return true;
        });
    }
    if (!more)
        m_part = Part::Middle;
}

void SnapshotWriter::write_waits(std::string& piece, std::size_t budget)
{
    const auto& waits = m_mirror.m_waits;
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
