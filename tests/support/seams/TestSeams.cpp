#include "TestSeams.h"

namespace testSeams {

std::atomic<int> lockError{0};
std::atomic<int> byteLockError{0};
std::atomic<bool> withoutExitHandler{false};
std::atomic<AppendFault> appendFault{AppendFault::NoFault};
std::atomic<AppendHookAt> appendHookAt{AppendHookAt::Fault};
std::function<void(const std::string& path)> appendHook;

} // namespace testSeams
