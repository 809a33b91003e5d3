#include "DialogLayout.h"

#include <cmath>
#include <optional>
#include <utility>

namespace {

// An item's extent on one axis, in dialog units, and what it needs there in pixels.
struct AxisItem {
    int start = 0, end = 0;
    int lead = 0, trail = 0;  // a frame's margins
    int fixedLength = 0;      // a control's pixels when not the template's
};

// Dialog units to pixels on one axis, with room added past given points.
class CAxis {
public:
    explicit CAxis(double unit) : m_Unit(unit) {}

    int Position(double units) const
    {
        int pixels = Pixels(units);
        for (const auto& [after, size] : m_Room)
            if (units > after)
                pixels += size;
        return pixels;
    }
    int Length(const AxisItem& item) const
    {
        return item.fixedLength > 0 ? item.fixedLength : Pixels(item.end - item.start);
    }
    // Moves every coordinate past `after` on by `size` pixels; adding room never brings two
    // coordinates closer, so a margin once made stays.
    void AddRoom(double after, int size) { m_Room.emplace_back(after, size); }

private:
    int Pixels(double units) const { return static_cast<int>(std::lround(units * m_Unit)); }

    double m_Unit;
    std::vector<std::pair<double, int>> m_Room;
};

bool Overlap(const AxisItem& a, const AxisItem& b)
{
    return a.start < b.end && b.start < a.end;
}

// Frames drawn one across the other's edge (the template's lines on each other) meet instead.
void MeetOverlappingFrames(std::vector<AxisItem>& axis, const std::vector<AxisItem>& other,
                           const std::vector<LayoutItem>& items)
{
    for (size_t a = 0; a < items.size(); ++a)
        for (size_t b = 0; b < items.size(); ++b)
            if (items[a].bFrame && items[b].bFrame && Overlap(other[a], other[b]) &&
                axis[a].start < axis[b].start && axis[b].start < axis[a].end &&
                axis[a].end < axis[b].end)
                axis[a].end = axis[b].start;
}

// The innermost frame whose rectangle holds the control's top-left corner.
std::optional<size_t> FrameOf(size_t control, const std::vector<AxisItem>& xs,
                              const std::vector<AxisItem>& ys, const std::vector<LayoutItem>& items)
{
    std::optional<size_t> found;
    const auto inside = [&](size_t frame) {
        return xs[frame].start <= xs[control].start && xs[control].start < xs[frame].end &&
               ys[frame].start <= ys[control].start && ys[control].start < ys[frame].end;
    };
    const auto area = [&](size_t frame) {
        return (xs[frame].end - xs[frame].start) * (ys[frame].end - ys[frame].start);
    };
    for (size_t frame = 0; frame < items.size(); ++frame)
        if (items[frame].bFrame && frame != control && inside(frame) &&
            (!found || area(frame) < area(*found)))
            found = frame;
    return found;
}

// Room after each frame's start for its lead margin before its members, and before its end for
// its trail margin after them.
CAxis FitAxis(const std::vector<AxisItem>& axis, const std::vector<std::optional<size_t>>& frames,
              double unit)
{
    CAxis pixels(unit);
    for (size_t item = 0; item < axis.size(); ++item) {
        if (!frames[item])
            continue;
        const AxisItem& frame = axis[*frames[item]];
        const AxisItem& member = axis[item];
        const int leadShort =
            pixels.Position(frame.start) + frame.lead - pixels.Position(member.start);
        if (leadShort > 0)
            pixels.AddRoom(frame.start + 0.5, leadShort);
        const int trailShort = pixels.Position(member.start) + pixels.Length(member) + frame.trail -
                               pixels.Position(frame.end);
        if (trailShort > 0)
            pixels.AddRoom(frame.end - 0.5, trailShort);
    }
    return pixels;
}

}  // namespace

DialogLayout LayOutDialog(const std::vector<LayoutItem>& items, int width, int height, double unitX,
                          double unitY)
{
    std::vector<AxisItem> xs, ys;
    for (const LayoutItem& item : items) {
        const DialogRect& units = item.units;
        xs.push_back({units.x, units.x + units.width, item.marginLeft, item.marginRight, 0});
        ys.push_back(
            {units.y, units.y + units.height, item.marginTop, item.marginBottom, item.fixedHeight});
    }
    MeetOverlappingFrames(ys, xs, items);
    MeetOverlappingFrames(xs, ys, items);
    std::vector<std::optional<size_t>> frames;
    for (size_t item = 0; item < items.size(); ++item)
        frames.push_back(items[item].bFrame ? std::nullopt : FrameOf(item, xs, ys, items));
    const CAxis x = FitAxis(xs, frames, unitX);
    const CAxis y = FitAxis(ys, frames, unitY);

    DialogLayout layout;
    for (size_t item = 0; item < items.size(); ++item) {
        DialogRect& rect = layout.rects.emplace_back();
        rect.x = x.Position(xs[item].start);
        rect.y = y.Position(ys[item].start);
        rect.width = items[item].bFrame ? x.Position(xs[item].end) - rect.x : x.Length(xs[item]);
        rect.height = items[item].bFrame ? y.Position(ys[item].end) - rect.y : y.Length(ys[item]);
    }
    layout.width = x.Position(width);
    layout.height = y.Position(height);
    return layout;
}
