#pragma once
// The contact form: a frame with a menu, an MDI child with a form of edits, a check of
// what was typed that answers with a message box, an About dialog that runs modally, and
// a question before the application closes.
//
// The frame setup lives here rather than in main.cpp so that the tests can run the same
// application inside their own process.

#include <string>

namespace contact_form {

// The frame's title, which the tests wait for.
inline constexpr const char* kTitle = "Contact form";

// What is wrong with a contact, as the warning box says it; empty when it can be sent.
std::string check_contact(const std::string& name, const std::string& email);

// Builds the user interface on the terminal once it has connected; rt::run_server calls
// it before it hands control to the terminal.
void setup();

}  // namespace contact_form
