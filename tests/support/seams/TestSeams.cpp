#include "TestSeams.h"

namespace testSeams {

std::atomic<int> lockError{0};
std::atomic<bool> withoutExitHandler{false};
std::atomic<bool> xlibCallsEnded{false};

} // namespace testSeams
