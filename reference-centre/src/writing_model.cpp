/*
 * Fits and applies a per-task band model in two parts: a ridge regression over standardised
 * measures, and a wording part over word and word-pair counts fitted to what the measures leave
 * unexplained. fit_task computes the means and spreads, then solves the normal equations and drops
 * measures that come out against their allowed direction. It then fits the wording to the
 * residuals and sets the stretch from wording parts taken out of fits that leave each essay's
 * prompt out. predict adds intercept and stretched total and splits it into four criteria. Figures
 * are read from and written to JSON, and the compiled-in model is parsed once on first use. The
 * fitting relies on TermCounts and the wording map sharing one alphabetical order.
 */
#include "writing_model.h"

#include "marking.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <numeric>
#include <set>
#include <stdexcept>

namespace diraz::centre {

// Parsed by nlohmann::json::parse as a NUL-terminated text on the first call to writing_model().
extern const char writing_model_figures[]; // writing_model_figures.cpp, written by the build

namespace {

// The wording key is optional, so a task without terms reads as an empty map, and each term is a
// two-element array of rarity then weight, the shape task_to_json writes; a missing mean, scale,
// weights, intercept or stretch key makes at() throw.
TaskModel task_from_json(const nlohmann::json& figures) {
    TaskModel model;
    if (figures.contains("wording"))
        for (const auto& [term, figure] : figures.at("wording").items())
            model.wording.emplace(term, Term{figure.at(0).get<double>(), figure.at(1).get<double>()});
    model.mean = figures.at("mean").get<std::vector<double>>();
    model.scale = figures.at("scale").get<std::vector<double>>();
    model.weights = figures.at("weights").get<std::vector<double>>();
    model.intercept = figures.at("intercept").get<double>();
    model.stretch = figures.at("stretch").get<double>();
    return model;
}

// Six decimals, so 0.12345678 is stored as 0.123457 and the written figures stay short and stable
// from fit to fit.
double rounded(double value) {
    return std::round(value * 1e6) / 1e6;
}

nlohmann::json task_to_json(const TaskModel& model) {
    auto all_rounded = [](const std::vector<double>& values) {
        std::vector<double> out;
        for (double value : values)
            out.push_back(rounded(value));
        return out;
    };
    // Starts as an empty object so that a task with no terms still writes "wording": {} rather
    // than null.
    nlohmann::json wording = nlohmann::json::object();
    for (const auto& [term, figure] : model.wording)
        wording[term] = {rounded(figure.rarity), rounded(figure.weight)};
    return {{"mean", all_rounded(model.mean)},       {"scale", all_rounded(model.scale)},
            {"weights", all_rounded(model.weights)}, {"intercept", rounded(model.intercept)},
            {"stretch", rounded(model.stretch)},     {"wording", std::move(wording)}};
}

// Solves (A) w = b by Gaussian elimination with partial pivoting; A is small.
std::vector<double> solve(std::vector<std::vector<double>> a, std::vector<double> b) {
    const size_t n = b.size();
    // Partial pivoting: the row with the largest magnitude in this column is moved up before
    // elimination, which keeps the factors at most 1 in size.
    for (size_t col = 0; col < n; ++col) {
        size_t pivot = col;
        for (size_t row = col + 1; row < n; ++row)
            if (std::abs(a[row][col]) > std::abs(a[pivot][col]))
                pivot = row;
        std::swap(a[col], a[pivot]);
        std::swap(b[col], b[pivot]);
        // A near-zero pivot means the column has no independent information; elimination skips it
        // and back substitution gives that unknown 0 instead of dividing by almost nothing.
        if (std::abs(a[col][col]) < 1e-12)
            continue;
        for (size_t row = col + 1; row < n; ++row) {
            double factor = a[row][col] / a[col][col];
            for (size_t k = col; k < n; ++k)
                a[row][k] -= factor * a[col][k];
            b[row] -= factor * b[col];
        }
    }
    std::vector<double> w(n, 0);
    // Back substitution from the last row up; `i-- > 0` lets the unsigned index stop after row 0
    // without wrapping.
    for (size_t i = n; i-- > 0;) {
        double sum = b[i];
        for (size_t k = i + 1; k < n; ++k)
            sum -= a[i][k] * w[k];
        w[i] = std::abs(a[i][i]) < 1e-12 ? 0 : sum / a[i][i];
    }
    return w;
}

// A text's known terms as (term, value) with value the dampened count times
// the term's rarity, and the length of that vector; a text is one unit long
// whatever its length, so the wording speaks for how it is written, not for
// how much.
struct WordingVector {
    std::vector<std::pair<const std::string*, double>> values;
    double length = 0;
};

// Terms the model does not know are skipped. A count is dampened as 1 + ln(count), so a count of 1
// gives 1 and a count of 3 gives about 2.10; with rarity 2 that term's value is about 4.20. Every
// kept value is at least 1, so length is positive whenever values is not empty.
WordingVector wording_vector(const std::map<std::string, Term, std::less<>>& known, const TermCounts& terms) {
    WordingVector v;
    for (const auto& [term, count] : terms) {
        auto found = known.find(term);
        if (found == known.end())
            continue;
        double value = (1 + std::log(count)) * found->second.rarity;
        // The pointer is to the key inside the model's map, which fit_wording uses to look up each
        // term's place without copying strings.
        v.values.emplace_back(&found->first, value);
        v.length += value * value;
    }
    v.length = std::sqrt(v.length);
    return v;
}

double wording_part(const TaskModel& model, const TermCounts& terms) {
    WordingVector v = wording_vector(model.wording, terms);
    // A text with no known terms gets no wording part at all.
    if (v.length <= 0)
        return 0;
    double sum = 0;
    for (const auto& [term, value] : v.values)
        sum += model.wording.find(*term)->second.weight * value / v.length;
    return sum;
}

// Only as many measures as both weights and x have are used, so a shorter feature vector adds
// nothing for the missing ones.
double raw_prediction(const TaskModel& model, const std::vector<double>& x) {
    double sum = 0;
    for (size_t k = 0; k < model.weights.size() && k < x.size(); ++k)
        sum += model.weights[k] * (x[k] - model.mean[k]) / model.scale[k];
    return sum;
}

// Fits the wording's weights to what the measures leave unexplained: a ridge
// regression over the terms used by enough fitting essays, solved through
// the essays' similarities (there are far fewer essays than terms).
void fit_wording(TaskModel& model, const std::vector<ScoredFeatures>& essays,
                 const std::vector<double>& residual, const FitOptions& options) {
    // Cleared first, so refitting a model never keeps terms from an earlier fit.
    model.wording.clear();
    const size_t n = essays.size();
    // A term kept is used in essays on many prompts: a word of one subject
    // would carry what people thought of that subject's essays, not of how
    // they were written.
    std::map<std::string, int, std::less<>> used_by;
    std::map<std::string, std::set<std::string_view>, std::less<>> prompts_of;
    for (const ScoredFeatures& essay : essays)
        for (const auto& [term, count] : essay.terms) {
            ++used_by[term];
            prompts_of[term].insert(essay.group);
        }
    std::set<std::string_view> prompts;
    for (const ScoredFeatures& essay : essays)
        prompts.insert(essay.group);
    // With 40 prompts and a share of 0.05 this is 2, so a kept term must appear in essays on at
    // least two prompts.
    const double least_prompts = options.wording_min_prompt_share * static_cast<double>(prompts.size());
    std::vector<std::pair<int, std::string>> candidates;
    for (const auto& [term, essays_using] : used_by)
        if (essays_using >= options.wording_min_essays &&
            static_cast<double>(prompts_of[term].size()) >= least_prompts)
            candidates.emplace_back(-essays_using, term);
    std::sort(candidates.begin(), candidates.end());
    if (candidates.size() > options.wording_size)
        candidates.resize(options.wording_size);
    if (candidates.empty() || n == 0)
        return;
    // minus_used is minus the term's essay count df, so rarity is ln((1 + n) / (1 + df)) + 1; with
    // n = 99 and df = 9 it is ln 10 + 1, about 3.30. A term in every essay still gets 1.
    for (const auto& [minus_used, term] : candidates)
        model.wording.emplace(term,
                              Term{std::log((1.0 + static_cast<double>(n)) / (1.0 - minus_used)) + 1, 0});
    // Each essay's terms by their place in the model's (alphabetical) order,
    // which is also the order a text's counts come in.
    std::map<const std::string*, size_t> place;
    for (const auto& [term, figure] : model.wording)
        place.emplace(&term, place.size());
    std::vector<std::vector<std::pair<size_t, double>>> vectors;
    for (const ScoredFeatures& essay : essays) {
        WordingVector v = wording_vector(model.wording, essay.terms);
        std::vector<std::pair<size_t, double>> unit;
        for (const auto& [term, value] : v.values)
            unit.emplace_back(place.at(term), value / v.length);
        vectors.push_back(std::move(unit));
    }
    // A merge over two index-sorted sparse vectors, giving their dot product: the cosine
    // similarity of two essays' wording.
    auto similarity = [](const auto& a, const auto& b) {
        double sum = 0;
        size_t i = 0, j = 0;
        while (i < a.size() && j < b.size()) {
            if (a[i].first == b[j].first)
                sum += a[i++].second * b[j++].second;
            else if (a[i].first < b[j].first)
                ++i;
            else
                ++j;
        }
        return sum;
    };
    // Kernel ridge in dual form: (K + ridge I) dual = residual is an n-by-n system, and the term
    // weights are then the dual-weighted sum of the essays' unit vectors.
    std::vector<std::vector<double>> gram(n, std::vector<double>(n, 0));
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i; j < n; ++j)
            gram[i][j] = gram[j][i] =
                similarity(vectors[i], vectors[j]) + (i == j ? options.wording_ridge : 0);
    std::vector<double> dual = solve(gram, residual);
    std::vector<double> weights(model.wording.size(), 0);
    for (size_t i = 0; i < n; ++i)
        for (const auto& [term, value] : vectors[i])
            weights[term] += dual[i] * value;
    size_t k = 0;
    for (auto& [term, figure] : model.wording)
        figure.weight = weights[k++];
}

// Each essay's prompt's fold, the prompts dealt to folds in the order of their names.
std::vector<int> folds_by_prompt(const std::vector<ScoredFeatures>& essays, int folds) {
    // std::map orders the prompt names, so the deal does not depend on the essays' order; with
    // five folds and prompts a to f, f shares fold 0 with a.
    std::map<std::string, int> fold_of;
    for (const ScoredFeatures& essay : essays)
        fold_of.emplace(essay.group, 0);
    int next = 0;
    for (auto& [group, fold] : fold_of)
        fold = next++ % folds;
    std::vector<int> out;
    for (const ScoredFeatures& essay : essays)
        out.push_back(fold_of[essay.group]);
    return out;
}

// The wording's part of each essay's band by a fit without its prompt's essays.
std::vector<double> held_out_wording(const std::vector<ScoredFeatures>& essays,
                                     const std::vector<double>& residual, const FitOptions& options) {
    // Fixed at five, independent of the folds passed to grouped_predictions; a fold with no
    // prompts fits a model that predicts for no essay.
    const int folds = 5;
    std::vector<int> fold_of = folds_by_prompt(essays, folds);
    std::vector<double> parts(essays.size(), 0);
    for (int fold = 0; fold < folds; ++fold) {
        std::vector<ScoredFeatures> fitting;
        std::vector<double> target;
        for (size_t i = 0; i < essays.size(); ++i)
            if (fold_of[i] != fold) {
                fitting.push_back(essays[i]);
                target.push_back(residual[i]);
            }
        TaskModel model;
        // A fresh model per fold, so its terms and rarities come only from the other folds'
        // essays.
        fit_wording(model, fitting, target, options);
        for (size_t i = 0; i < essays.size(); ++i)
            if (fold_of[i] == fold)
                parts[i] = wording_part(model, essays[i].terms);
    }
    return parts;
}

} // namespace

TermCounts wording_terms(std::string_view text) {
    TermCounts terms;
    std::string previous, word;
    // Trailing apostrophes are cut and words shorter than two letters are dropped; previous
    // survives dropped words and punctuation, so "cat, a dog" counts the pair "cat dog".
    auto close_word = [&] {
        while (!word.empty() && word.back() == '\'')
            word.pop_back();
        if (word.size() >= 2) {
            ++terms[word];
            if (!previous.empty())
                ++terms[previous + " " + word];
            previous = word;
        }
        word.clear();
    };
    for (char c : text) {
        // Only ASCII letters build a word: the bytes of "café" end it at "caf".
        if (std::isalpha(static_cast<unsigned char>(c)) != 0 && static_cast<unsigned char>(c) < 128)
            word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        else if ((c == '\'' && !word.empty()))
            word.push_back(c);
        else
            close_word();
    }
    // Closes the last word when the text ends inside it.
    close_word();
    return terms;
}

double half_band(double score) {
    // Clamped to 1 to 9 before rounding, so a raw 10.2 becomes 9 and a raw 0.4 becomes 1.
    return nearest_half(std::clamp(score, 1.0, 9.0));
}

// Each criterion is clamped and rounded first, then their mean is rounded again.
double overall_band(const std::array<double, 4>& criteria) {
    double sum = 0;
    for (double score : criteria)
        sum += half_band(score);
    return nearest_half(sum / 4);
}

WritingModel model_from_json(const nlohmann::json& figures) {
    WritingModel model;
    model.features = figures.at("features").get<std::vector<std::string>>();
    model.task1 = task_from_json(figures.at("task1"));
    model.task2 = task_from_json(figures.at("task2"));
    return model;
}

nlohmann::json model_to_json(const WritingModel& model) {
    return {{"features", model.features},
            {"task1", task_to_json(model.task1)},
            {"task2", task_to_json(model.task2)}};
}

const WritingModel& writing_model() {
    // A function-local static, so the figures are parsed once, on the first call, and later calls
    // share that model.
    static const WritingModel model = model_from_json(nlohmann::json::parse(writing_model_figures));
    return model;
}

ModelScores predict(const TaskModel& model, const std::vector<FeatureInfo>& info,
                    const std::vector<double>& x, const TermCounts& terms) {
    ModelScores scores;
    std::array<double, 4> parts{};
    // The wording's whole part counts toward both the total and the Lexis criterion.
    double total = wording_part(model, terms);
    parts[static_cast<size_t>(CriterionGroup::Lexis)] = total;
    for (size_t k = 0; k < model.weights.size() && k < x.size() && k < info.size(); ++k) {
        double part = model.weights[k] * (x[k] - model.mean[k]) / model.scale[k];
        parts[static_cast<size_t>(info[k].group)] += part;
        total += part;
    }
    // When no offset is clamped, the four offsets sum to stretch × 0.25 × (4·total − 4·total) = 0,
    // which is why the criteria average the overall band. For example, with stretch 1.5, parts
    // {0.4, 0.2, 0.1, 0.1} and total 0.8, Task moves by 1.5 × (1.6 − 0.8) × 0.25 = 0.3.
    scores.overall = model.intercept + model.stretch * total;
    // Each criterion moves from the overall band by a quarter of the difference
    // its own measures make against the others', at most a band and a half, so
    // that the four average to about the overall band.
    for (size_t c = 0; c < 4; ++c)
        scores.criteria[c] =
            scores.overall + std::clamp(model.stretch * (4 * parts[c] - total) * 0.25, -1.5, 1.5);
    return scores;
}

TaskModel fit_task(const std::vector<ScoredFeatures>& essays, const std::vector<FeatureInfo>& info,
                   const FitOptions& options) {
    TaskModel model;
    const size_t p = info.size();
    const size_t n = essays.size();
    model.mean.assign(p, 0);
    model.scale.assign(p, 1);
    model.weights.assign(p, 0);
    // Without essays the model keeps zero weights, unit scales and a zero intercept.
    if (n == 0)
        return model;
    for (const ScoredFeatures& essay : essays)
        for (size_t k = 0; k < p; ++k)
            model.mean[k] += essay.x[k] / static_cast<double>(n);
    for (size_t k = 0; k < p; ++k) {
        double variance = 0;
        for (const ScoredFeatures& essay : essays)
            variance += std::pow(essay.x[k] - model.mean[k], 2) / static_cast<double>(n);
        // A measure that does not vary gets scale 1 rather than a division by zero; its
        // standardised values are then all 0.
        model.scale[k] = variance > 1e-12 ? std::sqrt(variance) : 1;
    }
    double band_mean = 0;
    for (const ScoredFeatures& essay : essays)
        band_mean += essay.band / static_cast<double>(n);
    // a is ZᵀZ and b is Zᵀ(band − mean band) over the standardised measures, built once and copied
    // in each pruning round.
    std::vector<std::vector<double>> a(p, std::vector<double>(p, 0));
    std::vector<double> b(p, 0);
    for (const ScoredFeatures& essay : essays) {
        std::vector<double> z(p);
        for (size_t k = 0; k < p; ++k)
            z[k] = (essay.x[k] - model.mean[k]) / model.scale[k];
        for (size_t i = 0; i < p; ++i) {
            b[i] += z[i] * (essay.band - band_mean);
            for (size_t j = 0; j < p; ++j)
                a[i][j] += z[i] * z[j];
        }
    }
    // Measures whose weight comes out against their direction are left out one
    // at a time, the most contrary first, and the rest refitted.
    std::vector<bool> used(p);
    for (size_t k = 0; k < p; ++k)
        used[k] = info[k].sign != 0;
    // Each round drops at most one measure, so p + 1 rounds are enough to reach a fit with none
    // contrary.
    for (size_t round = 0; round <= p; ++round) {
        std::vector<std::vector<double>> reduced = a;
        std::vector<double> target = b;
        for (size_t i = 0; i < p; ++i) {
            reduced[i][i] += options.ridge;
            // A dropped measure's row and column are zeroed with a 1 on the diagonal and a 0
            // target, so solve returns exactly 0 for its weight.
            if (!used[i]) {
                for (size_t j = 0; j < p; ++j)
                    reduced[i][j] = reduced[j][i] = 0;
                reduced[i][i] = 1;
                target[i] = 0;
            }
        }
        model.weights = solve(reduced, target);
        size_t worst = p;
        double worst_value = 0;
        for (size_t k = 0; k < p; ++k) {
            int sign = info[k].sign;
            // For sign +1, a weight of −0.3 gives against = 0.3; sign 2 and sign 0 give 0 and are
            // never dropped here.
            double against = (sign == 1 || sign == -1) ? -sign * model.weights[k] : 0;
            if (used[k] && against > worst_value) {
                worst = k;
                worst_value = against;
            }
        }
        if (worst == p)
            break;
        used[worst] = false;
    }
    // The standardised measures and the band are centred, so the intercept is the essays' mean
    // band.
    model.intercept = band_mean;
    std::vector<double> residual;
    for (const ScoredFeatures& essay : essays)
        residual.push_back(essay.band - band_mean - raw_prediction(model, essay.x));
    fit_wording(model, essays, residual, options);
    // The stretch that gives the fitted bands the wanted share of people's
    // spread. The wording fits its own essays far better than others, so its
    // part is taken from fits without each essay's prompt.
    std::vector<double> wording = held_out_wording(essays, residual, options);
    double people = 0;
    double fitted = 0;
    for (size_t i = 0; i < n; ++i) {
        people += std::pow(essays[i].band - band_mean, 2);
        fitted += std::pow(raw_prediction(model, essays[i].x) + wording[i], 2);
    }
    // With people = 100, fitted = 25 and spread 0.8 this gives 0.8 × 2 = 1.6; the stretch only
    // widens the bands, never narrows them below 1.
    model.stretch = fitted > 1e-12 ? std::max(1.0, options.spread * std::sqrt(people / fitted)) : 1;
    return model;
}

std::vector<ModelScores> grouped_predictions(const std::vector<ScoredFeatures>& essays,
                                             const std::vector<FeatureInfo>& info, const FitOptions& options,
                                             int folds) {
    std::vector<int> fold_of = folds_by_prompt(essays, folds);
    std::vector<ModelScores> predictions(essays.size());
    for (int fold = 0; fold < folds; ++fold) {
        std::vector<ScoredFeatures> fitting;
        for (size_t i = 0; i < essays.size(); ++i)
            if (fold_of[i] != fold)
                fitting.push_back(essays[i]);
        // Each fold's model is fitted only on the other folds' prompts, so no essay is predicted
        // by a model that saw its prompt.
        TaskModel model = fit_task(fitting, info, options);
        for (size_t i = 0; i < essays.size(); ++i)
            if (fold_of[i] == fold)
                predictions[i] = predict(model, info, essays[i].x, essays[i].terms);
    }
    return predictions;
}

} // namespace diraz::centre
