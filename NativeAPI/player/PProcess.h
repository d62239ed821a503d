#ifndef PPROCESS_H
#define PPROCESS_H

// Starting shell commands (Linux build).

#include "PError.h"
#include "PString.h"

class PProcess
{
public:
    // Not supported: always code 1.
    static PError startDetached();
    // Runs command through the shell and waits for the shell to end; its
    // output is discarded. Code 0 only when the command ran and exited with
    // status 0.
    static PError execCommand(const PString& command);
};

#endif // PPROCESS_H
