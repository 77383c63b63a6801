#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

// Slows down guessing of access codes and of the teacher code. Every wrong code
// from a client address (or at the teacher's sign-in) is remembered for a
// minute; past the first few, the reply to each further wrong one is held back
// for longer, up to max_hold. A right code is never held back: the brake only
// ever sees codes that were wrong.
namespace diraz::centre {

class GuessBrake {
  public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::seconds window{60};
    // Wrong codes in a window answered at once: students behind one address (the
    // centre's proxy) who mistype now and then.
    static constexpr int free_failures = 30;
    static constexpr std::chrono::milliseconds step{250};
    static constexpr std::chrono::milliseconds max_hold{10'000};

    // How long the reply to a wrong code is held back when it is the
    // failures-th in the window (counting itself).
    static std::chrono::milliseconds hold_for(int failures);

    // Records a wrong code under key (a client address, or the teacher's
    // sign-in) and returns how long its reply is held back.
    std::chrono::milliseconds failed(const std::string& key, Clock::time_point now);

  private:
    static constexpr size_t max_keys = 10'000;

    std::mutex m_mutex;
    std::map<std::string, std::deque<Clock::time_point>> m_failures;
};

} // namespace diraz::centre
