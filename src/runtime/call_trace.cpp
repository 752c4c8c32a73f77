#include "rtserver/runtime/call_trace.h"

namespace rt::trace {

namespace {
thread_local CallFrame* t_innermost = nullptr;
}  // namespace

CallFrame::CallFrame(const char* name, unsigned line, ArgsView args, std::source_location called_from)
    : m_name(name), m_line(line), m_args(args), m_caller(t_innermost)
{
    if (m_caller && called_from.line() != 0)
        m_caller->m_line = called_from.line();
    t_innermost = this;
}

CallFrame::~CallFrame()
{
    t_innermost = m_caller;
}

Array CallFrame::arguments() const
{
    Array out;
    if (m_args.describe)
        m_args.describe(m_args.context, out);
    return out;
}

Array CallFrame::locals() const
{
    Array out;
    if (m_locals.describe)
        m_locals.describe(m_locals.context, out);
    return out;
}

Value traced_value(const Value& value)
{
    // A text of exactly 1024 bytes is kept whole; one of 5000 keeps its first 1024.
    if (value.is_string() && value.string().size() > kMaxTracedText)
        return traced_value(std::string_view(value.string()));
    return value;
}

Value traced_value(std::string_view text)
{
    return Value(text.substr(0, kMaxTracedText));
}

const CallFrame* innermost()
{
    return t_innermost;
}

ChainAdoption::ChainAdoption(const CallFrame* innermost) : m_previous(t_innermost)
{
    // NOTE: the adopted frames are only read (names, lines, arguments); mark_line may move
    // the innermost one's line, as the faulting thread itself would.
    t_innermost = const_cast<CallFrame*>(innermost);
}

ChainAdoption::~ChainAdoption()
{
    // Frames opened during the adoption must have ended by now, or they would drop off the chain.
    t_innermost = m_previous;
}

void mark_line(unsigned line)
{
    if (t_innermost)
        t_innermost->at(line);
}

std::vector<CallInfo> snapshot(std::size_t skip)
{
    std::vector<CallInfo> calls;
    for (const CallFrame* f = t_innermost; f; f = f->caller()) {
        // A skip of 1 leaves out the innermost frame; a skip of the whole depth or more gives an
        // empty list.
        if (skip > 0) {
            --skip;
            continue;
        }
        calls.push_back(CallInfo{f->name(), f->line(), f->arguments(), f->locals()});
    }
    return calls;
}

}  // namespace rt::trace
