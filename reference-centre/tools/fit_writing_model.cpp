// Fits the writing assessor's model to scored essays and prints how its bands
// agree with people's, with folds grouped by prompt (no prompt's essays are
// both fitted and checked), beside the baseline of answering the mean band,
// per task and overall. With --write it stores the model fitted on all the
// essays. The fitting is deterministic: the same essays give the same figures.
// Usage: diraz_fit_writing_model ESSAYS.jsonl [--write MODEL.json]

#include "assessor.h"
#include "writing_model.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace diraz::centre;

// Some scored essays lost their line breaks when they were collected: their
// paragraphs run on as "advantages.Being". A text without any line break has
// them put back where a sentence ends against the next one's capital, so that
// its paragraphing and sentences are measured as the writer typed them.
std::string with_paragraphs_restored(const std::string& text) {
    if (text.find('\n') != std::string::npos)
        return text;
    std::string out;
    out.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size(); ++i) {
        out.push_back(text[i]);
        const char c = text[i];
        if ((c == '.' || c == '?' || c == '!') && i > 0 && i + 1 < text.size() &&
            (std::islower(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == ')') &&
            std::isupper(static_cast<unsigned char>(text[i + 1])))
            out.push_back('\n');
    }
    return out;
}

struct Essay {
    bool task1 = false;
    ScoredFeatures scored;
};

struct Agreement {
    double r = 0;
    double mae = 0;
    double within_half = 0;
    double spread = 0; // the bands' standard deviation over people's
    double kappa = 0;  // quadratic weighted, on half bands
};

Agreement agreement_of(const std::vector<double>& people, const std::vector<double>& bands) {
    Agreement a;
    const double n = static_cast<double>(people.size());
    if (people.empty())
        return a;
    double mp = 0, mb = 0;
    for (size_t i = 0; i < people.size(); ++i) {
        mp += people[i] / n;
        mb += bands[i] / n;
    }
    double sp = 0, sb = 0, cov = 0;
    for (size_t i = 0; i < people.size(); ++i) {
        sp += std::pow(people[i] - mp, 2);
        sb += std::pow(bands[i] - mb, 2);
        cov += (people[i] - mp) * (bands[i] - mb);
        a.mae += std::abs(people[i] - bands[i]) / n;
        a.within_half += (std::abs(people[i] - bands[i]) <= 0.5 ? 1 : 0) / n;
    }
    a.r = sp > 0 && sb > 0 ? cov / std::sqrt(sp * sb) : 0;
    a.spread = sp > 0 ? std::sqrt(sb / sp) : 0;
    // Quadratic weighted kappa over the half bands 1 to 9.
    const int k = 17;
    std::vector<double> observed(k * k, 0), hp(k, 0), hb(k, 0);
    for (size_t i = 0; i < people.size(); ++i) {
        int x = std::clamp(static_cast<int>(std::lround(people[i] * 2)) - 2, 0, k - 1);
        int y = std::clamp(static_cast<int>(std::lround(bands[i] * 2)) - 2, 0, k - 1);
        observed[x * k + y] += 1;
        hp[x] += 1;
        hb[y] += 1;
    }
    double num = 0, den = 0;
    for (int x = 0; x < k; ++x)
        for (int y = 0; y < k; ++y) {
            double w = std::pow(x - y, 2) / std::pow(k - 1, 2);
            num += w * observed[x * k + y];
            den += w * hp[x] * hb[y] / n;
        }
    a.kappa = den > 0 ? 1 - num / den : 0;
    return a;
}

void print_row(const char* name, const std::vector<double>& people, const std::vector<double>& bands) {
    double mean = 0;
    for (double band : people)
        mean += band / static_cast<double>(people.size());
    std::vector<double> baseline(people.size(), half_band(mean));
    Agreement model = agreement_of(people, bands);
    Agreement base = agreement_of(people, baseline);
    std::printf(
        "%-8s %5zu essays  r %.3f (goal >= 0.70; mean band %.3f)  MAE %.3f (goal <= 0.60; mean band %.3f)  "
        "within half a band %.1f%% (goal >= 60%%; mean band %.1f%%)  spread %.2f (goal >= 0.80; mean band "
        "%.2f)  QWK %.3f (mean band %.3f)\n",
        name, people.size(), model.r, base.r, model.mae, base.mae, model.within_half * 100,
        base.within_half * 100, model.spread, base.spread, model.kappa, base.kappa);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ESSAYS.jsonl [--write MODEL.json] [--features FEATURES.json]\n",
                     argv[0]);
        return 2;
    }
    const char* write = nullptr;
    const char* features_file = nullptr;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--write") == 0)
            write = argv[i + 1];
        else if (std::strcmp(argv[i], "--features") == 0)
            features_file = argv[i + 1];
    }
    const std::vector<FeatureInfo>& info = writing_feature_info();
    std::vector<Essay> essays;
    nlohmann::json cache = nlohmann::json::array();
    bool cached = false;
    if (features_file) {
        std::ifstream in(features_file);
        if (in) {
            cache = nlohmann::json::parse(in);
            cached = cache.size() > 0 && cache[0]["x"].size() == info.size() && cache[0].contains("terms");
        }
    }
    if (cached) {
        for (const auto& row : cache)
            essays.push_back({row["task1"].get<bool>(),
                              {row["x"].get<std::vector<double>>(), row["terms"].get<TermCounts>(),
                               row["band"].get<double>(), row["group"].get<std::string>()}});
    } else {
        std::ifstream in(argv[1]);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", argv[1]);
            return 2;
        }
        std::string line;
        cache = nlohmann::json::array();
        while (std::getline(in, line)) {
            if (line.empty())
                continue;
            nlohmann::json row = nlohmann::json::parse(line);
            AssessmentInput input;
            input.task = row.value("task", 2) == 1 ? "task1" : "task2";
            input.prompt = row.value("prompt", "");
            input.text = with_paragraphs_restored(row.value("text", ""));
            Essay essay;
            essay.task1 = input.task == "task1";
            essay.scored.x = writing_features(input);
            essay.scored.terms = wording_terms(input.text);
            essay.scored.band = row.value("band", 0.0);
            // Prompts are told apart by their opening words, so that copies that
            // differ in spacing or ending stay in one fold.
            std::string group;
            for (char c : input.prompt) {
                if (std::isalnum(static_cast<unsigned char>(c)))
                    group.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
                if (group.size() >= 60)
                    break;
            }
            essay.scored.group = input.task + ":" + group;
            cache.push_back({{"task1", essay.task1},
                             {"x", essay.scored.x},
                             {"terms", essay.scored.terms},
                             {"band", essay.scored.band},
                             {"group", essay.scored.group}});
            essays.push_back(std::move(essay));
        }
        if (features_file) {
            std::ofstream out(features_file);
            out << cache.dump();
        }
    }

    FitOptions options;
    std::vector<double> people_all, bands_all;
    WritingModel model;
    for (const FeatureInfo& feature : info)
        model.features.push_back(feature.name);
    for (bool task1 : {true, false}) {
        std::vector<ScoredFeatures> scored;
        for (const Essay& essay : essays)
            if (essay.task1 == task1)
                scored.push_back(essay.scored);
        std::vector<ModelScores> predicted = grouped_predictions(scored, info, options);
        std::vector<double> people, bands;
        for (size_t i = 0; i < scored.size(); ++i) {
            people.push_back(scored[i].band);
            bands.push_back(overall_band(predicted[i].criteria));
        }
        print_row(task1 ? "Task 1" : "Task 2", people, bands);
        people_all.insert(people_all.end(), people.begin(), people.end());
        bands_all.insert(bands_all.end(), bands.begin(), bands.end());
        (task1 ? model.task1 : model.task2) = fit_task(scored, info, options);
    }
    print_row("Overall", people_all, bands_all);
    // The spread of the measures that tell a text that is not an essay, among real essays.
    for (const char* name : {"repetition", "function_share", "salad", "copied", "relevance"}) {
        size_t k = 0;
        while (k < info.size() && std::strcmp(info[k].name, name) != 0)
            ++k;
        std::vector<double> values;
        for (const Essay& essay : essays)
            values.push_back(essay.scored.x[k]);
        std::sort(values.begin(), values.end());
        std::printf("%-15s min %.3f  1%% %.3f  50%% %.3f  99%% %.3f  max %.3f\n", name, values.front(),
                    values[values.size() / 100], values[values.size() / 2], values[values.size() * 99 / 100],
                    values.back());
    }
    if (write) {
        std::ofstream out(write);
        out << model_to_json(model).dump(1) << "\n";
        std::printf("wrote %s\n", write);
    }
    return 0;
}
