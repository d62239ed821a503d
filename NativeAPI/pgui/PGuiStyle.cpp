#include "PGuiStyle.h"

#include <algorithm>

namespace {

struct DefaultColor
{
    unsigned char r, g, b;
};

// In the toolkit's colour order: text, window, header, border, button, button
// hover, button active, toggle, toggle hover, toggle cursor, select, select
// active, slider, slider cursor, its hover and active, property, edit, edit
// cursor, combo, chart, chart colour, its highlight, scrollbar, its cursor,
// cursor hover and cursor active, tab header.
const DefaultColor kDefaultColors[PGuiStyle::ColorCount] = {
    {30, 30, 30},    {230, 230, 230}, {230, 230, 230}, {0, 0, 0},       {255, 225, 15},
    {250, 230, 140}, {255, 225, 15},  {150, 150, 150}, {120, 120, 120}, {175, 175, 175},
    {230, 230, 230}, {250, 230, 140}, {190, 190, 190}, {80, 80, 80},    {70, 70, 70},
    {60, 60, 60},    {175, 175, 175}, {230, 230, 230}, {0, 0, 0},       {230, 230, 230},
    {230, 230, 230}, {45, 45, 45},    {255, 0, 0},     {180, 180, 180}, {140, 140, 140},
    {150, 150, 150}, {160, 160, 160}, {180, 180, 180},
};

} // namespace

PGuiStyle::PGuiStyle() : d(new PGuiStylePrivate) {}

PGuiStyle PGuiStyle::defaultStyle()
{
    PGuiStyle style;
    for (unsigned id = 0; id < ColorCount; ++id) {
        const DefaultColor& c = kDefaultColors[id];
        style.setColor(id, packColor(c.r, c.g, c.b));
    }
    return style;
}

unsigned PGuiStyle::packColor(unsigned r, unsigned g, unsigned b, unsigned a)
{
    return (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16 | (a & 0xFF) << 24;
}

void PGuiStyle::setColor(unsigned id, unsigned color)
{
    d->colors.setValue(id, color); // the handle detaches first
}

unsigned PGuiStyle::color(unsigned id, unsigned defaultColor) const
{
    return d->colors.value(id, defaultColor);
}

std::vector<unsigned> PGuiStyle::ids() const
{
    std::vector<unsigned> result = d->colors.keys();
    std::sort(result.begin(), result.end());
    return result;
}

bool PGuiStyle::contains(unsigned id) const
{
    return d->colors.contains(id);
}
