/*
 * Asks Windows for the program's path, its own version and the computer and user names. Failure
 * shows differently in each: executable_path() gives an empty string, os_description() falls back
 * to "Windows", and the two name queries give nullopt. The version text combines true_version()'s
 * numbers with the service-pack name, passed through narrow().
 */
#include "platform/system_info.h"

#include <cstdio>
#include <string>

#include <windows.h>

namespace platform::system_info {

namespace {

constexpr DWORD kNameBuffer = 256;

// RtlGetVersion tells the true version; GetVersionEx lies to programs without a manifest.
bool true_version(OSVERSIONINFOEXW& info)
{
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (!ntdll)
        return false;
    auto get_version =
        reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    info = {};
    // The size must be set before the call: it tells RtlGetVersion that the extended structure,
    // with wProductType, is wanted.
    info.dwOSVersionInfoSize = sizeof info;
    return get_version && get_version(&info) == 0;
}

std::string narrow(const WCHAR* text)
{
    std::string out;
    // Each UTF-16 unit outside ASCII becomes one '?', so a surrogate pair gives two.
    for (; *text; ++text)
        out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

}  // namespace

std::string executable_path()
{
    char buffer[kNameBuffer] = {};
    const DWORD n = GetModuleFileNameA(nullptr, buffer, kNameBuffer);
    // A path that does not fit returns the full buffer size, so 256 yields an empty string rather
    // than a cut path.
    return std::string(buffer, n < kNameBuffer ? n : 0);
}

std::string os_description()
{
    OSVERSIONINFOEXW info;
    if (!true_version(info))
        return "Windows";
    const char* edition = info.wProductType == VER_NT_WORKSTATION ? "Workstation" : "Server";
    char line[160];
    std::snprintf(line, sizeof line, "Windows NT %s %lu.%lu.%lu", edition,
                  static_cast<unsigned long>(info.dwMajorVersion),
                  static_cast<unsigned long>(info.dwMinorVersion),
                  static_cast<unsigned long>(info.dwBuildNumber));
    std::string out = line;
    if (info.szCSDVersion[0])
        out += " " + narrow(info.szCSDVersion);
    return out;
}

std::optional<std::string> computer_name()
{
    char buffer[kNameBuffer] = {};
    DWORD size = kNameBuffer;
    if (!GetComputerNameA(buffer, &size))
        return std::nullopt;
    // Here the size leaves out the terminating NUL, unlike in user_name().
    return std::string(buffer, size);
}

std::optional<std::string> user_name()
{
    char buffer[kNameBuffer] = {};
    DWORD size = kNameBuffer;
    if (!GetUserNameA(buffer, &size) || size == 0)
        return std::nullopt;
    return std::string(buffer);  // size counts the terminating NUL
}

}  // namespace platform::system_info
