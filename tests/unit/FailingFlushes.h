// For the length of a test, the next flushes to disk of files that replace others fail, as on a
// disk that answers so (EIO; on Windows ERROR_WRITE_FAULT).
#ifndef KASSIMO_FAILINGFLUSHES_H
#define KASSIMO_FAILINGFLUSHES_H

#include "seams/TestSeams.h"

class FailingFlushes
{
public:
    explicit FailingFlushes(int count) { testSeams::failingFlushes = count; }
    ~FailingFlushes() { testSeams::failingFlushes = 0; }
    FailingFlushes(const FailingFlushes&) = delete;
    FailingFlushes& operator=(const FailingFlushes&) = delete;

    // How many of them are still to come.
    int left() const { return testSeams::failingFlushes.load(); }
};

#endif // KASSIMO_FAILINGFLUSHES_H
