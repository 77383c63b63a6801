#pragma once

#include "store.h"

#include <string>
#include <vector>

namespace diraz::centre {

class Centre;

// The teacher's command line: "diraz-reference-centre admin …". Returns the exit status.
int run_admin(const std::vector<std::string>& arguments, const char* default_data_file,
              const char* environment_database);

// A room's results as CSV: one row per attempt, with the bands of submitted attempts.
// For a terminal, every control, line-breaking and direction-changing character of a
// field is shown as an escape and rows end in "\n": a name recorded before names were
// checked can neither rewrite the terminal nor start a row of its own.
Result<std::string> export_csv(Store& store, const Centre& centre, const std::string& room_code,
                               bool for_terminal = false);

} // namespace diraz::centre
