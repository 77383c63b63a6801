/*
 * Builds each writing assessment at most once per input key and shares the result. find looks the
 * key up under the lock and, on a miss, notes the input in a per-thread list. make_wanted later
 * builds this book's noted inputs through record and make. make lets one thread build a given key
 * while others wait on m_made, and caps how many assessments run at once through m_free_makers.
 */
#include "assessment_book.h"

#include "security.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace diraz::centre {

namespace {

// The book pointer keeps one thread's notes for different books apart.
struct Wanted {
    const AssessmentBook* book;
    AssessmentInput input;
};

// What this thread's requests found missing, until they make it.
thread_local std::vector<Wanted> wanted;

} // namespace

AssessmentBook::AssessmentBook(Store& store, Assess assess)
    : m_store(store), m_assess(std::move(assess)),
      m_free_makers(std::max(1, static_cast<int>(std::thread::hardware_concurrency()) / 2)) {
    // Without the kept records the centre still works; it marks each text once more.
    if (auto kept = m_store.assessment_records())
        for (auto& [key, record] : *kept)
            m_records[key] = std::make_shared<const Json>(std::move(record));
}

std::string AssessmentBook::key_of(const AssessmentInput& input) {
    const Json fields = {{"exam", input.exam},
                         {"task", input.task},
                         {"mode", input.mode},
                         {"prompt", input.prompt},
                         {"text", input.text},
                         {"feedback_language", input.feedback_language},
                         {"created_at", input.created_at}};
    // The key covers every field that shapes the record, so any change of text, prompt or language
    // gives a new record.
    return sha256_hex(fields.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::shared_ptr<const Json> AssessmentBook::find(const AssessmentInput& input) const {
    {
        std::lock_guard lock(m_mutex);
        auto found = m_records.find(key_of(input));
        if (found != m_records.end())
            return found->second;
    }
    // The note lives outside the object, so find stays const.
    wanted.push_back({this, input});
    return nullptr;
}

bool AssessmentBook::make_wanted() {
    std::vector<Wanted> mine;
    // Only this book's notes are taken; other books' notes stay for their own make_wanted.
    std::erase_if(wanted, [&](Wanted& entry) {
        if (entry.book != this)
            return false;
        mine.push_back(std::move(entry));
        return true;
    });
    for (const Wanted& entry : mine)
        record(entry.input);
    return !mine.empty();
}

std::shared_ptr<const Json> AssessmentBook::record(const AssessmentInput& input) {
    return make(key_of(input), input);
}

std::shared_ptr<const Json> AssessmentBook::make(const std::string& key, const AssessmentInput& input) {
    {
        std::unique_lock lock(m_mutex);
        // Another request making the same record is waited for rather than repeated.
        m_made.wait(lock, [&] { return !m_making.contains(key); });
        if (auto found = m_records.find(key); found != m_records.end())
            return found->second;
        // The key is claimed before waiting for a free maker, so later requests for it wait on
        // m_made instead of queueing a second build.
        m_making.insert(key);
        m_maker_free.wait(lock, [&] { return m_free_makers > 0; });
        --m_free_makers;
    }
    std::shared_ptr<const Json> made;
    try {
        made = std::make_shared<const Json>(m_assess(input));
    } catch (...) {
        std::lock_guard lock(m_mutex);
        ++m_free_makers;
        m_making.erase(key);
        m_maker_free.notify_one();
        m_made.notify_all();
        throw;
    }
    // A record that could not be kept is still handed out; it is made again after a restart.
    (void)m_store.keep_assessment_record(key, *made);
    {
        std::lock_guard lock(m_mutex);
        ++m_free_makers;
        m_making.erase(key);
        m_records[key] = made;
    }
    m_maker_free.notify_one();
    m_made.notify_all();
    return made;
}

} // namespace diraz::centre
