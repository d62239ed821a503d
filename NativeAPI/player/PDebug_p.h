#ifndef PDEBUG_P_H
#define PDEBUG_P_H

#include "PDebug.h"

#include <sstream>

struct PDebugPrivate
{
    uint16_t level;
    std::stringstream text;
    PDebugSink sink;
};

#endif // PDEBUG_P_H
