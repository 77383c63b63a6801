#pragma once

#include "clock.h"
#include "writing_model.h"

#include <nlohmann/json.hpp>

#include <string>

// The centre's writing assessor. It reads the text itself (length, sentences,
// paragraphs, vocabulary, linking words, spelling by a dictionary checker and a
// few rules of punctuation and register), scores the four criteria from what it
// measured and writes a complete assessment record, with its feedback in the
// requested language and its quotations and rewrites in the student's English.
// The same text and language always get the same record, so the whole feedback
// road can be tested end to end.
namespace diraz::centre {

using Json = nlohmann::json;

struct AssessmentInput {
    std::string exam = "diraz_academic";
    std::string task = "task2";
    std::string mode = "full";
    std::string prompt;
    std::string text;
    // "uz", "ru" or "en"; any other value gives English feedback.
    std::string feedback_language = "en";
    Millis created_at = 0;
};

// Throws SpellingUnavailable (spelling.h) when the dictionaries are missing.
Json assess_writing(const AssessmentInput& input);

// The measures of a text that the fitted model reads, in the order of
// writing_feature_info(): length, paragraphing, sentences, spelling, grammar,
// vocabulary, relevance to the prompt, linking and repetition.
std::vector<double> writing_features(const AssessmentInput& input);
const std::vector<FeatureInfo>& writing_feature_info();

} // namespace diraz::centre
