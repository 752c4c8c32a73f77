#include "platform/message_box.h"

#include <cstdio>
#include <string>

namespace platform {

namespace {
// The id of the button that a Windows message box of this style has as its default.
int default_button(unsigned style)
{
    constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6,
                  IDNO = 7, IDTRYAGAIN = 10, IDCONTINUE = 11;
    static constexpr int buttons[][3] = {
        {IDOK, IDOK, IDOK},                    // MB_OK
        {IDOK, IDCANCEL, IDCANCEL},            // MB_OKCANCEL
        {IDABORT, IDRETRY, IDIGNORE},          // MB_ABORTRETRYIGNORE
        {IDYES, IDNO, IDCANCEL},               // MB_YESNOCANCEL
        {IDYES, IDNO, IDNO},                   // MB_YESNO
        {IDRETRY, IDCANCEL, IDCANCEL},         // MB_RETRYCANCEL
        {IDCANCEL, IDTRYAGAIN, IDCONTINUE},    // MB_CANCELTRYCONTINUE
    };
    const unsigned set = style & 0xFu;
    const unsigned index = (style >> 8) & 0xFu;  // MB_DEFBUTTON2 is 0x100, 3 is 0x200
    if (set > 6 || index > 2)
        return IDOK;
    return buttons[set][index];
}
}  // namespace

int message_box(std::string_view text, std::string_view caption, unsigned style)
{
    std::string line(caption);
    line += ": ";
    line += text;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return default_button(style);
}

}  // namespace platform
