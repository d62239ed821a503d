/*
 * Linux-only PString members: search from the end, suffix tests, repeated removal, ASCII
 * upper-casing, trimming, iterators and checked indexing. Read-only members work on the shared
 * units through units(). Members that change the text or hand out writable access go through
 * writableUnits(). The trimming variants build on trim() through trimmed().
 */
#include "PString.h"

#include <cctype>
#include <stdexcept>

int PString::lastIndexOf(const PString &s) const
{
    const std::u16string &text = units();
    if (s.size() > text.size())
        return -1;
    // The empty pattern counts as found just past the end, so "abc" gives 3.
    if (s.isEmpty())
        return static_cast<int>(text.size());
    const std::size_t at = text.rfind(s.units());
    return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

bool PString::endsWith(const PString &s) const
{
    const std::u16string &text = units();
    const std::u16string &tail = s.units();
    // Equal lengths give false: "ab".endsWith("ab") is false, while "ab".endsWith("b") is true.
    return !text.empty() && !tail.empty() && tail.size() < text.size()
        && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

PString &PString::remove(const PString &s, std::size_t from, int maxCount)
{
    // This is a copy, not a reference, so s may be this very string; otherwise the erase below
    // would change the pattern being searched for.
    const std::u16string pattern = s.units();
    if (pattern.empty())
        return *this;
    int removed = 0;
    std::size_t at = units().find(pattern, from);
    while (at != std::u16string::npos && (maxCount < 0 || removed < maxCount)) {
        writableUnits().erase(at, pattern.size());
        ++removed;
        // The search starts again at the point of removal. "abab" minus "ab" gives "" with no
        // limit and "ab" with maxCount 1.
        at = units().find(pattern, at);
    }
    return *this;
}

PString PString::upper() const { return mapRange(u'a', u'z', u'A'); }

PString PString::upperFirst() const
{
    std::u16string out = units();
    // As toupper in the "C" locale, whatever the process's locale.
    if (!out.empty() && out[0] >= u'a' && out[0] <= u'z')
        out[0] = static_cast<char16_t>(out[0] - u'a' + u'A');
    return PString(std::move(out));
}

PString PString::trimmed() const
{
    return PString(*this).trim();
}

// The trimmed text starts with a unit that is not white space, so its first
// occurrence in the original is where the leading white space ends.
PString PString::trimmedLeft() const
{
    const std::u16string core = trimmed().units();
    if (core.empty())
        return PString();
    return PString(units().substr(units().find(core)));
}

PString PString::trimmedRight() const
{
    const std::u16string core = trimmed().units();
    if (core.empty())
        return PString();
    // The copy ends just past the first occurrence of the core. For "  ab ", the core "ab" is
    // found at 2, so the first 4 units, "  ab", are kept.
    return PString(units().substr(0, units().find(core) + core.size()));
}

const char16_t *PString::begin() const { return units().data(); }
const char16_t *PString::end() const { return units().data() + units().size(); }
std::reverse_iterator<const char16_t *> PString::rbegin() const { return std::reverse_iterator<const char16_t *>(end()); }
std::reverse_iterator<const char16_t *> PString::rend() const { return std::reverse_iterator<const char16_t *>(begin()); }

// On an empty text, [0] refers to the terminating unit, so begin() equals end() instead of
// failing.
char16_t *PString::begin() { return &writableUnits()[0]; }
char16_t *PString::end() { return begin() + size(); }
std::reverse_iterator<char16_t *> PString::rbegin() { return std::reverse_iterator<char16_t *>(end()); }
std::reverse_iterator<char16_t *> PString::rend() { return std::reverse_iterator<char16_t *>(begin()); }

char16_t PString::at(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= size())
        throw std::out_of_range("basic_string::at");
    return units()[static_cast<std::size_t>(index)];
}

char16_t &PString::at(int index)
{
    // The range is checked before writableUnits() is reached, so a bad index throws without asking
    // for writable units.
    if (index < 0 || static_cast<std::size_t>(index) >= size())
        throw std::out_of_range("basic_string::at");
    return writableUnits()[static_cast<std::size_t>(index)];
}
