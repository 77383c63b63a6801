/*
 * Compiles a test's source folder into a CompiledTest. test.txt gives the id, title, variant and
 * section times; listening.txt, reading.txt and writing.txt each become a section of the JSON
 * package; an optional transcript.txt and a catalogue card go into the companion; and every media
 * file the text names is listed for the import. Compiler::run calls the phases in the order they
 * depend on: the header first, because sections copy its times, then the sections, then the
 * transcript, which reads the listening parts, then the media check, and make_card last. Faults
 * are collected as SourceErrors with file, line and code instead of stopping the compile, so a
 * teacher sees them all at once, and any fault means no test is returned.
 */
#include "test_source.h"

#include <glib.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace diraz::centre {

using OJson = nlohmann::ordered_json;

std::string error_text(const SourceError& error) {
    std::string text = error.file;
    if (error.line > 0)
        text += ":" + std::to_string(error.line);
    return text + ": " + error.message;
}

// Up to 120 characters of letters, digits, '.', '_' and '-', with no leading dot. With no slash
// allowed, such a name can only be a file directly inside the folder, and '.', '..' and hidden
// files are refused.
bool plain_media_name(const std::string& name) {
    return !name.empty() && name.size() <= 120 && name[0] != '.' &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
           });
}

// Two-space indentation and a final newline. As ordered_json, the keys come out in the order the
// compiler set them, so the same source always gives the same text.
std::string package_text(const OJson& package) {
    return package.dump(2) + "\n";
}

namespace {

const char* const HEADER_FILE = "test.txt";
const char* const TRANSCRIPT_FILE = "transcript.txt";
// The order in which sections are read and appear on the catalogue card.
const char* const SECTIONS[] = {"listening", "reading", "writing"};

// The kinds a teacher writes after "##" and the group types they become.
const std::map<std::string, std::string> KINDS = {
    {"completion", "completion"}, {"single choice", "single_choice"}, {"multiple choice", "multi_choice"},
    {"matching", "matching"},     {"true false not given", "tfng"},   {"yes no not given", "ynng"},
};

// Only spaces and tabs count; a line of blanks gives "".
std::string trim(const std::string& text) {
    size_t from = text.find_first_not_of(" \t");
    if (from == std::string::npos)
        return "";
    size_t to = text.find_last_not_of(" \t");
    return text.substr(from, to - from + 1);
}

// Characters go through unsigned char, so bytes above 127 do not reach tolower as negative values.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// "name: value" when the line starts with one of the names, case aside.
std::optional<std::string> field(const std::string& line, const std::string& name) {
    // The name must be lower-case and followed straight by ':'. field("Audio: a.mp3", "audio")
    // gives "a.mp3" and "audio:" gives "", while "audio file: a.mp3" and "audio : a.mp3" give
    // none.
    if (line.size() <= name.size() || lower(line.substr(0, name.size())) != name || line[name.size()] != ':')
        return std::nullopt;
    return trim(line.substr(name.size() + 1));
}

std::optional<int> whole_number(const std::string& text) {
    // At most six digits, so stoi cannot overflow: "007" gives 7, while "", "-3" and "1,000" give
    // none.
    if (text.empty() || text.size() > 6 || !std::all_of(text.begin(), text.end(), ::isdigit))
        return std::nullopt;
    return std::stoi(text);
}

// Words as the marking counts them: runs of characters between spaces.
size_t word_count(const std::string& text) {
    // Any whitespace separates words, so "a well-known fact" counts 3.
    std::istringstream in(text);
    std::string word;
    size_t count = 0;
    while (in >> word)
        ++count;
    return count;
}

// "286.7" as a number, whatever the locale: whole seconds and at most one decimal.
double seconds_value(const std::string& text) {
    // Reads only the first digit after the dot: "286.7" gives 286 + 0.7 and "12" gives 12. Callers
    // pass text their patterns have already matched, with digits before the dot and at most one
    // after.
    size_t dot = text.find('.');
    double value = std::stoi(text.substr(0, dot));
    if (dot != std::string::npos)
        value += (text[dot + 1] - '0') / 10.0;
    return value;
}

std::vector<std::string> split(const std::string& text, const std::string& separator) {
    // Each piece is trimmed and empty pieces are kept: split("A, C", ",") gives {"A", "C"},
    // split("a||b", "|") gives {"a", "", "b"}, and "" gives {""}.
    std::vector<std::string> parts;
    size_t from = 0;
    while (true) {
        size_t at = text.find(separator, from);
        parts.push_back(trim(text.substr(from, at == std::string::npos ? std::string::npos : at - from)));
        if (at == std::string::npos)
            return parts;
        from = at + separator.size();
    }
}

// A line with its 1-based number in the file, blank lines included, so errors point at the line
// the teacher sees.
struct Line {
    int number;
    std::string text;
};

// Holds everything one compilation builds up. The phases of run fill test_ and errors_ in turn,
// and later phases read what earlier ones left: the header's times, the listening parts, the
// writing titles.
class Compiler {
  public:
    Compiler(std::filesystem::path folder, const MediaCheck& check, MediaFiles media)
        : folder_(std::move(folder)), check_(check), media_files_(media) {}

    CompileResult run();

  private:
    std::optional<std::vector<Line>> read_lines(const std::string& file);
    void error(const std::string& file, int line, const std::string& code, const std::string& message) {
        errors_.push_back({file, line, code, message});
    }
    void read_header();
    void read_section(const std::string& section);
    void add_media(const std::string& file, int line, const std::string& name, bool audio);
    void check_media();
    void read_transcript();
    void make_card();

    std::filesystem::path folder_;
    MediaCheck check_;
    MediaFiles media_files_;
    // Writing tasks' headings ("# Task 1: Title"): the package has no place for
    // them; the catalogue shows them as the tasks' topics.
    std::vector<std::string> task_titles_;
    std::vector<SourceError> errors_;
    // The test being built: id and package from the header and sections, media from their fields,
    // companion from the transcript and then the card.
    CompiledTest test_;
    // Section times from the header: minutes, and listening's review minutes.
    std::map<std::string, std::pair<int, std::optional<int>>> times_;
    // The header line of each section time, for the error raised when that section's file is
    // missing.
    std::map<std::string, int> time_lines_;
};

std::optional<std::vector<Line>> Compiler::read_lines(const std::string& file) {
    // The whole file is read at once; a file that cannot be opened fails good() without reaching
    // eof and is reported as unreadable.
    std::ifstream in(folder_ / file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        error(file, 0, "unreadable", "the file cannot be read");
        return std::nullopt;
    }
    const char* end = nullptr;
    if (!g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), &end)) {
        int line = 1 + static_cast<int>(std::count(static_cast<const char*>(bytes.data()), end, '\n'));
        error(file, line, "not_utf8", "the text is not UTF-8; save the file as UTF-8");
        return std::nullopt;
    }
    // A UTF-8 byte-order mark is dropped after validation, so the first line's "id:" or "# Part"
    // still matches.
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0)
        bytes.erase(0, 3);
    std::vector<Line> lines;
    std::istringstream in_text(bytes);
    std::string text;
    int number = 0;
    while (std::getline(in_text, text)) {
        ++number;
        // Windows line ends and trailing blanks are removed, so a line of spaces counts as blank
        // and closes a paragraph.
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.pop_back();
        lines.push_back({number, text});
    }
    return lines;
}

void Compiler::read_header() {
    if (!std::filesystem::is_regular_file(folder_ / HEADER_FILE)) {
        error(HEADER_FILE, 0, "missing_header",
              "the folder has no test.txt (id, title, variant, section times)");
        return;
    }
    auto lines = read_lines(HEADER_FILE);
    if (!lines)
        return;
    std::map<std::string, std::string> values;
    // Matches "40 minutes" or "30 minutes, review 10 minutes"; the review clause is allowed only
    // for listening.
    static const std::regex time_pattern(R"(^(\d{1,3}) minutes?(?:, review (\d{1,2}) minutes?)?$)");
    for (const Line& line : *lines) {
        // Blank lines and lines starting with ';' are skipped as comments.
        if (line.text.empty() || line.text[0] == ';')
            continue;
        size_t colon = line.text.find(':');
        // The name is the text before the first colon, lower-cased, so "Title:" works; a line with
        // no colon has the empty name and is reported as an unknown field.
        std::string name = colon == std::string::npos ? "" : lower(trim(line.text.substr(0, colon)));
        std::string value = colon == std::string::npos ? "" : trim(line.text.substr(colon + 1));
        if (name == "listening" || name == "reading" || name == "writing") {
            std::smatch match;
            if (!std::regex_match(value, match, time_pattern) || (name != "listening" && match[2].matched)) {
                error(HEADER_FILE, line.number, "bad_time",
                      "expected \"" + name + ": MINUTES minutes\"" +
                          (name == "listening" ? " (and optionally \", review MINUTES minutes\")" : ""));
                continue;
            }
            std::optional<int> review;
            if (match[2].matched)
                review = std::stoi(match[2]);
            // A second time line for the same section replaces the first without an error.
            times_[name] = {std::stoi(match[1]), review};
            time_lines_[name] = line.number;
        } else if (name == "id" || name == "title" || name == "variant" || name == "description") {
            if (values.count(name))
                error(HEADER_FILE, line.number, "repeated_field", "\"" + name + "\" is given twice");
            // The value is stored even after a repeat, so the last one given wins.
            values[name] = value;
        } else {
            error(HEADER_FILE, line.number, "unknown_field",
                  "expected one of id, title, variant, description, listening, reading, writing");
        }
    }
    // 1 to 48 characters starting with a letter or digit. values["id"] inserts "" when the id is
    // absent, so a missing id fails this check.
    static const std::regex id_pattern("^[a-z0-9][a-z0-9-]{0,47}$");
    if (!std::regex_match(values["id"], id_pattern))
        error(HEADER_FILE, 0, "bad_id", "expected \"id: NAME\" of small letters, digits and hyphens");
    if (values["title"].empty())
        error(HEADER_FILE, 0, "missing_title", "expected \"title: …\"");
    if (values["variant"] != "academic" && values["variant"] != "general")
        error(HEADER_FILE, 0, "bad_variant", "expected \"variant: academic\" or \"variant: general\"");
    // Set even when faulty: errors_ already keeps the test from being returned, and the sections
    // can still be read and checked.
    test_.id = values["id"];
    test_.package["title"] = values["title"];
    test_.package["variant"] = values["variant"];
    if (values.count("description"))
        test_.package["description"] = values["description"];
}

void Compiler::add_media(const std::string& file, int line, const std::string& name, bool audio) {
    // A badly named file is reported and left out of test_.media, so check_media and the import
    // never see it.
    if (!plain_media_name(name)) {
        error(file, line, "bad_media_name",
              "expected the name of a file in the test's folder (letters, digits, '.', '_', '-'), found \"" +
                  name + "\"");
        return;
    }
    test_.media.push_back({name, file, line, audio});
}

void Compiler::check_media() {
    // unchecked skips both the existence check and the decode check.
    if (media_files_ == MediaFiles::unchecked)
        return;
    for (const MediaReference& media : test_.media) {
        std::filesystem::path path = folder_ / media.name;
        std::error_code failed;
        if (!std::filesystem::is_regular_file(path, failed)) {
            error(media.file, media.line, "media_missing", "the folder has no file \"" + media.name + "\"");
            continue;
        }
        // The check returns a reason when a file is bad and "" when it is good; with no check
        // given, every existing file passes. A file named twice is checked, and reported, at each
        // reference.
        std::string why = check_ ? check_(path, media.audio) : "";
        if (!why.empty())
            error(media.file, media.line, media.audio ? "audio_undecodable" : "image_unloadable",
                  "\"" + media.name + "\" " +
                      (media.audio ? "does not decode as audio" : "does not load as an image") + ": " + why);
    }
}

// One section file. The grammar, line by line:
//   # Part N: Title | # Passage N: Title | # Task N     a block
//   audio: FILE, image: FILE, minimum words: N, instructions: TEXT   fields of a block
//   ## KIND                                               a question group
//   word limit: N                                         the group's word limit
//   | TEXT                                                a line of the notes (or of Task 1's chart
//   description) A. TEXT  /  iv. TEXT                                  an option N. PROMPT  /  N-M. PROMPT a
//   question (N-M: choose several) answer: KEY [| KEY…]  /  explanation: TEXT            the question's key
//   and its reason
// Any other line is text: a passage, a task's prompt or a group's instructions,
// in paragraphs separated by blank lines.
void Compiler::read_section(const std::string& section) {
    const std::string file = section + ".txt";
    auto lines = read_lines(file);
    if (!lines)
        return;
    // Writing has tasks with prompts and charts but no question groups; listening and reading have
    // blocks of groups.
    const bool writing = section == "writing";
    const std::string block_word = section == "listening" ? "Part"
                                   : section == "reading" ? "Passage"
                                                          : "Task";
    // For reading this matches "# Passage 2: Urban bees", capturing 2 and the title. The title is
    // optional in the pattern and required afterwards for every section but writing.
    const std::regex block_pattern("^# " + block_word + " (\\d+)(?:: (.+))?$");
    // "14. What does…" gives 14 alone, and "21-22. Which two…", or the same with an en dash, gives
    // the range 21 to 22; the prompt may be empty, as for a gap in notes.
    static const std::regex question_pattern(R"(^(\d{1,3})(?:\s*[-–]\s*(\d{1,3}))?\.(?:\s+(.*))?$)");
    // An option key is one capital letter or up to five of i, v and x, then a dot and text: "B. a
    // park" or "iv. Rising costs".
    static const std::regex option_pattern(R"(^([A-Z]|[ivx]{1,5})\.\s+(.+)$)");
    // A gap in the notes, as "{{7}}", which must belong to a question of the same group.
    static const std::regex gap_pattern(R"(\{\{(\d+)\}\})");

    OJson content = OJson::object();
    // Minutes come from the header; a section with no time line gets none, and the card then shows
    // 0.
    if (times_.count(section)) {
        content["minutes"] = times_[section].first;
        if (times_[section].second)
            content["review_minutes"] = *times_[section].second;
    }
    OJson blocks = OJson::array();

    // The block and group being read, as plain fields, turned into JSON when they end.
    struct Question {
        int line = 0;
        int number = 0;
        int last = 0;
        std::string prompt;
        OJson options = OJson::array();
        std::optional<std::string> answer;
        int answer_line = 0;
        std::optional<std::string> explanation;
    };
    struct Group {
        int line = 0;
        std::string type;
        std::vector<std::string> instructions;
        std::optional<int> word_limit;
        std::vector<std::string> context;
        int context_line = 0;
        OJson options = OJson::array();
        std::vector<Question> questions;
    };
    struct Block {
        int line = 0;
        int number = 0;
        std::string title;
        std::optional<std::string> media;
        std::optional<std::string> image;
        std::optional<std::string> instructions;
        std::optional<int> min_words;
        std::vector<std::string> text;
        std::vector<std::string> chart;
        std::vector<Group> groups;
    };
    std::optional<Block> block;
    // Where plain text lines go: the block's text, a group's instructions, or nowhere once the
    // group's first question is read.
    std::vector<std::string>* paragraphs = nullptr;
    // True while consecutive text lines belong to one paragraph; a blank line or a new heading
    // closes it.
    bool paragraph_open = false;
    // Counts across the whole section rather than per block, so questions run 1 to 40 through all
    // parts.
    int expected_number = 1;

    auto add_text = [&](const std::string& text) {
        // A point of a task's list ("- describe the course") is a paragraph of its
        // own, so that a letter's points can stand on consecutive lines.
        const bool point = writing && text.rfind("- ", 0) == 0;
        // Joins a line to the open paragraph with a space: "The city" then "grew fast" give "The
        // city grew fast". In writing, a line starting "- " always opens a new paragraph.
        if (paragraph_open && !paragraphs->empty() && !point)
            paragraphs->back() += " " + text;
        else
            paragraphs->push_back(text);
        paragraph_open = true;
    };

    auto finish_group = [&](Group& group, OJson& groups) {
        OJson json;
        json["type"] = group.type;
        if (!group.instructions.empty()) {
            std::string text;
            for (const std::string& paragraph : group.instructions)
                text += (text.empty() ? "" : "\n\n") + paragraph;
            json["instructions"] = text;
        }
        if (group.word_limit)
            json["word_limit"] = *group.word_limit;
        // Every number a question covers, so a range 21–22 lets the notes hold both {{21}} and
        // {{22}}.
        std::set<int> numbers;
        for (const Question& question : group.questions)
            for (int n = question.number; n <= question.last; ++n)
                numbers.insert(n);
        if (!group.context.empty()) {
            std::string text;
            for (size_t i = 0; i < group.context.size(); ++i)
                text += (i ? "\n" : "") + group.context[i];
            json["context"] = text;
            // Each gap is checked against the group's own numbers; a question with no gap is
            // allowed.
            for (std::sregex_iterator gap(text.begin(), text.end(), gap_pattern), end; gap != end; ++gap) {
                int number = std::stoi((*gap)[1]);
                if (!numbers.count(number))
                    error(file, group.context_line, "gap_without_question",
                          "the notes have a gap {{" + std::to_string(number) +
                              "}} but the group has no question " + std::to_string(number));
            }
        }
        if (!group.options.empty())
            json["options"] = group.options;
        if (group.questions.empty())
            error(file, group.line, "empty_group", "expected at least one question in the group");
        if ((group.type == "single_choice" || group.type == "matching") && group.options.empty())
            error(file, group.line, "missing_options",
                  "expected the group's options (\"A. …\") before its first question");
        // Single-choice and matching keys are checked against these group option keys; multiple
        // choice keeps options per question.
        std::set<std::string> keys;
        for (const OJson& option : group.options)
            keys.insert(option["key"].get<std::string>());
        OJson questions = OJson::array();
        for (Question& question : group.questions) {
            OJson item;
            // Multiple choice lists each number of its range and its own options; the other kinds
            // give one number.
            const bool several = group.type == "multi_choice";
            if (several) {
                OJson list = OJson::array();
                for (int n = question.number; n <= question.last; ++n)
                    list.push_back(n);
                item["numbers"] = list;
            } else {
                item["number"] = question.number;
            }
            if (!question.prompt.empty())
                item["prompt"] = question.prompt;
            if (several)
                item["options"] = question.options;
            const std::string label =
                "question " + std::to_string(question.number) +
                (question.last > question.number ? "–" + std::to_string(question.last) : "");
            // A question without a key is still listed and the loop goes on, so every missing key
            // in the group is reported in one run.
            if (!question.answer || question.answer->empty()) {
                error(file, question.line, "missing_key",
                      label + " has no key: expected a line \"answer: …\"");
                questions.push_back(item);
                continue;
            }
            int at = question.answer_line;
            if (several) {
                std::set<std::string> own;
                for (const OJson& option : question.options)
                    own.insert(option["key"].get<std::string>());
                // The letters must be the question's own options, each given once, and as many as
                // the range has numbers: "21-22." with options A to E takes "B, D", while "B"
                // alone or "B, B" is reported.
                std::vector<std::string> letters = split(*question.answer, ",");
                OJson list = OJson::array();
                std::set<std::string> seen;
                for (const std::string& letter : letters) {
                    if (!own.count(letter))
                        error(file, at, "key_not_an_option",
                              label + ": \"" + letter + "\" is not one of the question's options");
                    else if (!seen.insert(letter).second)
                        error(file, at, "key_repeated", label + ": \"" + letter + "\" is given twice");
                    list.push_back(letter);
                }
                if (static_cast<int>(letters.size()) != question.last - question.number + 1)
                    error(file, at, "key_count",
                          label + ": expected " + std::to_string(question.last - question.number + 1) +
                              " letters separated by commas");
                // There must be more options than letters to choose: two letters need at least
                // three options.
                if (question.options.size() <= letters.size())
                    error(file, question.line, "missing_options",
                          label + ": expected more options (\"A. …\") than letters to choose");
                item["answer"] = list;
            } else {
                // '|' separates alternative keys: "19th century | nineteenth century" accepts
                // both.
                std::vector<std::string> accepted = split(*question.answer, "|");
                std::set<std::string> allowed;
                // Fixed words for the judgement kinds, the group's option keys for single choice
                // and matching, and any text for completion. The message lists them in the set's
                // sorted order, as NO, NOT GIVEN, YES for ynng.
                if (group.type == "tfng")
                    allowed = {"TRUE", "FALSE", "NOT GIVEN"};
                else if (group.type == "ynng")
                    allowed = {"YES", "NO", "NOT GIVEN"};
                else if (group.type != "completion")
                    allowed = keys;
                for (const std::string& key : accepted) {
                    if (key.empty())
                        error(file, at, "missing_key", label + ": an empty key between \"|\"");
                    else if (group.type != "completion" && !allowed.count(key)) {
                        std::string expected;
                        for (const std::string& one : allowed)
                            expected += (expected.empty() ? "" : ", ") + one;
                        error(file, at, "key_not_an_option",
                              label + ": \"" + key + "\" is not among the options (" + expected + ")");
                    } else if (group.type == "completion" && group.word_limit &&
                               static_cast<int>(word_count(key)) > *group.word_limit)
                        error(file, at, "key_over_word_limit",
                              label + ": \"" + key + "\" has " + std::to_string(word_count(key)) +
                                  " words but the group allows " + std::to_string(*group.word_limit));
                }
                // One key is stored as a string and several as an array.
                if (accepted.size() == 1)
                    item["answer"] = accepted[0];
                else
                    item["answer"] = accepted;
                // Only completion takes alternative keys; any other kind has exactly one right
                // answer.
                if (group.type != "completion" && accepted.size() > 1)
                    error(file, at, "key_count", label + ": expected one key");
            }
            if (question.explanation)
                item["explanation"] = *question.explanation;
            questions.push_back(item);
        }
        json["questions"] = questions;
        groups.push_back(json);
    };

    auto finish_block = [&]() {
        // Called at every heading and at the end of the file; the reset below makes a second call
        // with no block in between do nothing.
        if (!block)
            return;
        Block& b = *block;
        OJson json;
        json["number"] = b.number;
        // Writing task headings keep their titles in task_titles_ instead of the package.
        if (!writing)
            json["title"] = b.title;
        // Every listening part needs its recording; its instructions are optional.
        if (section == "listening") {
            if (!b.media)
                error(file, b.line, "missing_recording",
                      "Part " + std::to_string(b.number) + " has no recording: expected \"audio: FILE\"");
            else
                json["audio"] = *b.media;
            if (b.instructions)
                json["instructions"] = *b.instructions;
        }
        // Paragraphs are joined with blank lines, as group instructions are.
        std::string text;
        for (const std::string& paragraph : b.text)
            text += (text.empty() ? "" : "\n\n") + paragraph;
        if (section == "reading") {
            if (text.empty())
                error(file, b.line, "missing_text", "expected the passage's text after its heading");
            json["text"] = text;
            if (b.image)
                json["image"] = *b.image;
        }
        if (writing) {
            task_titles_.push_back(b.title);
            // Task 1 becomes task1 and any other number task2; numbers above 2 were already
            // reported at the heading.
            json["kind"] = b.number == 1 ? "task1" : "task2";
            if (text.empty())
                error(file, b.line, "missing_text", "expected the task's prompt after its heading");
            json["prompt"] = text;
            if (b.image)
                json["image"] = *b.image;
            // The chart rows, from lines starting '|', joined by newlines.
            if (!b.chart.empty()) {
                std::string chart;
                for (size_t i = 0; i < b.chart.size(); ++i)
                    chart += (i ? "\n" : "") + b.chart[i];
                json["chart_data"] = chart;
            }
            if (b.min_words)
                json["min_words"] = *b.min_words;
        } else {
            // Turning each group into JSON is where its keys, gaps and options are checked.
            OJson groups = OJson::array();
            for (Group& group : b.groups)
                finish_group(group, groups);
            if (b.groups.empty())
                error(file, b.line, "empty_block", "expected at least one question group (\"## …\")");
            json["groups"] = groups;
        }
        blocks.push_back(json);
        block.reset();
    };

    for (const Line& line : *lines) {
        const std::string& text = line.text;
        std::smatch match;
        // A blank line ends the paragraph but nothing else; fields and questions can follow it.
        if (text.empty()) {
            paragraph_open = false;
            continue;
        }
        if (text.rfind("# ", 0) == 0) {
            // The previous block is finished before the new one starts, so blocks.size() below
            // counts only finished blocks.
            finish_block();
            if (!std::regex_match(text, match, block_pattern)) {
                // After two finished passages, for example, a malformed heading asks for "#
                // Passage 3: TITLE".
                error(file, line.number, "bad_heading",
                      "expected \"# " + block_word + " " + std::to_string(blocks.size() + 1) +
                          (writing ? "\"" : ": TITLE\""));
                // A malformed heading still opens a block, so the lines below it are read into
                // that block instead of each being reported as text outside a block.
                block = Block{};
            } else {
                block = Block{};
                block->number = std::stoi(match[1]);
                block->title = match[2].matched ? trim(match[2]) : "";
                // Numbers must run 1, 2, 3 in order: "# Part 3" after one part is reported, but
                // its block is read all the same.
                if (block->number != static_cast<int>(blocks.size()) + 1)
                    error(file, line.number, "block_out_of_order",
                          "expected " + block_word + " " + std::to_string(blocks.size() + 1));
                if (!writing && block->title.empty())
                    error(file, line.number, "bad_heading",
                          "expected a title after \"" + block_word + " N:\"");
                if (writing && block->number > 2)
                    error(file, line.number, "block_out_of_order", "a test has Task 1 and Task 2 only");
            }
            block->line = line.number;
            // Text now goes to the new block, and no paragraph is open yet.
            paragraphs = &block->text;
            paragraph_open = false;
            continue;
        }
        // Lines before the first heading are reported and otherwise ignored.
        if (!block) {
            error(file, line.number, "text_outside_block",
                  "expected \"# " + block_word + " 1\" before any text");
            continue;
        }
        Block& b = *block;
        if (text.rfind("## ", 0) == 0) {
            if (writing) {
                error(file, line.number, "unknown_kind", "a writing task has no question groups");
                continue;
            }
            Group group;
            group.line = line.number;
            // The kind is matched after "## " with case and outer blanks ignored, so "## True
            // False Not Given" gives tfng.
            auto kind = KINDS.find(lower(trim(text.substr(3))));
            if (kind == KINDS.end()) {
                error(file, line.number, "unknown_kind",
                      "unknown kind \"" + trim(text.substr(3)) +
                          "\": expected completion, single choice, multiple choice, matching, "
                          "true false not given or yes no not given");
                // An unknown kind is read as completion so the group's lines still get checked.
                group.type = "completion";
            } else {
                group.type = kind->second;
            }
            b.groups.push_back(std::move(group));
            // Text after a group heading becomes that group's instructions.
            paragraphs = &b.groups.back().instructions;
            paragraph_open = false;
            continue;
        }
        if (b.groups.empty()) {
            // The block's own fields and text.
            if (auto value = field(text, "audio"); value && section == "listening") {
                b.media = *value;
                add_media(file, line.number, *value, true);
            } else if (auto image = field(text, "image"); image && section != "listening") {
                b.image = *image;
                add_media(file, line.number, *image, false);
            } else if (auto words = field(text, "minimum words"); words && writing) {
                // A bad number leaves min_words empty as well as being reported.
                b.min_words = whole_number(*words);
                if (!b.min_words)
                    error(file, line.number, "bad_number", "expected \"minimum words: N\"");
            } else if (auto instructions = field(text, "instructions");
                       instructions && section == "listening") {
                b.instructions = *instructions;
            } else if (text[0] == '|' && writing) {
                b.chart.push_back(trim(text.substr(1)));
            } else {
                add_text(text);
            }
            continue;
        }
        Group& group = b.groups.back();
        // Answers, explanations and multiple-choice options attach to the group's latest question;
        // this is null before the first one.
        Question* question = group.questions.empty() ? nullptr : &group.questions.back();
        if (auto words = field(text, "word limit")) {
            group.word_limit = whole_number(*words);
            // Zero is refused too, since a completion key needs at least one word.
            if (!group.word_limit || *group.word_limit == 0)
                error(file, line.number, "bad_number", "expected \"word limit: N\" with N from 1");
        } else if (text[0] == '|') {
            if (group.context.empty())
                group.context_line = line.number;
            // The notes keep the rest of the line after "| " or, with no space, after "|"; the
            // first notes line is remembered for gap errors.
            group.context.push_back(text.size() > 1 && text[1] == ' ' ? text.substr(2) : text.substr(1));
        } else if (std::regex_match(text, match, question_pattern)) {
            Question next;
            next.line = line.number;
            next.number = std::stoi(match[1]);
            next.last = match[2].matched ? std::stoi(match[2]) : next.number;
            next.prompt = match[3].matched ? trim(match[3]) : "";
            const bool several = group.type == "multi_choice";
            // In multiple choice the range says how many letters to choose, so "21." alone is
            // refused; the other kinds take one number.
            if (several && next.last <= next.number)
                error(file, line.number, "bad_question",
                      "a multiple-choice question names its numbers as \"N-M.\", one per letter to choose");
            if (!several && next.last != next.number)
                error(file, line.number, "bad_question",
                      "only a multiple-choice question takes a range \"N-M.\"");
            // With question 5 expected, "8." reports questions 5–7 missing and "4." reports a
            // repeat; either way counting continues from the larger number.
            if (next.number < expected_number)
                error(file, line.number, "question_order",
                      "question " + std::to_string(next.number) + " is repeated or out of order: expected " +
                          std::to_string(expected_number));
            else if (next.number > expected_number)
                error(file, line.number, "question_missing",
                      "question" +
                          (next.number - expected_number > 1 ? "s " + std::to_string(expected_number) + "–"
                                                             : " ") +
                          std::to_string(next.number - 1) + " missing: expected question " +
                          std::to_string(expected_number));
            // A range moves the count past its last number: after "21-22." question 23 is
            // expected.
            expected_number = std::max(expected_number, next.last + 1);
            group.questions.push_back(std::move(next));
            // Once a question is read, free text is no longer accepted in this group.
            paragraphs = nullptr;
        } else if (std::regex_match(text, match, option_pattern)) {
            OJson option;
            option["key"] = match[1].str();
            option["text"] = trim(match[2]);
            // Multiple-choice options follow their question; the other kinds' options come before
            // the group's first question.
            if (question && group.type == "multi_choice")
                question->options.push_back(option);
            else if (!question && group.type != "multi_choice")
                group.options.push_back(option);
            else
                error(file, line.number, "misplaced_option",
                      group.type == "multi_choice"
                          ? "expected a multiple-choice question's options after the question"
                          : "expected the group's options before its first question");
        } else if (auto answer = field(text, "answer")) {
            // A second answer line is reported, while a later explanation line simply replaces the
            // earlier one.
            if (!question)
                error(file, line.number, "misplaced_key", "expected a question (\"N. …\") before its answer");
            else if (question->answer)
                error(file, line.number, "key_repeated", "the question has an answer already");
            else {
                question->answer = *answer;
                question->answer_line = line.number;
            }
        } else if (auto explanation = field(text, "explanation")) {
            if (!question)
                error(file, line.number, "misplaced_key",
                      "expected a question (\"N. …\") before its explanation");
            else
                question->explanation = *explanation;
        } else if (paragraphs && group.context.empty() && group.options.empty()) {
            add_text(text);
        } else {
            error(
                file, line.number, "unexpected_line",
                "expected a question (\"N. …\"), an option (\"A. …\"), \"answer: …\" or \"explanation: …\"");
        }
    }
    // The last block has no heading after it to end it.
    finish_block();
    // A section file with no headings, or only blank lines, is reported.
    if (blocks.empty())
        error(file, 0, "empty_section", "expected \"# " + block_word + " 1\"");
    if (writing) {
        content["tasks"] = blocks;
    } else {
        // Blocks are stored as parts, passages or tasks, the same names make_card reads back.
        content[section == "listening" ? "parts" : "passages"] = blocks;
    }
    test_.package[section] = content;
}

CompileResult Compiler::run() {
    std::error_code failed;
    // Every later check would fail on a missing folder, so this one ends the compile at once.
    if (!std::filesystem::is_directory(folder_, failed)) {
        error(folder_.filename().string(), 0, "not_a_folder", "expected a folder holding test.txt");
        return {std::nullopt, errors_};
    }
    // The header goes first, because read_section copies the section times it records.
    read_header();
    bool any = false;
    for (const char* section : SECTIONS) {
        const std::string file = std::string(section) + ".txt";
        // Each section file is optional, but a section given a time in the header must have its
        // file.
        if (std::filesystem::is_regular_file(folder_ / file)) {
            any = true;
            read_section(section);
        } else if (time_lines_.count(section)) {
            error(HEADER_FILE, time_lines_[section], "section_missing",
                  "the header gives " + std::string(section) + " a time but the folder has no " + file);
        }
    }
    // A test needs at least one section.
    if (!any)
        error(HEADER_FILE, 0, "no_sections",
              "expected listening.txt, reading.txt or writing.txt beside test.txt");
    // Read after the sections, because the transcript checks its parts against listening.txt's
    // parts.
    if (std::filesystem::is_regular_file(folder_ / TRANSCRIPT_FILE))
        read_transcript();
    // Runs once every media reference is known, and only on names that passed add_media.
    check_media();
    if (!errors_.empty())
        return {std::nullopt, errors_};
    // make_card runs only on a clean package, which it reads without checking its shape.
    make_card();
    return {std::move(test_), {}};
}

// The Listening transcript, one part after another:
//   # Part N                                             a part, numbered as in listening.txt
//   length: SECONDS seconds                              the recording's length
//   speaker: NAME = VOICE, pitch P, speed S              a speaker and the voice it is read in
//   [SECONDS] NAME: TEXT                                 a line and when it starts
void Compiler::read_transcript() {
    const std::string file = TRANSCRIPT_FILE;
    auto lines = read_lines(file);
    if (!lines)
        return;
    const OJson* parts = nullptr;
    // Without listening.txt, or when it could not be read, the package has no listening section
    // and the whole transcript is refused.
    if (test_.package.contains("listening"))
        parts = &test_.package["listening"]["parts"];
    if (!parts) {
        error(file, 0, "transcript_without_listening", "a transcript needs listening.txt beside it");
        return;
    }
    // "# Part 2" or "# Part 2: any title"; the title is taken from listening.txt, not from here.
    static const std::regex part_pattern(R"(^# Part (\d+)(?::.*)?$)");
    // "286.7 seconds": up to four digits and one decimal, read by seconds_value.
    static const std::regex length_pattern(R"(^(\d{1,4}(?:\.\d)?) seconds$)");
    // "Anna = en-gb, pitch 50, speed 160": a name, a voice of lower-case letters, digits, '+' and
    // '-' starting with a letter, a pitch of one or two digits and a speed of two or three digits,
    // range-checked below.
    static const std::regex speaker_pattern(
        R"(^(.+?)\s*=\s*([a-z][a-z0-9+-]{0,40})\s*,\s*pitch (\d{1,2})\s*,\s*speed (\d{2,3})$)");
    // "[12.5] Anna: Good morning": the start in seconds, the speaker up to the first colon, then
    // the text.
    static const std::regex line_pattern(R"(^\[(\d{1,4}(?:\.\d)?)\]\s+([^:]+):\s+(.+)$)");

    OJson out = OJson::array();
    struct Part {
        int line = 0;
        OJson json;
        // Voice, pitch and speed combinations already used in this part, so no two speakers sound
        // the same.
        std::set<std::string> voices;
        // Starts at -1 so that a first line at 0 seconds counts as later.
        double last_at = -1;
        int last_line = 0;
    };
    std::optional<Part> part;
    // Checks a finished part: it needs a length and at least one line, and its last line must
    // start before the recording ends, so a length of 286.7 with a line at [290] is reported.
    auto finish = [&]() {
        if (!part)
            return;
        const OJson& json = part->json;
        if (!json.contains("seconds"))
            error(file, part->line, "missing_length",
                  "Part " + std::to_string(json["number"].get<int>()) +
                      " has no length: expected \"length: SECONDS seconds\"");
        if (json["lines"].empty())
            error(file, part->line, "empty_transcript",
                  "expected the part's lines (\"[SECONDS] SPEAKER: TEXT\")");
        if (json.contains("seconds") && part->last_at >= json["seconds"].get<double>())
            error(file, part->last_line, "line_after_end", "the line starts after the recording ends");
        out.push_back(json);
        part.reset();
    };
    for (const Line& line : *lines) {
        const std::string& text = line.text;
        std::smatch match;
        if (text.empty())
            continue;
        if (text.rfind("# ", 0) == 0) {
            finish();
            // Parts are numbered by position, so even a wrong heading gets the next number and
            // stays aligned with listening.txt's parts.
            const int expected = static_cast<int>(out.size()) + 1;
            if (!std::regex_match(text, match, part_pattern) || std::stoi(match[1]) != expected) {
                error(file, line.number, "block_out_of_order",
                      "expected \"# Part " + std::to_string(expected) + "\"");
            }
            part = Part{};
            part->line = line.number;
            part->json["number"] = expected;
            // The title comes from the listening part at the same position; a part beyond
            // listening.txt's gets "" and is reported after the loop.
            part->json["title"] = expected <= static_cast<int>(parts->size())
                                      ? (*parts)[static_cast<size_t>(expected - 1)]["title"]
                                      : OJson("");
            part->json["speakers"] = OJson::array();
            part->json["lines"] = OJson::array();
            continue;
        }
        if (!part) {
            error(file, line.number, "text_outside_block", "expected \"# Part 1\" before any text");
            continue;
        }
        OJson& json = part->json;
        if (auto length = field(text, "length")) {
            // A length of zero, such as "0 seconds", is refused; otherwise the value is stored as
            // seconds.
            if (!std::regex_match(*length, match, length_pattern) || seconds_value(match[1]) <= 0)
                error(file, line.number, "bad_number",
                      "expected \"length: SECONDS seconds\", as in 286.7 seconds");
            else
                json["seconds"] = seconds_value(match[1]);
        } else if (auto speaker = field(text, "speaker")) {
            if (!std::regex_match(*speaker, match, speaker_pattern)) {
                error(file, line.number, "bad_speaker",
                      "expected \"speaker: NAME = VOICE, pitch 0-99, speed 80-450\"");
                continue;
            }
            const std::string name = trim(match[1]);
            const int pitch = std::stoi(match[3]);
            const int speed = std::stoi(match[4]);
            bool known = false;
            for (const OJson& one : json["speakers"])
                known = known || one["name"] == name;
            // Speed must be 80 to 450; a repeated name and a voice already used in the part are
            // reported too.
            if (known)
                error(file, line.number, "repeated_field", "the speaker \"" + name + "\" is given twice");
            else if (speed < 80 || speed > 450)
                error(file, line.number, "bad_speaker", "expected a speed from 80 to 450 words a minute");
            else if (!part->voices
                          .insert(match[2].str() + "/" + std::to_string(pitch) + "/" + std::to_string(speed))
                          .second)
                error(
                    file, line.number, "same_voice",
                    "\"" + name +
                        "\" has the voice of another speaker of the part; change its voice, pitch or speed");
            // The speaker is listed even after an error, so its lines are not also reported as
            // unknown.
            OJson one;
            one["name"] = name;
            one["voice"] = match[2].str();
            one["pitch"] = pitch;
            one["speed"] = speed;
            json["speakers"].push_back(one);
        } else if (std::regex_match(text, match, line_pattern)) {
            const double at = seconds_value(match[1]);
            const std::string name = trim(match[2]);
            bool known = false;
            for (const OJson& one : json["speakers"])
                known = known || one["name"] == name;
            if (!known)
                error(file, line.number, "unknown_speaker",
                      "\"" + name + "\" is not a speaker of the part: expected \"speaker: " + name +
                          " = …\" above");
            // Starts must strictly increase; last_at moves on even after an error, so each later
            // line is compared with the one just before it.
            if (at <= part->last_at)
                error(file, line.number, "line_order", "expected a line to start after the one before it");
            part->last_at = at;
            part->last_line = line.number;
            OJson one;
            one["speaker"] = name;
            one["at"] = at;
            one["text"] = trim(match[3]);
            json["lines"].push_back(one);
        } else {
            error(file, line.number, "unexpected_line",
                  "expected \"length: …\", \"speaker: …\" or a line \"[SECONDS] SPEAKER: TEXT\"");
        }
    }
    finish();
    // Every listening part needs a transcript part, and there may be no more transcript parts than
    // listening parts.
    for (size_t i = out.size(); i < parts->size(); ++i)
        error(file, 0, "missing_transcript", "Part " + std::to_string(i + 1) + " has no transcript");
    if (out.size() > parts->size())
        error(file, 0, "block_out_of_order",
              "the transcript has more parts than listening.txt (" + std::to_string(parts->size()) + ")");
    // Kept in the companion, which make_card later rebuilds while carrying the transcript over.
    test_.companion["transcript"]["parts"] = out;
}

// The catalogue card: the test's title and, per section, its minutes, how many
// questions and parts it has and the parts' topics.
void Compiler::make_card() {
    OJson card;
    card["id"] = test_.id;
    card["title"] = test_.package["title"];
    card["variant"] = test_.package["variant"];
    OJson outline = OJson::object();
    OJson topics = OJson::object();
    for (const char* section : SECTIONS) {
        if (!test_.package.contains(section))
            continue;
        const OJson& content = test_.package[section];
        const std::string name = section;
        // Blocks are read back under the names read_section stored them with.
        const OJson& blocks = content[name == "listening" ? "parts"
                                      : name == "reading" ? "passages"
                                                          : "tasks"];
        int questions = 0;
        OJson titles = OJson::array();
        for (size_t i = 0; i < blocks.size(); ++i) {
            const OJson& block = blocks[i];
            // Writing titles come from task_titles_, filled one per task in the same order as the
            // tasks.
            titles.push_back(name == "writing" ? OJson(task_titles_.at(i)) : block["title"]);
            if (name == "writing")
                ++questions;
            // Each question counts once and a multiple-choice question once per number, so groups
            // with questions 1 to 10 and "21-22." count 12; each writing task counts as one.
            for (const OJson& group : block.value("groups", OJson::array()))
                for (const OJson& question : group["questions"])
                    questions +=
                        question.contains("numbers") ? static_cast<int>(question["numbers"].size()) : 1;
        }
        OJson one;
        // A section with no time in the header shows 0 minutes.
        one["minutes"] = content.value("minutes", 0);
        one["questions"] = questions;
        one["parts"] = blocks.size();
        outline[name] = one;
        topics[name] = titles;
    }
    card["outline"] = outline;
    card["topics"] = topics;
    // The companion is rebuilt so the card comes first, keeping a transcript when one was read.
    OJson companion;
    companion["card"] = card;
    if (test_.companion.contains("transcript"))
        companion["transcript"] = test_.companion["transcript"];
    test_.companion = companion;
}

} // namespace

CompileResult compile_test_source(const std::filesystem::path& folder, const MediaCheck& check,
                                  MediaFiles media) {
    // A fresh Compiler for each call, since its state is built up for one folder.
    return Compiler(folder, check, media).run();
}

} // namespace diraz::centre
