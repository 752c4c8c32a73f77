#pragma once
// The server's texts are single bytes (a Windows ANSI code page); the page's are UTF-8.
// As the Qt terminal does, bytes are read as Latin-1, which shows ASCII as it is and keeps
// every byte visible, and text from the page goes back as Latin-1, a character outside it
// as "?".

#include <string>
#include <string_view>

namespace web {

// Each byte as the character of that Latin-1 code, in UTF-8.
std::string latin1_to_utf8(std::string_view bytes);
// UTF-8 (checked by the JSON parser) as Latin-1 bytes: characters above U+00FF become "?",
// and so does any malformed sequence.
std::string utf8_to_latin1(std::string_view utf8);

}  // namespace web
