#pragma once

#include "clock.h"

#include <nlohmann/json.hpp>

#include <string>

// The centre's writing assessor. It reads the text itself (length, sentences,
// vocabulary, linking words and a list of common slips) and builds a complete
// assessment record from what it finds. The same text always gets the same
// record, so the whole feedback road can be tested end to end.
namespace diraz::centre {

using Json = nlohmann::json;

struct AssessmentInput {
    std::string exam = "diraz_academic";
    std::string task = "task2";
    std::string mode = "full";
    std::string prompt;
    std::string text;
    Millis created_at = 0;
};

Json assess_writing(const AssessmentInput& input);

} // namespace diraz::centre
