#include "store/file_read.h"

#include "store/os_error.h"
#include "util/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace diraz::store {

Result<std::optional<std::string>> read_file(const std::filesystem::path& path) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        if (errno == ENOENT)
            return std::optional<std::string>();
        return make_error(os_error_text(errno));
    }

    struct stat info {};
    std::size_t expected = 0;
    if (::fstat(file.get(), &info) == 0 && info.st_size > 0)
        expected = static_cast<std::size_t>(info.st_size);

    // Read straight into the string until end of file; the size from fstat is
    // only a first guess, the file may grow meanwhile or be a special file.
    std::string bytes(std::max<std::size_t>(expected + 1, 4096), '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size())
            bytes.resize(bytes.size() * 2);
        ssize_t count = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return make_error(os_error_text(errno));
        }
        if (count == 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    bytes.resize(filled);
    return std::optional<std::string>(std::move(bytes));
}

} // namespace diraz::store
