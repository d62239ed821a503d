#ifndef PERFORMERNAMES_H
#define PERFORMERNAMES_H

#include "PString.h"

// A device text: the message table's text of the identifier, or the default of
// the current interface language when the table lacks it.
PString deviceText(const char* id, const char* english, const char* russian);

// Names printed on the receipt tape for the numeric codes of a receipt package.
PString operationTypeName(int code);      // "OperationType" of the receipt
PString payTypeName(int code);            // payment kinds 1..5
PString taxationSystemName(int code);     // "TaxationSystem"
PString calculationMethodName(int code);  // "PaymentMethod" of a position
PString calculationSubjectName(int code); // "CalculationSubject" of a position

#endif // PERFORMERNAMES_H
