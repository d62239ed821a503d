#ifndef PGUISTYLE_H
#define PGUISTYLE_H

#include "KeyValue.h"
#include "PSharedDataPtr.h"

#include <vector>

// Colour table of a frame: toolkit colour identifier (0 to 27) to a packed
// colour, red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
class PGuiStylePrivate
{
public:
    KeyValue<unsigned, unsigned> colors;
};

class PGuiStyle
{
public:
    enum { ColorCount = 28 };

    PGuiStyle();

    static PGuiStyle defaultStyle();
    static unsigned packColor(unsigned r, unsigned g, unsigned b, unsigned a = 255);

    void setColor(unsigned id, unsigned color);
    unsigned color(unsigned id, unsigned defaultColor = 0) const;
    std::vector<unsigned> ids() const; // ascending
    bool contains(unsigned id) const;

private:
    PSharedDataPtr<PGuiStylePrivate, PDataCopyer<PGuiStylePrivate>> d;
};

#endif // PGUISTYLE_H
