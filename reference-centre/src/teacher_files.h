#pragma once

#include <optional>
#include <string_view>

namespace diraz::centre {

// A file of the teacher's page ("index.html", "teacher.js", …), compiled into
// the server from reference-centre/teacher; none for other names.
std::optional<std::string_view> teacher_file(std::string_view name);

} // namespace diraz::centre
