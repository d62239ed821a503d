/*
 * Copies the embedded byte array into a std::string of exactly its recorded size, so zero bytes
 * inside it are kept.
 */
#include "BuiltinTranslations.h"

#include <cstddef>

// Generated from translations.xml (cmake/EmbedFile.cmake).
extern const unsigned char kassimoTranslations[];
extern const std::size_t kassimoTranslations_size;

std::string builtinTranslations()
{
    return std::string(reinterpret_cast<const char*>(kassimoTranslations), kassimoTranslations_size);
}
