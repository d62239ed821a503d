#ifndef PDEBUG_P_H
#define PDEBUG_P_H

#include "PDebug.h"

#include <locale>
#include <sstream>
#include <string>

struct PDebugPrivate
{
    uint16_t level;
    // Texts are appended as they are; only numbers and booleans go through a stream,
    // so that a plain message costs no stream.
    std::string text;
    PDebugSink sink;

    template <class T>
    void appendStreamed(const T& value)
    {
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out << value;
        text += out.str();
    }
};

#endif // PDEBUG_P_H
