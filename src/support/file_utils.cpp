// File functions: FOPENEX, FILELOG, DIREXIST, FILEEXIST.

#include "rtserver/support/file_utils.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "support/files.h"
#include "rtserver/support/text_utils.h"
#include "support/value_args.h"

namespace rt {

namespace {

namespace pf = platform::files;

using support::text_or;

// The one failure value callers see: FOPENEX turns refused arguments and the platform layer's own
// pf::kNoFile alike into this number.
constexpr int kNoFile = -1;

std::optional<std::uint32_t> disposition_of(char mode)
{
    switch (mode) {
    case 'c': return win32::kCreateNew;
    case 'C': return win32::kCreateAlways;
    case 'o': return win32::kOpenExisting;
    case 'O': return win32::kOpenAlways;
    case 't': return win32::kTruncateExisting;
    default: return std::nullopt;
    }
}

bool has(std::string_view s, char c)
{
    return s.find(c) != std::string_view::npos;
}

struct AccessAndSharing {
    std::uint32_t access = 0;
    std::uint32_t share = 0;
};

// "<access>,<sharing>"; without the text the access follows the disposition.
AccessAndSharing access_of(const Value& text, std::uint32_t disposition)
{
    if (!text.is_string()) {
        // Only the two open modes can do with read access. The others create or truncate, and
        // Windows refuses to truncate a file opened without write access.
        const bool opens = disposition == win32::kOpenExisting || disposition == win32::kOpenAlways;
        return {opens ? win32::kGenericRead : win32::kGenericRead | win32::kGenericWrite, 0};
    }
    const std::string_view s = text.string();
    const std::size_t comma = s.find(',');
    // Without a comma, `comma` is npos and this takes the whole text, leaving the sharing empty.
    // "rw,r" splits into read and write access with others allowed to read; "rw" asks for the same
    // access but shares nothing.
    const std::string_view access = s.substr(0, comma);
    const std::string_view sharing =
        comma == std::string_view::npos ? std::string_view{} : s.substr(comma + 1);
    AccessAndSharing result;
    if (has(access, 'r'))
        result.access |= win32::kGenericRead;
    if (has(access, 'w'))
        result.access |= win32::kGenericWrite;
    if (has(sharing, 'r'))
        result.share |= win32::kShareRead;
    if (has(sharing, 'w'))
        result.share |= win32::kShareWrite;
    return result;
}

std::uint32_t attributes_of(const Value& text)
{
    // Letters combine in any order, as in "rh", and unknown ones are ignored.
    const std::string_view s = text_or(text);
    std::uint32_t attributes = 0;
    if (has(s, 'r'))
        attributes |= win32::kAttrReadOnly;
    if (has(s, 'h'))
        attributes |= win32::kAttrHidden;
    if (has(s, 's'))
        attributes |= win32::kAttrSystem;
    if (has(s, 'a'))
        attributes |= win32::kAttrArchive;
    return attributes;
}

std::optional<std::uint32_t> attributes_of_path(const Value& path, bool drop_backslash)
{
    std::string_view p = text_or(path);
    if (drop_backslash && !p.empty() && p.back() == '\\')
        p.remove_suffix(1);
    // Tested after the backslash is dropped, so a path emptied that way is not looked up either.
    if (p.empty())
        return std::nullopt;
    return pf::file_attributes(std::string(p));
}

}  // namespace

Value FOPENEX(const Value& name, const Value& mode, const Value& access, const Value& attributes)
{
    // The empty-mode test must stay ahead of front(), which is undefined on an empty string.
    if (!name.is_string() || !mode.is_string() || mode.string().empty())
        return kNoFile;
    const auto disposition = disposition_of(mode.string().front());
    if (!disposition)
        return kNoFile;
    const AccessAndSharing how = access_of(access, *disposition);
    const pf::Handle handle =
        pf::create_file(name.string(), how.access, how.share, *disposition, attributes_of(attributes));
    if (handle == pf::kNoFile)
        return kNoFile;
    return static_cast<double>(handle);
}

Value FILELOG(const Value& file, const Value& text, const Value& no_newline)
{
    // Mode "O" creates a missing log and keeps the content of an existing one. The sharing part
    // admits readers but no second writer, so an append that overlaps another one on Windows gets
    // false here.
    const Value log = FOPENEX(file, "O", "rw,r");
    if (!files::is_open(log))
        return false;
    // The line end joins a copy of the text, so both go out in a single write.
    std::string line(text_or(text));
    if (!support::is_given(no_newline))
        line += support::kCrLf;
    // NOTE: a logger that fails to write has nowhere to report it; the caller only learns
    // whether the file could be opened.
    if (files::seek_end(log))
        (void)files::write(log, line);
    // Reached after a failed seek or write too, so the handle is released on every path past the
    // open.
    files::close(log);
    return true;
}

Value DIREXIST(const Value& path)
{
    // A path that cannot be examined has no value here, and && then gives false before the
    // dereference.
    const auto attributes = attributes_of_path(path, true);
    return attributes && (*attributes & win32::kAttrDirectory) != 0;
}

Value FILEEXIST(const Value& path)
{
    // Unlike DIREXIST, this passes a trailing backslash on unchanged.
    const auto attributes = attributes_of_path(path, false);
    return attributes && (*attributes & (win32::kAttrDirectory | win32::kAttrDevice)) == 0;
}

}  // namespace rt
