#pragma once

#include <string>

namespace diraz::store {

// The text of an operating-system error as the UI layer receives it, for
// example "No space left on device (os error 28)". Every failure of the store
// that comes from the system is reported in this one form.
std::string os_error_text(int error_number);

} // namespace diraz::store
