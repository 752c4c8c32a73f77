#include "support/error_window.h"

#include "platform/message_box.h"
#include "platform/win32_codes.h"

namespace rt::support {

namespace {
constexpr const char* kCaption = "Klaida";

ErrorWindow& replacement()
{
    static ErrorWindow window;
    return window;
}
}  // namespace

void show_error_window(const std::string& report)
{
    if (const ErrorWindow window = replacement()) {
        window(report);
        return;
    }
    platform::message_box(report, kCaption, win32::kMbIconError);
}

ErrorWindow set_error_window(ErrorWindow window)
{
    ErrorWindow previous = std::move(replacement());
    replacement() = std::move(window);
    return previous;
}

}  // namespace rt::support
