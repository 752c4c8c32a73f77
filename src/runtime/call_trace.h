#pragma once
// The chain of the program's own active routines, each with its current source line and,
// where it declares them, its arguments. Failure reports (the connection-failure box, the
// error report's call stack) list it innermost first.
//
// A routine opens a frame with RT_ROUTINE("NAME") or RT_ROUTINE_ARGS("NAME", a, b...).
// The frame's line starts at the line of the macro; RT_LINE() moves it on, and a routine
// that takes a `std::source_location where = std::source_location::current()` parameter
// can pass it to its frame so that its caller's line becomes the call site.
//
// Cost: a frame is two pointer writes on a thread-local list; arguments are turned into
// Values only when a report asks for them.

#include <cstddef>
#include <source_location>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/value.h"

namespace rt::trace {

struct ArgsView {
    const void* context = nullptr;
    void (*describe)(const void* context, Array& out) = nullptr;
};

class Frame {
public:
    Frame(const char* name, unsigned line, ArgsView args = {},
          std::source_location called_from = {});
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    void at(unsigned line) { m_line = line; }
    const char* name() const { return m_name; }
    unsigned line() const { return m_line; }
    const Frame* caller() const { return m_caller; }
    Array arguments() const;

private:
    const char* m_name;
    unsigned m_line;
    ArgsView m_args;
    Frame* m_caller;
};

// The innermost active frame of this thread, or null.
const Frame* innermost();

// How many frames are active on this thread.
std::size_t depth();

struct CallInfo {
    std::string name;
    unsigned line = 0;
    Array arguments;
};

// Active calls, innermost first, skipping the first `skip` frames.
std::vector<CallInfo> snapshot(std::size_t skip = 0);

template <class Tuple>
ArgsView args_of(const Tuple& t)
{
    return ArgsView{&t, [](const void* ctx, Array& out) {
                        std::apply([&](const auto&... a) { (out.emplace_back(Value(a)), ...); },
                                   *static_cast<const Tuple*>(ctx));
                    }};
}

}  // namespace rt::trace

#define RT_TRACE_CAT2(a, b) a##b
#define RT_TRACE_CAT(a, b) RT_TRACE_CAT2(a, b)

#define RT_ROUTINE(name) ::rt::trace::Frame rt_frame_{name, __LINE__}
#define RT_ROUTINE_AT(name, where) ::rt::trace::Frame rt_frame_{name, __LINE__, {}, where}
#define RT_ROUTINE_ARGS(name, ...)                                      \
    const auto rt_frame_args_ = std::forward_as_tuple(__VA_ARGS__);     \
    ::rt::trace::Frame rt_frame_{name, __LINE__, ::rt::trace::args_of(rt_frame_args_)}
#define RT_ROUTINE_ARGS_AT(name, where, ...)                            \
    const auto rt_frame_args_ = std::forward_as_tuple(__VA_ARGS__);     \
    ::rt::trace::Frame rt_frame_{name, __LINE__, ::rt::trace::args_of(rt_frame_args_), where}
#define RT_LINE() rt_frame_.at(__LINE__)
