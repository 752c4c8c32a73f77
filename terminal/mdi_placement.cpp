/*
 * Finds a position for an MDI child by trying a short list of corners and measuring how much of
 * the other children each would cover. Placing a new child and pulling one back share the same
 * size and clamping rules, in viewport coordinates.
 */
#include "mdi_placement.h"

#include <algorithm>
#include <limits>

#include <QMdiArea>
#include <QMdiSubWindow>

namespace terminal {

namespace {

long long overlap(const QRect& place, const std::vector<QRect>& others)
{
    long long total = 0;
    for (const QRect& other : others) {
        const QRect common = place.intersected(other);
        // Widening before the multiplication avoids int overflow; an area under two children
        // counts twice.
        if (!common.isEmpty())
            total += static_cast<long long>(common.width()) * common.height();
    }
    return total;
}

int clamped(int at, int length, int room)
{
    // The outer max wins when the child is longer than the room: length 300 in room 200 gives 0,
    // not -100.
    return std::max(0, std::min(at, room - length));
}

}  // namespace

QPoint place_in_area(QSize size, QSize room, const std::vector<QRect>& others)
{
    // The candidates are the corner and the spots right of and below each other child, on
    // its edge and on the area's: a least-overlapping spot is always among them.
    std::vector<QPoint> candidates{{0, 0}};
    for (const QRect& r : others) {
        // QRect::right() would be one pixel less, and the children would share a column.
        const int right = r.x() + r.width();
        const int below = r.y() + r.height();
        candidates.insert(candidates.end(), {{right, r.y()}, {r.x(), below}, {right, 0}, {0, below}});
    }
    QPoint best(0, 0);
    long long least = std::numeric_limits<long long>::max();
    for (const QPoint& c : candidates) {
        const QPoint at(clamped(c.x(), size.width(), room.width()), clamped(c.y(), size.height(), room.height()));
        // Measured after clamping, since a spot pulled back inside may cover a child again.
        const long long covered = overlap(QRect(at, size), others);
        const bool better = covered < least ||
                            (covered == least && (at.y() < best.y() || (at.y() == best.y() && at.x() < best.x())));
        if (better) {
            least = covered;
            best = at;
        }
    }
    return best;
}

void place_new_child(QMdiSubWindow* child)
{
    QMdiArea* area = child->mdiArea();
    if (!area)
        return;
    const QSize room = area->viewport()->size();
    child->adjustSize();
    // The minimum size is applied last, so it wins over the room and the child may still stick
    // out.
    const QSize size = child->size().boundedTo(room).expandedTo(child->minimumSize());
    std::vector<QRect> others;
    for (QMdiSubWindow* other : area->subWindowList()) {
        if (other != child && other->isVisible())
            others.push_back(other->geometry());
    }
    child->setGeometry(QRect(place_in_area(size, room, others), size));
}

void keep_inside_area(QMdiSubWindow* child)
{
    QMdiArea* area = child->mdiArea();
    if (!area)
        return;
    const QSize room = area->viewport()->size();
    const QSize size = child->size().boundedTo(room).expandedTo(child->minimumSize());
    const QRect place(QPoint(clamped(child->x(), size.width(), room.width()),
                             clamped(child->y(), size.height(), room.height())),
                      size);
    // With room 500, a child 200 wide at x 450 moves to 300; one that already fits is left
    // untouched.
    if (place != child->geometry())
        child->setGeometry(place);
}

}  // namespace terminal
