#ifndef PERROR_H
#define PERROR_H

// Error record: code, message and where it was raised. Thrown by value and
// caught by reference, or returned by value (code 0 means no error).

#include "PSharedDataPtr.h"
#include "PString.h"

class PErrorPrivate
{
public:
    int code = 0;
    PString message;
    PString file;     // the raising module's source path
    PString function; // the raising function's name
    int line = 0;
};

class PErrorPrivateCopyer : public PDataCopyer<PErrorPrivate>
{
};

class PError
{
public:
    PError();
    PError(int code, const PString &message);
    PError(int code, const PString &message, const PString &file, const PString &function, int line);
    PError(const PError &other) = default;
    // A moved-from error has no private and reads as a default one.
    PError(PError &&other) noexcept = default;
    ~PError() = default;

    PError &operator=(const PError &other) = default;
    PError &operator=(PError &&other) noexcept = default;

    int code() const;
    PString message() const;
#ifndef _WIN32
    PString file() const;
    PString function() const;
    int line() const;
#endif

    void setError(int code, const PString &message);
    void setLocation(const PString &file, const PString &function, int line);

    // "file:function:line[code]message"; an empty file or function and a
    // line of 0 are left out with their separator.
    PString toString() const;

private:
    PSharedDataPtr<PErrorPrivate, PErrorPrivateCopyer> d;
};

#endif // PERROR_H
