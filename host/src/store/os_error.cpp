#include "store/os_error.h"

#include <system_error>

namespace diraz::store {

std::string os_error_text(int error_number) {
    // The generic category gives the C library's message for the number and,
    // unlike strerror, is safe to call from several threads at once.
    return std::generic_category().message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

} // namespace diraz::store
