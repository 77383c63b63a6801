#pragma once

#include "assessor.h"
#include "store.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

// The writing assessments the centre has made, each made once and kept: a read
// of an attempt or an assessment hands back the kept record instead of marking
// the text again. Records are kept in the store too, so a restarted centre does
// not mark them again either.
//
// Records are wanted while an attempt is read inside one of the store's
// transactions, where nothing may take long or call the store. There a record
// not yet made is only noted; the request makes what it noted once the
// transaction is over and builds its reply again (see Centre::with_records).
namespace diraz::centre {

class AssessmentBook {
  public:
    using Assess = std::function<Json(const AssessmentInput&)>;

    // Loads the records kept in the store; assess makes a new one.
    AssessmentBook(Store& store, Assess assess);

    // The record made for this input, or none yet: then the input is noted as
    // wanted by the calling thread.
    std::shared_ptr<const Json> find(const AssessmentInput& input) const;

    // Makes the records the calling thread noted as wanted since its last call,
    // and forgets the notes. Returns whether any was noted. Must not be called
    // inside a store transaction.
    bool make_wanted();

    // The record for this input, made now when it has not been. Must not be
    // called inside a store transaction.
    std::shared_ptr<const Json> record(const AssessmentInput& input);

    static std::string key_of(const AssessmentInput& input);

  private:
    std::shared_ptr<const Json> make(const std::string& key, const AssessmentInput& input);

    Store& m_store;
    Assess m_assess;
    mutable std::mutex m_mutex;
    std::condition_variable m_made;
    std::map<std::string, std::shared_ptr<const Json>> m_records;
    std::set<std::string> m_making;
    // Assessments made at once: a few long texts never take every processor.
    int m_free_makers;
    std::condition_variable m_maker_free;
};

} // namespace diraz::centre
