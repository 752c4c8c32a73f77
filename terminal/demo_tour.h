#pragma once
// The demo application's tour, as a person would take it: an MDI child, the layout test,
// the widgets test with a click on the frame while it runs (its message box answered),
// then the close question answered No and then Yes. Pictures of each window go to the
// directory given (none when it is empty). It is the demo's only: another application fails
// it at once, with the menu items or the MDI area it lacks.

#include <QString>

namespace terminal {

class QtDisplay;
class TerminalConnection;

// The names of the pictures the tour writes, in order.
inline constexpr const char* kTourPictures[] = {
    "frame-with-mdi-child.png", "layout-test.png", "widgets-test.png", "message-box.png"};

// Empty when every step went as expected; else the step that failed.
QString run_demo_tour(QtDisplay& display, TerminalConnection& connection, const QString& picture_directory);

}  // namespace terminal
