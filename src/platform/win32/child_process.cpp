#include "platform/child_process.h"

#include <windows.h>

namespace platform::child_process {

namespace {

// One argument as the C runtime's command-line splitting gives it back: quoted when it
// holds blanks or quotes, backslashes doubled only before a quote.
std::string quoted(const std::string& argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos)
        return argument;
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, '\\');
    out += '"';
    return out;
}

HANDLE inheritable_file(const std::string& name, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileA(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE handle_of(const Child& child)
{
    return reinterpret_cast<HANDLE>(child.id);
}

void finish(Child& child)
{
    DWORD code = 0;
    GetExitCodeProcess(handle_of(child), &code);
    child.exit_code = static_cast<int>(code);
    CloseHandle(handle_of(child));
}

}  // namespace

std::optional<Child> start(const std::vector<std::string>& command, const std::string& directory,
                           const std::string& output_file, const std::string& error_file,
                           std::string& error)
{
    if (command.empty()) {
        error = "no program given";
        return std::nullopt;
    }
    std::string line;
    for (const std::string& argument : command)
        line += (line.empty() ? "" : " ") + quoted(argument);

    const HANDLE input = inheritable_file("NUL", GENERIC_READ, OPEN_EXISTING);
    const HANDLE output = inheritable_file(output_file, GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE errors = inheritable_file(error_file, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = errors;
    PROCESS_INFORMATION process{};
    // NOTE: handle inheritance is all or nothing before Vista's attribute lists, so the
    // child also inherits this process's other inheritable handles (its sockets among them).
    const BOOL started =
        output != INVALID_HANDLE_VALUE && errors != INVALID_HANDLE_VALUE &&
        CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                       directory.empty() ? nullptr : directory.c_str(), &startup, &process);
    const DWORD failure = started ? 0 : GetLastError();
    for (const HANDLE h : {input, output, errors}) {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
    if (!started) {
        error = failure ? "Windows error " + std::to_string(failure)
                        : "cannot create " + output_file + " or " + error_file;
        return std::nullopt;
    }
    CloseHandle(process.hThread);
    return Child{reinterpret_cast<std::intptr_t>(process.hProcess), std::nullopt};
}

std::optional<int> exit_code(Child& child)
{
    if (!child.exit_code && WaitForSingleObject(handle_of(child), 0) == WAIT_OBJECT_0)
        finish(child);
    return child.exit_code;
}

int kill(Child& child)
{
    if (child.exit_code)
        return *child.exit_code;
    TerminateProcess(handle_of(child), kKilledExitCode);
    WaitForSingleObject(handle_of(child), INFINITE);
    finish(child);
    return *child.exit_code;
}

}  // namespace platform::child_process
