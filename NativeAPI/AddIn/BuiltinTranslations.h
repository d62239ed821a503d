#ifndef BUILTINTRANSLATIONS_H
#define BUILTINTRANSLATIONS_H

#include <string>

// The built-in message table: a UTF-8 XML document with the English ("us") and
// Russian ("ru") text of every message identifier, in the format that
// PTranslation::load reads. Its source is translations.xml beside this file,
// compiled into the library at build time.
std::string builtinTranslations();

#endif // BUILTINTRANSLATIONS_H
