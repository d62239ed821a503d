/*
 * Parses method signatures such as "RET(P1,P2)" into a strict return entry and non-strict
 * parameter entries, and checks a call's values against those entries. Both classes keep their
 * data behind the shared pointer d, and a move leaves the source holding fresh default data. Each
 * check runs inside pGuarded, so a failure is either copied into the caller's PError or thrown. A
 * strict entry tests the type code, then the string length, then its extra check.
 */
#include "PSemanticEntry.h"

#include "PLibraryUse.h"

namespace {

const char* const kEntryModule = "NativeAPI/player/PSemanticEntry";
const char* const kMethodModule = "NativeAPI/player/PMethod";

PError entryError(int code, int line)
{
    // Entry errors carry an empty message, this module, the function name "check" and the place
    // number given.
    return PError(code, PString(), PString(kEntryModule), PString("check"), line);
}

PError badSemantic(int code, int line)
{
    return PError(code, PString("bad semantic"), PString(kMethodModule), PString("fromString"), line);
}

// Type groups within which a strict entry accepts another code.
int typeGroup(int type)
{
    // Two different codes match in a strict check only when they share a nonzero group. For
    // example, an INT4 (3) entry accepts an INT8 (17) value, since both are in group 1, while a
    // code in group 0 matches only itself.
    switch (type) {
    case 2: case 3: case 10: case 15: case 16: case 17: case 18: case 19: case 20: case 21:
        return 1;
    case 11: case 13: case 14:
        return 2;
    case 4: case 5:
        return 3;
    case 8: case 23:
        return 4;
    default:
        return 0;
    }
}

bool hasNoLengthRule(int type)
{
    return (type >= 2 && type <= 7) || (type >= 9 && type <= 21) || type == 24 || type == 4095
        || type == 4096 || type == 8192 || type == 16384 || type == 32768 || type == 65535;
}

void checkLength(size_t length, size_t minLength, size_t maxLength, int lineBelow, int lineAbove)
{
    // A minimum of 0 sets no lower bound, and the maximum counts only when it exceeds the minimum.
    // With bounds 2 and 10, lengths 1 and 11 both fail with code 104.
    if (minLength > 0 && length < minLength)
        throw entryError(104, lineBelow);
    if (maxLength > minLength && length > maxLength)
        throw entryError(104, lineAbove);
}

} // namespace

const std::unordered_map<std::string, int>& semanticTypeTable()
{
    // Keywords are case-sensitive, so "int" is unknown. Aliases share codes: INT and INT4 are both
    // 3, UINT and UINT4 are both 16, and FLOAT and REAL are both 4.
    static const PLibraryGlobal<const std::unordered_map<std::string, int>> table(std::unordered_map<std::string, int>{
        {"VOID", 0},   {"BOOL", 11},  {"INT2", 2},  {"INT4", 3},   {"INT", 3},
        {"INT8", 17},  {"UINT2", 15}, {"UINT4", 16}, {"UINT", 16}, {"UINT8", 18},
        {"FLOAT", 4},  {"REAL", 4},   {"DOUBLE", 5}, {"STR", 8},   {"WSTR", 22},
        {"BLOB", 23},  {"RESULT", 21}, {"VARIANT", 12}, {"REF", 1},
    });
    return *table;
}

int semanticTypeCode(const std::string& keyword)
{
    // An empty keyword reads as VOID, so "(INT)" gives a return entry of type 0, and hasRetVal()
    // is then false.
    if (keyword.empty())
        return 0;
    const auto& table = semanticTypeTable();
    const auto it = table.find(keyword);
    return it == table.end() ? -1 : it->second;
}

// PSemanticEntry

PSemanticEntry::PSemanticEntry() : d(new PSemanticEntryPrivate) {}

PSemanticEntry::PSemanticEntry(int type, bool strict, const PVariant& defaultValue)
    : PSemanticEntry(type, 0, 0, strict, defaultValue)
{
}

PSemanticEntry::PSemanticEntry(int type, PExtraCheck extraCheck, bool strict, const PVariant& defaultValue)
    : PSemanticEntry(type, 0, 0, strict, defaultValue)
{
    d->extraCheck = std::move(extraCheck);
}

PSemanticEntry::PSemanticEntry(int type, size_t minLength, size_t maxLength, bool strict,
                               const PVariant& defaultValue)
    : d(new PSemanticEntryPrivate)
{
    d->type = type;
    d->strict = strict;
    d->defaultValue = defaultValue;
    d->minLength = minLength;
    d->maxLength = maxLength;
}

PSemanticEntry::PSemanticEntry(PSemanticEntry&& other) : d(std::move(other.d))
{
    // The source gets new default data rather than a null pointer, so its accessors still work
    // afterwards and report type 0.
    other.d.reset(new PSemanticEntryPrivate);
}

PSemanticEntry& PSemanticEntry::operator=(PSemanticEntry&& other)
{
    if (this != &other) {
        d = std::move(other.d);
        other.d.reset(new PSemanticEntryPrivate);
    }
    return *this;
}

int PSemanticEntry::type() const { return d->type; }
bool PSemanticEntry::isStrict() const { return d->strict; }
PVariant PSemanticEntry::defaultValue() const { return d->defaultValue; }
size_t PSemanticEntry::minLength() const { return d->minLength; }
size_t PSemanticEntry::maxLength() const { return d->maxLength; }
// VOID (0) and unknown codes (-1) are not valid; REF (1) is valid.
bool PSemanticEntry::isValid() const { return d->type > 0; }

bool PSemanticEntry::check(const tVariant* value, PError* error) const
{
    return pGuarded(error, kEntryModule, "check", 238, [&](PError& kept) {
        if (!value)
            throw entryError(102, 166);
        // A non-strict entry only rejects a null value.
        if (!d->strict)
            return;
        const int v = value->vt;
        const int e = d->type;
        // An entry of 3 accepts a value of 16, since both are in group 1. A BOOL (11) entry given
        // a value of 3 fails with 103, because the groups are 2 and 1.
        if (v != e && (typeGroup(v) == 0 || typeGroup(v) != typeGroup(e)))
            throw entryError(103, 175);
        // Lengths are read according to the value's own type code. Any code that is neither a
        // string nor listed in hasNoLengthRule fails with 102.
        if (v == VTYPE_PSTR || v == VTYPE_BLOB)
            checkLength(value->strLen, d->minLength, d->maxLength, 209, 211);
        else if (v == VTYPE_PWSTR)
            checkLength(value->wstrLen, d->minLength, d->maxLength, 216, 218);
        else if (!hasNoLengthRule(v))
            throw entryError(102, 221);
        // The extra check receives pGuarded's kept error, so an error it sets without throwing
        // still becomes the result.
        if (d->extraCheck)
            d->extraCheck(value, &kept);
    });
}

// PMethodSemantic

PMethodSemantic::PMethodSemantic() : d(new PMethodSemanticPrivate) {}

PMethodSemantic::PMethodSemantic(const std::vector<PSemanticEntry>& params, const PSemanticEntry& returnEntry)
    : d(new PMethodSemanticPrivate)
{
    d->params = params;
    d->returnEntry = returnEntry;
}

PMethodSemantic::PMethodSemantic(PMethodSemantic&& other) : d(std::move(other.d))
{
    other.d.reset(new PMethodSemanticPrivate);
}

PMethodSemantic& PMethodSemantic::operator=(PMethodSemantic&& other)
{
    if (this != &other) {
        d = std::move(other.d);
        other.d.reset(new PMethodSemanticPrivate);
    }
    return *this;
}

PMethodSemantic PMethodSemantic::fromString(const std::string& signature)
{
    PMethodSemantic result;
    PError failure;
    try {
        if (signature.empty())
            throw badSemantic(2, 248);
        // Only the first '(' and the first ')' are used. For "BOOL(WSTR,REF)" the return code is
        // 11 and the parameter codes are 22 and 1.
        const size_t open = signature.find('(');
        if (open == std::string::npos)
            throw badSemantic(100, 257);
        const size_t close = signature.find(')');
        if (close == std::string::npos || close < open)
            throw badSemantic(100, 264);
        const int returnType = semanticTypeCode(trimmed(signature.substr(0, open)));
        if (returnType < 0)
            throw badSemantic(100, 272);
        std::vector<PSemanticEntry> params;
        for (const std::string& piece : splitString(signature.substr(open + 1, close - open - 1), ',')) {
            const int type = semanticTypeCode(trimmed(piece));
            if (type < 0)
                throw badSemantic(100, 281);
            // Parameters are non-strict with an empty default, so checking them only rejects null
            // values.
            params.emplace_back(type, false, PVariant());
        }
        result = PMethodSemantic(params, PSemanticEntry(returnType, true, PVariant()));
    } catch (const PError& e) {
        // Failures are caught here and raised again below, with any non-PError exception turned
        // into code 2.
        failure = e;
    } catch (...) {
        failure = PError(2, PString(), PString(kMethodModule), PString("fromString"), 293);
    }
    // A signature that does not parse is an error, never a method without parameters.
    if (failure.code() != 0)
        throw failure;
    return result;
}

size_t PMethodSemantic::paramCount() const { return d->params.size(); }
bool PMethodSemantic::hasRetVal() const { return d->returnEntry.type() > 0; }
PSemanticEntry PMethodSemantic::returnEntry() const { return d->returnEntry; }

PSemanticEntry PMethodSemantic::param(size_t index) const
{
    // An index past the end gives a default entry of type 0 rather than an error.
    return index < d->params.size() ? d->params[index] : PSemanticEntry();
}

PVariant PMethodSemantic::defaultValue(size_t index) const
{
    return index < d->params.size() ? d->params[index].defaultValue() : PVariant();
}

bool PMethodSemantic::check(size_t index, const tVariant* value, PError* error) const
{
    return pGuarded(error, kMethodModule, "check", 162, [&](PError&) {
        if (index >= d->params.size())
            throw PError(111, PString(), PString(kMethodModule), PString("check"), 143);
        // This call has no error record, so the entry's PError propagates into this pGuarded. An
        // out-of-range index fails with 111.
        d->params[index].check(value);
    });
}

bool PMethodSemantic::check(const tVariant* params, PError* error) const
{
    return pGuarded(error, kMethodModule, "check", 196, [&](PError&) {
        for (size_t i = 0; i < d->params.size(); ++i) {
            PError failure;
            // The params pointer is read as an array of paramCount values, and a null array makes
            // the first parameter fail with 102. If the second parameter fails, the message
            // becomes "Parameter failed with error: [index = 1] " followed by the inner message,
            // and the inner code is kept.
            if (!check(i, params ? params + i : nullptr, &failure)) {
                const PString message = PString("Parameter failed with error: [index = ")
                    + PString(std::to_string(i)) + PString("] ") + failure.message();
                throw PError(failure.code(), message, PString(kMethodModule), PString("check"), 187);
            }
        }
    });
}
