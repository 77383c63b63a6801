#pragma once

#include "centre.h"
#include "options.h"
#include "teacher.h"

#include <functional>
#include <string>

namespace diraz::centre {

// Serves the centre (the API, media and the teacher's page under /teacher/) on
// 127.0.0.1 until stop is asked for through the installed stopper. Calls on_listening with the bound port
// once requests are accepted. Returns false when the port could not be bound.
bool serve(Centre& centre, TeacherDesk& teacher, const Options& options,
           const std::function<void(int port)>& on_listening,
           const std::function<void(std::function<void()> stop)>& install_stopper);

} // namespace diraz::centre
