#pragma once
// The chain of the program's own active routines, each with its current source line and,
// where it declares them, its arguments. Failure reports (the connection-failure box, the
// error report's call stack) list it innermost first.
//
// A routine opens a frame with RT_ROUTINE("NAME") or RT_ROUTINE_ARGS("NAME", a, b...),
// and may show further local values with RT_LOCALS(x, y...) once they are declared.
// The frame's line starts at the line of the macro; RT_LINE() moves it on, and a routine
// that takes a `std::source_location where = std::source_location::current()` parameter
// can pass it to its frame so that its caller's line becomes the call site.
//
// Cost: a frame is two pointer writes on a thread-local list; arguments are turned into
// Values only when a report asks for them.

#include <cstddef>
#include <source_location>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "rtserver/runtime/value.h"

namespace rt::trace {

struct ArgsView {
    const void* context = nullptr;
    void (*describe)(const void* context, Array& out) = nullptr;
};

class CallFrame {
public:
    CallFrame(const char* name, unsigned line, ArgsView args = {},
          std::source_location called_from = {});
    ~CallFrame();
    CallFrame(const CallFrame&) = delete;
    CallFrame& operator=(const CallFrame&) = delete;

    void at(unsigned line) { m_line = line; }
    const char* name() const { return m_name; }
    unsigned line() const { return m_line; }
    const CallFrame* caller() const { return m_caller; }
    Array arguments() const;
    Array locals() const;
    // Shows these local values with the frame (or none, for an empty view).
    void show_locals(ArgsView locals) { m_locals = locals; }

private:
    const char* m_name;
    unsigned m_line;
    ArgsView m_args;
    ArgsView m_locals;
    CallFrame* m_caller;
};

// The innermost active frame of this thread, or null.
const CallFrame* innermost();

// Lets this thread carry on another thread's chain for its lifetime: the crash reporting
// thread reports the faulting thread's calls while that thread waits for it. New frames of
// this thread link onto the adopted chain, which they never change.
class ChainAdoption {
public:
    explicit ChainAdoption(const CallFrame* innermost);
    ~ChainAdoption();
    ChainAdoption(const ChainAdoption&) = delete;
    ChainAdoption& operator=(const ChainAdoption&) = delete;

private:
    CallFrame* m_previous;
};

// Moves the innermost frame's current line (a raise site reports where it failed).
void mark_line(unsigned line);

struct CallInfo {
    std::string name;
    unsigned line = 0;
    Array arguments;
    Array locals;
};

// Active calls, innermost first, skipping the first `skip` frames.
std::vector<CallInfo> snapshot(std::size_t skip = 0);

// A frame's values describe a text longer than this by its first kMaxTracedText bytes, cut
// before it is copied: a report taken while many levels wait would otherwise copy every large
// argument whole (a terminal may send texts of megabytes). Reports show no more of a text
// than its head (a text longer than 260 characters by its first 100), so they read the same.
inline constexpr std::size_t kMaxTracedText = 1024;

// A value as a frame's description holds it: a copy, with a long text cut (above). Arrays,
// objects and callbacks are shared, not copied.
Value traced_value(const Value& value);
Value traced_value(std::string_view text);
template <class T>
Value traced_value(const T& value)
{
    if constexpr (std::is_convertible_v<const T&, std::string_view>)
        return traced_value(std::string_view(value));
    else
        return Value(value);
}

// NOTE: the frame keeps references to its arguments, so each must outlive it: a temporary
// (a cast or a computed value) would be read after its end. Such a call does not compile.
template <class Tuple>
ArgsView args_of(const Tuple& t)
{
    static_assert(![]<class... E>(std::type_identity<std::tuple<E...>>) {
        return (std::is_rvalue_reference_v<E> || ...);
    }(std::type_identity<Tuple>{}),
                  "a traced argument must be a named value that outlives the frame, not a temporary");
    return ArgsView{&t, [](const void* ctx, Array& out) {
                        std::apply([&](const auto&... a) { (out.push_back(traced_value(a)), ...); },
                                   *static_cast<const Tuple*>(ctx));
                    }};
}

// Attaches a view of local values to a frame for as long as it lives.
class LocalsScope {
public:
    LocalsScope(CallFrame& frame, ArgsView locals) : m_frame(frame) { frame.show_locals(locals); }
    ~LocalsScope() { m_frame.show_locals({}); }
    LocalsScope(const LocalsScope&) = delete;
    LocalsScope& operator=(const LocalsScope&) = delete;

private:
    CallFrame& m_frame;
};

}  // namespace rt::trace

#define RT_TRACE_CAT2(a, b) a##b
#define RT_TRACE_CAT(a, b) RT_TRACE_CAT2(a, b)

#define RT_ROUTINE(name) ::rt::trace::CallFrame rt_frame_{name, __LINE__}
#define RT_ROUTINE_AT(name, where) ::rt::trace::CallFrame rt_frame_{name, __LINE__, {}, where}
#define RT_ROUTINE_ARGS(name, ...)                                      \
    const auto rt_frame_args_ = std::forward_as_tuple(__VA_ARGS__);     \
    ::rt::trace::CallFrame rt_frame_{name, __LINE__, ::rt::trace::args_of(rt_frame_args_)}
#define RT_ROUTINE_ARGS_AT(name, where, ...)                            \
    const auto rt_frame_args_ = std::forward_as_tuple(__VA_ARGS__);     \
    ::rt::trace::CallFrame rt_frame_{name, __LINE__, ::rt::trace::args_of(rt_frame_args_), where}
#define RT_LINE() rt_frame_.at(__LINE__)
// Moves the frame's line here and gives this place, for a call that may raise an error on
// behalf of this routine: reply = dispatch(..., RT_HERE());
#define RT_HERE() (rt_frame_.at(__LINE__), std::source_location::current())
// NOTE: once per routine, in the routine's own scope, after the locals it names.
#define RT_LOCALS(...)                                                  \
    const auto rt_frame_locals_ = std::forward_as_tuple(__VA_ARGS__);   \
    const ::rt::trace::LocalsScope rt_frame_locals_scope_{rt_frame_, ::rt::trace::args_of(rt_frame_locals_)}
