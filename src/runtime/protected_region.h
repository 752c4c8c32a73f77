#pragma once
// Protected regions: a try region with a recovery branch. While the body runs, the break
// handler (runtime_error.h) is the installed handler, also inside everything the body
// calls, so a runtime error raised there unwinds to the recovery branch instead of reaching
// the program's handler. The previous handler is in force again afterwards, on every path.
//
//     rt::protect([&] { describe_area(i); },
//                 [&](rt::RuntimeError& error) { out += "!!! ..."; });

#include <optional>
#include <utility>

#include "rtserver/runtime/runtime_error.h"

namespace rt {

// Installs a handler for the lifetime of the scope.
class HandlerScope {
public:
    explicit HandlerScope(ErrorHandler handler) : m_previous(set_error_handler(std::move(handler)))
    {
    }
    ~HandlerScope() { set_error_handler(std::move(m_previous)); }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

private:
    ErrorHandler m_previous;
};

template <class Body, class Recovery>
void protect(Body&& body, Recovery&& recovery)
{
    std::optional<RuntimeError> caught;
    {
        HandlerScope scope(break_handler());
        try {
            std::forward<Body>(body)();
        } catch (RuntimeError& error) {
            caught = std::move(error);
        }
    }
    if (caught)
        std::forward<Recovery>(recovery)(*caught);
}

}  // namespace rt
