#pragma once
// Browser connections that have not attached to a session, bounded: each holds a slot from
// its accept until its WebSocket's attach message (or its end), and a connection past the
// bound gets none and is closed at once.
//
//     PendingConnections pending(settings.max_pending);
//     if (auto slot = pending.take()) start(std::move(socket), std::move(*slot));
//     else socket.close();
//
// A slot may outlive the gateway (a handler the io_context destroys later): the count is
// shared with the slots.

#include <cstddef>
#include <memory>
#include <optional>

namespace web {

class PendingConnections {
    struct Count {
        std::size_t taken = 0;
        std::size_t bound = 0;
    };

public:
    // Move-only; gives its place back when released or destroyed.
    class Slot {
    public:
        Slot() = default;
        Slot(Slot&& other) noexcept = default;
        Slot& operator=(Slot&& other) noexcept
        {
            release();
            m_count = std::move(other.m_count);
            return *this;
        }
        ~Slot() { release(); }
        void release()
        {
            if (m_count)
                --m_count->taken;
            m_count.reset();
        }

    private:
        friend class PendingConnections;
        explicit Slot(std::shared_ptr<Count> count) : m_count(std::move(count)) {}
        std::shared_ptr<Count> m_count;
    };

    explicit PendingConnections(std::size_t bound) : m_count(std::make_shared<Count>(Count{0, bound})) {}

    // A slot, or none when `bound` connections hold one.
    std::optional<Slot> take()
    {
        if (m_count->taken >= m_count->bound)
            return std::nullopt;
        ++m_count->taken;
        return Slot(m_count);
    }
    std::size_t taken() const { return m_count->taken; }

private:
    std::shared_ptr<Count> m_count;
};

}  // namespace web
