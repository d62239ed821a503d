/*
 * Checks each code-to-name function against its expected English and Russian text, for a chosen
 * set of codes that includes values outside each table's range. A table of cases pairs a function
 * with a code and both expected strings. Every case is evaluated twice, once under each interface
 * language, with the language set by a scoped InterfaceLanguage object.
 */
#include "DeviceTestSupport.h"
#include "PerformerNames.h"

#include <gtest/gtest.h>

namespace {

struct NameCase
{
    // The function under test, which maps a code to its name in the current interface language.
    PString (*table)(int);
    // Used only to label a failing case.
    const char* tableName;
    int code;
    const char* english;
    const char* russian;
};

// Out-of-range codes show each function's fallback: operationType 99 reads like 0 and 1, payType 0
// and 6 and taxationSystem -1 and 6 give empty text, and calculationMethod 0 and 8 and
// calculationSubject 0 and 27 give "<!>". calculationMethod 7 reads like 6.
const NameCase nameCases[] = {
    {operationTypeName, "operationType", 0, "INCOME", "ПРИХОД"},
    {operationTypeName, "operationType", 1, "INCOME", "ПРИХОД"},
    {operationTypeName, "operationType", 2, "IN RETURN", "ВОЗВРАТ ПРИХОДА"},
    {operationTypeName, "operationType", 3, "OUTCOME", "РАСХОД"},
    {operationTypeName, "operationType", 4, "OUTCOME RETURN", "ВОЗВРАТ РАСХОДА"},
    {operationTypeName, "operationType", 99, "INCOME", "ПРИХОД"},
    {payTypeName, "payType", 0, "", ""},
    {payTypeName, "payType", 1, "CASH", "НАЛИЧНЫМИ"},
    {payTypeName, "payType", 2, "NOCASH", "БЕЗНАЛИЧНЫМИ"},
    {payTypeName, "payType", 5, "OTHER FORM", "ИНАЯ ФОРМА"},
    {payTypeName, "payType", 6, "", ""},
    {taxationSystemName, "taxationSystem", -1, "", ""},
    {taxationSystemName, "taxationSystem", 0, "GENERAL", "ОБЩАЯ"},
    {taxationSystemName, "taxationSystem", 2, " CTRL. INCOME MINUS OUTCOME", "УПР.ДОХОД МИНУС РАСХОД"},
    {taxationSystemName, "taxationSystem", 5, "PATENT SYSTEM", "ПАТЕНТНАЯ СИСТЕМА НАЛОГ."},
    {taxationSystemName, "taxationSystem", 6, "", ""},
    {calculationMethodName, "calculationMethod", 0, "<!>", "<!>"},
    {calculationMethodName, "calculationMethod", 1, "PREPAY 100%", "ПРЕДОПЛАТА 100%"},
    {calculationMethodName, "calculationMethod", 6, "IN CREDIT", "ПЕРЕДАЧА В КРЕДИТ"},
    {calculationMethodName, "calculationMethod", 7, "IN CREDIT", "ПЕРЕДАЧА В КРЕДИТ"},
    {calculationMethodName, "calculationMethod", 8, "<!>", "<!>"},
    {calculationSubjectName, "calculationSubject", 0, "<!>", "<!>"},
    {calculationSubjectName, "calculationSubject", 1, "Product", "ТОВАР"},
    {calculationSubjectName, "calculationSubject", 19, "Zalog", "ЗАЛОГ"},
    {calculationSubjectName, "calculationSubject", 24, "INSUARANCE MED", "ОБЯЗ.МЕДИ.СТРАХОВАНИЕ"},
    {calculationSubjectName, "calculationSubject", 26, "CASINO PAY", "ПЛАТЕЖ КАЗИНО"},
    {calculationSubjectName, "calculationSubject", 27, "<!>", "<!>"},
};

} // namespace

TEST(PerformerNames, NamesInBothLanguages)
{
    for (const NameCase& c : nameCases) {
        {
            // Each language object lives only in its block, so the same code is checked under
            // English first and then under Russian.
            InterfaceLanguage english(1);
            EXPECT_EQ(c.table(c.code).toStdString(), c.english) << c.tableName << " " << c.code;
        }
        {
            InterfaceLanguage russian(2);
            EXPECT_EQ(c.table(c.code).toStdString(), c.russian) << c.tableName << " " << c.code;
        }
    }
}
