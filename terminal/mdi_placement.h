#pragma once
// Where a new MDI child opens: inside its area and over as little of the other children as
// the room allows. Qt's own placement happens when the child joins its area, before the
// server has filled it, and so knows only its empty size.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <vector>

class QMdiSubWindow;

namespace terminal {

// The top-left corner for a child of `size` in an area of `room` beside the children at
// `others`: the spot overlapping them least, the highest and then the leftmost of equals.
// A child larger than the room goes to the top-left corner.
QPoint place_in_area(QSize size, QSize room, const std::vector<QRect>& others);

// Sizes the child to its content (cut to the area) and places it among the area's other
// visible children; nothing when it is in no area.
void place_new_child(QMdiSubWindow* child);

// Moves the child back inside its area where it sticks out, cutting it to the area where it
// is larger (not below its minimum size).
void keep_inside_area(QMdiSubWindow* child);

}  // namespace terminal
