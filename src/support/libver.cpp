#include "support/libver.h"

namespace rt::support {

std::string build_stamp(std::string_view date, std::string_view time)
{
    std::string out;
    bool blank_pending = false;
    for (char c : date) {
        if (c == ' ') {
            blank_pending = !out.empty();
            continue;
        }
        if (blank_pending)
            out += ' ';
        blank_pending = false;
        out += c;
    }
    out += ", ";
    out += time;
    return out;
}

std::string library_build_stamp()
{
    // NOTE: this file is the build stamp's source; it is compiled again only when it
    // changes, so the stamp is the time this library object was built.
    return build_stamp(__DATE__, __TIME__);
}

}  // namespace rt::support
