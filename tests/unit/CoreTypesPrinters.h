/*
 * Gives googletest printers for PString, PVariant and PError, which googletest finds by argument
 * type when an assertion message prints such a value.
 */
#ifndef CORETYPESPRINTERS_H
#define CORETYPESPRINTERS_H

// Readable test failure messages for the core value types.

#include "PError.h"
#include "PString.h"
#include "PVariant.h"

#include <ostream>

inline void PrintTo(const PString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

inline void PrintTo(const PVariant &v, std::ostream *os)
{
    *os << "PVariant(kind 0x" << std::hex << v.kind() << std::dec << ", \"" << v.toStdString() << "\")";
}

inline void PrintTo(const PError &e, std::ostream *os) { *os << e.toString().toStdString(); }

#endif // CORETYPESPRINTERS_H
