#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The writing assessor's bands, fitted to people's bands: a ridge regression
// per task over the measures of a text (writing_features in assessor.h), and
// a second one over its wording (the words and word pairs it uses, weighed by
// how few essays use them) fitted to what the measures leave unexplained,
// kept in reference-centre/data/writing-model.json and compiled into the
// server. tools/bench/writing-agreement.sh refits it from scored essays; the fitting
// here is deterministic, so the same essays always give the same figures.
namespace diraz::centre {

// Which criterion a measure speaks for: the overall band is the sum of every
// measure's part, and each criterion's band leans on its own measures' parts.
enum class CriterionGroup { Task, Coherence, Lexis, Grammar };

struct FeatureInfo {
    const char* name;
    CriterionGroup group;
    // The direction a band may move with the measure: +1 up, -1 down, 2 either,
    // 0 not at all (a measure kept for the feedback only). A weight fitted the
    // other way is a quirk of the scored essays, not a rule of good writing,
    // and is left out.
    int sign = 2;
};

// How often a text uses each word and each pair of neighbouring words, in
// lower case; figures and single letters are left out.
using TermCounts = std::map<std::string, int, std::less<>>;
TermCounts wording_terms(std::string_view text);

// A word or word pair the wording model knows: its weight by rarity among the
// fitting essays and its part in the band.
struct Term {
    double rarity = 0;
    double weight = 0;
};

struct TaskModel {
    std::vector<double> mean;    // of each measure in the fitting essays
    std::vector<double> scale;   // their standard deviations
    std::vector<double> weights; // per standardised measure
    double intercept = 0;
    double stretch = 1; // widens the bands' spread towards people's
    std::map<std::string, Term, std::less<>> wording;
};

// The half band of a raw score from 1 to 9, and the overall band of four
// criteria's raw scores as the assessor reports them.
double half_band(double score);
double overall_band(const std::array<double, 4>& criteria);

struct WritingModel {
    std::vector<std::string> features;
    TaskModel task1;
    TaskModel task2;
};

// The four criteria's raw scores and the overall raw score (their mean),
// before rounding to half bands.
struct ModelScores {
    std::array<double, 4> criteria{};
    double overall = 0;
};

// The model compiled into the server. Throws std::logic_error when its
// figures do not match the measures this build computes.
const WritingModel& writing_model();

WritingModel model_from_json(const nlohmann::json& figures);
nlohmann::json model_to_json(const WritingModel& model);

// The wording's part counts for Lexical resource.
ModelScores predict(const TaskModel& model, const std::vector<FeatureInfo>& info,
                    const std::vector<double>& x, const TermCounts& terms);

// One scored essay for fitting: its measures, its people's band and the
// prompt it answers (essays on one prompt are kept in one fold).
struct ScoredFeatures {
    std::vector<double> x;
    TermCounts terms;
    double band = 0;
    std::string group;
};

struct FitOptions {
    double ridge = 8.0;                     // the penalty on the standardised weights
    double spread = 0.80;                   // the share of people's spread the bands aim at
    double wording_ridge = 1.0;             // the penalty on the wording's weights
    size_t wording_size = 2000;             // the most words and pairs it keeps, the most used first
    int wording_min_essays = 5;             // the fewest fitting essays a kept term is used in
    double wording_min_prompt_share = 0.05; // the least share of the prompts whose essays use it
};

TaskModel fit_task(const std::vector<ScoredFeatures>& essays, const std::vector<FeatureInfo>& info,
                   const FitOptions& options);

// Predictions for every essay by models fitted without its prompt's essays,
// `folds` folds of whole prompts.
std::vector<ModelScores> grouped_predictions(const std::vector<ScoredFeatures>& essays,
                                             const std::vector<FeatureInfo>& info, const FitOptions& options,
                                             int folds = 5);

} // namespace diraz::centre
