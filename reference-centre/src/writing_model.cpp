#include "writing_model.h"

#include "marking.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <stdexcept>

namespace diraz::centre {

extern const char writing_model_figures[]; // writing_model_figures.cpp, written by the build

namespace {

TaskModel task_from_json(const nlohmann::json& figures) {
    TaskModel model;
    model.mean = figures.at("mean").get<std::vector<double>>();
    model.scale = figures.at("scale").get<std::vector<double>>();
    model.weights = figures.at("weights").get<std::vector<double>>();
    model.intercept = figures.at("intercept").get<double>();
    model.stretch = figures.at("stretch").get<double>();
    return model;
}

nlohmann::json task_to_json(const TaskModel& model) {
    auto rounded = [](const std::vector<double>& values) {
        std::vector<double> out;
        for (double value : values)
            out.push_back(std::round(value * 1e6) / 1e6);
        return out;
    };
    return {{"mean", rounded(model.mean)},
            {"scale", rounded(model.scale)},
            {"weights", rounded(model.weights)},
            {"intercept", std::round(model.intercept * 1e6) / 1e6},
            {"stretch", std::round(model.stretch * 1e6) / 1e6}};
}

// Solves (A) w = b by Gaussian elimination with partial pivoting; A is small.
std::vector<double> solve(std::vector<std::vector<double>> a, std::vector<double> b) {
    const size_t n = b.size();
    for (size_t col = 0; col < n; ++col) {
        size_t pivot = col;
        for (size_t row = col + 1; row < n; ++row)
            if (std::abs(a[row][col]) > std::abs(a[pivot][col]))
                pivot = row;
        std::swap(a[col], a[pivot]);
        std::swap(b[col], b[pivot]);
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
    for (size_t i = n; i-- > 0;) {
        double sum = b[i];
        for (size_t k = i + 1; k < n; ++k)
            sum -= a[i][k] * w[k];
        w[i] = std::abs(a[i][i]) < 1e-12 ? 0 : sum / a[i][i];
    }
    return w;
}

double raw_prediction(const TaskModel& model, const std::vector<double>& x) {
    double sum = 0;
    for (size_t k = 0; k < model.weights.size() && k < x.size(); ++k)
        sum += model.weights[k] * (x[k] - model.mean[k]) / model.scale[k];
    return sum;
}

} // namespace

double half_band(double score) {
    return nearest_half(std::clamp(score, 1.0, 9.0));
}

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
    static const WritingModel model = model_from_json(nlohmann::json::parse(writing_model_figures));
    return model;
}

ModelScores predict(const TaskModel& model, const std::vector<FeatureInfo>& info,
                    const std::vector<double>& x) {
    ModelScores scores;
    std::array<double, 4> parts{};
    double total = 0;
    for (size_t k = 0; k < model.weights.size() && k < x.size() && k < info.size(); ++k) {
        double part = model.weights[k] * (x[k] - model.mean[k]) / model.scale[k];
        parts[static_cast<size_t>(info[k].group)] += part;
        total += part;
    }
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
    if (n == 0)
        return model;
    for (const ScoredFeatures& essay : essays)
        for (size_t k = 0; k < p; ++k)
            model.mean[k] += essay.x[k] / static_cast<double>(n);
    for (size_t k = 0; k < p; ++k) {
        double variance = 0;
        for (const ScoredFeatures& essay : essays)
            variance += std::pow(essay.x[k] - model.mean[k], 2) / static_cast<double>(n);
        model.scale[k] = variance > 1e-12 ? std::sqrt(variance) : 1;
    }
    double band_mean = 0;
    for (const ScoredFeatures& essay : essays)
        band_mean += essay.band / static_cast<double>(n);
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
    for (size_t round = 0; round <= p; ++round) {
        std::vector<std::vector<double>> reduced = a;
        std::vector<double> target = b;
        for (size_t i = 0; i < p; ++i) {
            reduced[i][i] += options.ridge;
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
    model.intercept = band_mean;
    // The stretch that gives the fitted bands the wanted share of people's spread.
    double people = 0;
    double fitted = 0;
    for (const ScoredFeatures& essay : essays) {
        people += std::pow(essay.band - band_mean, 2);
        fitted += std::pow(raw_prediction(model, essay.x), 2);
    }
    model.stretch = fitted > 1e-12 ? std::max(1.0, options.spread * std::sqrt(people / fitted)) : 1;
    return model;
}

std::vector<ModelScores> grouped_predictions(const std::vector<ScoredFeatures>& essays,
                                             const std::vector<FeatureInfo>& info, const FitOptions& options,
                                             int folds) {
    // Prompts are dealt to folds in the order of their names.
    std::map<std::string, int> fold_of;
    for (const ScoredFeatures& essay : essays)
        fold_of.emplace(essay.group, 0);
    int next = 0;
    for (auto& [group, fold] : fold_of)
        fold = next++ % folds;
    std::vector<ModelScores> predictions(essays.size());
    for (int fold = 0; fold < folds; ++fold) {
        std::vector<ScoredFeatures> fitting;
        for (const ScoredFeatures& essay : essays)
            if (fold_of[essay.group] != fold)
                fitting.push_back(essay);
        TaskModel model = fit_task(fitting, info, options);
        for (size_t i = 0; i < essays.size(); ++i)
            if (fold_of[essays[i].group] == fold)
                predictions[i] = predict(model, info, essays[i].x);
    }
    return predictions;
}

} // namespace diraz::centre
