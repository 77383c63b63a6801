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

// The prompt sent for a task with a chart: the task, a blank line and the
// chart's data described for the assessor, which reads its figures from it.
// The application sends the same; a task without chart data keeps its prompt.
std::string prompt_with_chart(const std::string& prompt, const std::string& chart_data);

// Loads what the assessor reads once per process (the spelling dictionaries,
// the word lists and WordNet, the parser's dictionary and the fitted model),
// about a second's work. The server calls it on a thread of its own at start,
// so that the first student's assessment does not pay for it; an assessment
// that comes sooner waits for the loading under way rather than repeating it.
void prepare_writing_assessor();

// The measures of a text that the fitted model reads, in the order of
// writing_feature_info(): length, paragraphing, sentences, spelling, grammar,
// vocabulary, relevance to the prompt, linking and repetition.
std::vector<double> writing_features(const AssessmentInput& input);
const std::vector<FeatureInfo>& writing_feature_info();

} // namespace diraz::centre
