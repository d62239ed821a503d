/*
 * Implements an error value whose private part is created only when something is written. Getters
 * on an error without a private return 0 or an empty PString. Either setter creates the private on
 * first use, and later calls reuse it. toString joins the location, the code in brackets and the
 * message.
 */
#include "PError.h"

#include <string>

// A default error (code 0) holds no private until it is written: every call returns one.
PError::PError() = default;

// Delegating leaves d empty, so setError is what creates the private.
PError::PError(int code, const PString &message) : PError() { setError(code, message); }

PError::PError(int code, const PString &message, const PString &file, const PString &function, int line)
    : PError(code, message)
{
    setLocation(file, function, line);
}

// 0 without a private, matching the "[0]" of toString.
int PError::code() const { return d ? d->code : 0; }

PString PError::message() const { return d ? d->message : PString(); }

void PError::setError(int code, const PString &message)
{
    if (!d)
        d.reset(new PErrorPrivate);
    d->code = code;
    d->message = message;
}

void PError::setLocation(const PString &file, const PString &function, int line)
{
    if (!d)
        d.reset(new PErrorPrivate);
    d->file = file;
    d->function = function;
    d->line = line;
}

PString PError::toString() const
{
    // An error that was never written prints only its code, with no message.
    if (!d)
        return PString("[0]");
    PString text;
    if (d->file.size())
        text += d->file + PString(":");
    if (d->function.size())
        text += d->function + PString(":");
    if (d->line > 0)
        text += PString(std::to_string(d->line));
    text += PString("[" + std::to_string(d->code) + "]");
    text += d->message;
    return text;
}

#ifndef _WIN32
PString PError::file() const { return d ? d->file : PString(); }

PString PError::function() const { return d ? d->function : PString(); }

int PError::line() const { return d ? d->line : 0; }
#endif
