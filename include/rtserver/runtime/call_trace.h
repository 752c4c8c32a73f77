#pragma once
/// @file
/// The chain of the program's own active routines, each with its current source line and,
/// where it declares them, its arguments. Failure reports (the connection-failure box, the
/// error report's call stack) list it innermost first.
///
/// A routine opens a frame with RT_ROUTINE("NAME") or RT_ROUTINE_ARGS("NAME", a, b...),
/// and may show further local values with RT_LOCALS(x, y...) once they are declared.
/// The frame's line starts at the line of the macro; RT_LINE() moves it on, and a routine
/// that takes a `std::source_location where = std::source_location::current()` parameter
/// can pass it to its frame so that its caller's line becomes the call site.
///
/// @code
/// Value SHOWTOTAL(const Value& total, const Value& caption)
/// {
///     RT_ROUTINE_ARGS("SHOWTOTAL", total, caption);
///     std::string text = format_total(total);
///     RT_LOCALS(text);
///     RT_LINE();  // a report from inside show() gives this line, total, caption and text
///     return show(text, caption);
/// }
/// @endcode
///
/// Cost: a frame is two pointer writes on a thread-local list; arguments are turned into
/// Values only when a report asks for them.

#include <cstddef>
#include <source_location>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "rtserver/runtime/value.h"

/// The call trace: frames of active routines on a thread-local chain.
namespace rt::trace {

/// Values of a frame, described on demand: `describe` appends them to `out`, reading them
/// through `context`. An empty view (null `describe`) describes none.
struct ArgsView {
    const void* context = nullptr;  ///< What `describe` reads the values from.
    /// Appends the values to `out`; null for none.
    void (*describe)(const void* context, Array& out) = nullptr;
};

/// One active routine: its name, current line and values, linked to its caller's frame. It
/// is on this thread's chain, innermost, from construction to destruction; the macros below
/// make one.
class CallFrame {
public:
    /// Puts the frame of routine `name`, now at `line`, on this thread's chain. A
    /// `called_from` with a line moves the caller's frame to that line (the call site).
    CallFrame(const char* name, unsigned line, ArgsView args = {},
          std::source_location called_from = {});
    /// Takes the frame off the chain; its caller is innermost again.
    ~CallFrame();
    CallFrame(const CallFrame&) = delete;
    CallFrame& operator=(const CallFrame&) = delete;

    /// Moves the frame's current line.
    void at(unsigned line) { m_line = line; }
    /// The routine's name as given.
    const char* name() const { return m_name; }
    /// The routine's current line.
    unsigned line() const { return m_line; }
    /// The frame of the routine that called this one, or null for the outermost.
    const CallFrame* caller() const { return m_caller; }
    /// The routine's arguments, described now (long texts cut: traced_value).
    Array arguments() const;
    /// The local values shown with the frame (RT_LOCALS), described now; empty when none.
    Array locals() const;
    /// Shows these local values with the frame (or none, for an empty view).
    void show_locals(ArgsView locals) { m_locals = locals; }

private:
    const char* m_name;
    unsigned m_line;
    ArgsView m_args;
    ArgsView m_locals;
    CallFrame* m_caller;
};

/// The innermost active frame of this thread, or null.
const CallFrame* innermost();

/// Lets this thread carry on another thread's chain for its lifetime: the crash reporting
/// thread reports the faulting thread's calls while that thread waits for it. New frames of
/// this thread link onto the adopted chain, which they never change.
class ChainAdoption {
public:
    /// Makes `innermost` (another thread's innermost frame, or null) this thread's
    /// innermost frame until the adoption ends.
    explicit ChainAdoption(const CallFrame* innermost);
    /// Gives this thread back its own chain.
    ~ChainAdoption();
    ChainAdoption(const ChainAdoption&) = delete;
    ChainAdoption& operator=(const ChainAdoption&) = delete;

private:
    CallFrame* m_previous;
};

/// Moves the innermost frame's current line (a raise site reports where it failed).
void mark_line(unsigned line);

/// One active call as a report lists it: a copy taken by snapshot().
struct CallInfo {
    std::string name;   ///< The routine's name.
    unsigned line = 0;  ///< Its current line.
    Array arguments;    ///< Its arguments (CallFrame::arguments).
    Array locals;       ///< The local values it showed (CallFrame::locals).
};

/// Active calls, innermost first, skipping the first `skip` frames.
std::vector<CallInfo> snapshot(std::size_t skip = 0);

/// A frame's values describe a text longer than this by its first kMaxTracedText bytes, cut
/// before it is copied: a report taken while many levels wait would otherwise copy every large
/// argument whole (a terminal may send texts of megabytes). Reports show no more of a text
/// than its head (a text longer than 260 characters by its first 100), so they read the same.
inline constexpr std::size_t kMaxTracedText = 1024;

/// A value as a frame's description holds it: a copy, with a long text cut (above). Arrays,
/// objects and callbacks are shared, not copied.
Value traced_value(const Value& value);
/// A text as a frame's description holds it: its first kMaxTracedText bytes.
Value traced_value(std::string_view text);
/// Any argument as a frame's description holds it: texts cut as above, anything else as
/// its Value.
template <class T>
Value traced_value(const T& value)
{
    if constexpr (std::is_convertible_v<const T&, std::string_view>)
        return traced_value(std::string_view(value));
    else
        return Value(value);
}

/// The view of a tuple of references to a routine's values (what RT_ROUTINE_ARGS and
/// RT_LOCALS make with std::forward_as_tuple).
/// NOTE: the frame keeps references to its arguments, so each must outlive it: a temporary
/// (a cast or a computed value) would be read after its end. Such a call does not compile.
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

/// Attaches a view of local values to a frame for as long as it lives.
class LocalsScope {
public:
    /// Shows `locals` with `frame` until the scope ends.
    LocalsScope(CallFrame& frame, ArgsView locals) : m_frame(frame) { frame.show_locals(locals); }
    /// The frame shows no local values again.
    ~LocalsScope() { m_frame.show_locals({}); }
    LocalsScope(const LocalsScope&) = delete;
    LocalsScope& operator=(const LocalsScope&) = delete;

private:
    CallFrame& m_frame;
};

}  // namespace rt::trace

/// Pastes two tokens together without expanding them first (RT_TRACE_CAT's helper).
#define RT_TRACE_CAT2(a, b) a##b
/// Pastes two tokens together after expanding them (`RT_TRACE_CAT(name_, __LINE__)`).
#define RT_TRACE_CAT(a, b) RT_TRACE_CAT2(a, b)

/// Opens the frame of routine `name` (a string literal) at this line, without arguments.
#define RT_ROUTINE(name) ::rt::trace::CallFrame rt_frame_{name, __LINE__}
/// RT_ROUTINE whose caller's frame moves to `where` (the routine's
/// `std::source_location` parameter: the call site).
#define RT_ROUTINE_AT(name, where) ::rt::trace::CallFrame rt_frame_{name, __LINE__, {}, where}
/// Opens the frame of routine `name` with these arguments, which reports list. Each must be
/// a named value that outlives the frame (args_of).
#define RT_ROUTINE_ARGS(name, ...)                                      \
    const auto rt_frame_args_ = std::forward_as_tuple(__VA_ARGS__);     \
    ::rt::trace::CallFrame rt_frame_{name, __LINE__, ::rt::trace::args_of(rt_frame_args_)}
/// RT_ROUTINE_ARGS whose caller's frame moves to `where` (as RT_ROUTINE_AT).
#define RT_ROUTINE_ARGS_AT(name, where, ...)                            \
    const auto rt_frame_args_ = std::forward_as_tuple(__VA_ARGS__);     \
    ::rt::trace::CallFrame rt_frame_{name, __LINE__, ::rt::trace::args_of(rt_frame_args_), where}
/// Moves the routine's frame to this line.
#define RT_LINE() rt_frame_.at(__LINE__)
/// Moves the frame's line here and gives this place, for a call that may raise an error on
/// behalf of this routine: `reply = dispatch(..., RT_HERE());`
#define RT_HERE() (rt_frame_.at(__LINE__), std::source_location::current())
/// Shows these local values with the routine's frame from here to the end of its scope.
/// NOTE: once per routine, in the routine's own scope, after the locals it names.
#define RT_LOCALS(...)                                                  \
    const auto rt_frame_locals_ = std::forward_as_tuple(__VA_ARGS__);   \
    const ::rt::trace::LocalsScope rt_frame_locals_scope_{rt_frame_, ::rt::trace::args_of(rt_frame_locals_)}
