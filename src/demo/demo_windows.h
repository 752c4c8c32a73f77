#pragma once
// The demo's three test windows, opened from the frame's File menu. Each call creates new
// remote objects; only the widgets test waits for the user.

#include <ctime>
#include <string>

#include "rtserver/objects/rtsobjec.h"

namespace demo {

// An MDI child titled "MDI child HH:MM:SS" (local time) with a row of two buttons and an
// expanding edit. Returns at once; the child stays until the user closes it.
void TESTMDICHILD(rt::RFrameWindow& frame);

// A dialog of four button rows showing the homogeneous and expand flags of horizontal
// layouts. Returns at once; closing the dialog destroys it.
void TESTLAYOUT(rt::RFrameWindow& frame);

// A modal dialog with two labelled edits and OK and Cancel. Returns once the user has ended
// the dialog and it has been destroyed; events that arrive meanwhile are dispatched.
void TESTWIDGETS(rt::RFrameWindow& frame);

// "MDI child " and the time of day as HH:MM:SS, 24-hour clock.
std::string mdi_child_title(const std::tm& time);

}  // namespace demo
