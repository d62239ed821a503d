#ifndef PSEMANTICENTRY_H
#define PSEMANTICENTRY_H

// Method signatures such as "BOOL(WSTR,REF)": the keyword table, the entries
// of a return value or parameter, and the checks a call's values go through.

#include "PError.h"
#include "PSharedDataPtr.h"
#include "PString.h"
#include "PVariant.h"
#include "PlatformTypes.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

// Runs work(PError& kept) so that a raised PError is kept and any other
// exception becomes code 2 with an empty message at the given place. With an
// error record the kept error is copied into it and the answer is whether its
// code is 0; without one a kept failure is raised again.
template <class Work>
bool pGuarded(PError* error, const char* module, const char* function, int line, Work work)
{
    PError kept;
    try {
        work(kept);
    } catch (const PError& e) {
        kept = e;
    } catch (...) {
        kept = PError(2, PString(), PString(module), PString(function), line);
    }
    if (error) {
        *error = kept;
        return kept.code() == 0;
    }
    if (kept.code() != 0)
        throw kept;
    return true;
}

// Keyword -> _tVariant type code ("BOOL" -> 11, ...), built once.
const std::unordered_map<std::string, int>& semanticTypeTable();
// 0 for the empty keyword, the table's code (case matters), -1 otherwise.
int semanticTypeCode(const std::string& keyword);

// Extra test of a value: reports a failure by setting the error or raising one.
typedef std::function<void(const tVariant* value, PError* error)> PExtraCheck;

class PSemanticEntryPrivate
{
public:
    int type = 0;
    bool strict = false;
    PVariant defaultValue;
    size_t minLength = 0;
    size_t maxLength = 0;
    PExtraCheck extraCheck;
};

class PSemanticEntryPrivateCopyer : public PDataCopyer<PSemanticEntryPrivate>
{
};

// The type of one return value or parameter, with its optional checks.
class PSemanticEntry
{
public:
    PSemanticEntry();
    PSemanticEntry(int type, bool strict, const PVariant& defaultValue = PVariant());
    PSemanticEntry(int type, PExtraCheck extraCheck, bool strict, const PVariant& defaultValue);
    PSemanticEntry(int type, size_t minLength, size_t maxLength, bool strict, const PVariant& defaultValue);
    PSemanticEntry(const PSemanticEntry& other) = default;
    PSemanticEntry(PSemanticEntry&& other);
    PSemanticEntry& operator=(const PSemanticEntry& other) = default;
    PSemanticEntry& operator=(PSemanticEntry&& other);

    int type() const;
    bool isStrict() const;
    PVariant defaultValue() const;
    size_t minLength() const;
    size_t maxLength() const;
    // True when the type code is above 0.
    bool isValid() const;

    // A null value fails (102); a strict entry also tests type and length.
    bool check(const tVariant* value, PError* error = nullptr) const;

private:
    PSharedDataPtr<PSemanticEntryPrivate, PSemanticEntryPrivateCopyer> d;
};

class PMethodSemanticPrivate
{
public:
    std::vector<PSemanticEntry> params;
    PSemanticEntry returnEntry;
};

class PMethodSemanticPrivateCopyer : public PDataCopyer<PMethodSemanticPrivate>
{
};

// A parsed signature: one return entry and the parameter entries in order.
class PMethodSemantic
{
public:
    PMethodSemantic();
    PMethodSemantic(const std::vector<PSemanticEntry>& params, const PSemanticEntry& returnEntry);
    PMethodSemantic(const PMethodSemantic& other) = default;
    PMethodSemantic(PMethodSemantic&& other);
    PMethodSemantic& operator=(const PMethodSemantic& other) = default;
    PMethodSemantic& operator=(PMethodSemantic&& other);

    // Parses "RET(P1,P2,...)". A malformed signature raises a PError
    // (code 100 "bad semantic"; code 2 for the empty signature).
    static PMethodSemantic fromString(const std::string& signature);

    size_t paramCount() const;
    bool hasRetVal() const;
    PSemanticEntry returnEntry() const;
    PSemanticEntry param(size_t index) const;
    // The parameter's default; the empty variant past the end.
    PVariant defaultValue(size_t index) const;

    // Every parameter in turn; the first failure is wrapped with its index.
    bool check(const tVariant* params, PError* error = nullptr) const;
    bool check(size_t index, const tVariant* value, PError* error = nullptr) const;

private:
    PSharedDataPtr<PMethodSemanticPrivate, PMethodSemanticPrivateCopyer> d;
};

#endif // PSEMANTICENTRY_H
