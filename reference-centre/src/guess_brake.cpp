#include "guess_brake.h"

#include <algorithm>

namespace diraz::centre {

std::chrono::milliseconds GuessBrake::hold_for(int failures) {
    if (failures <= free_failures)
        return std::chrono::milliseconds(0);
    // Grows by one step for each wrong code past the free ones: a script that
    // guesses in parallel soon waits the longest hold for every guess.
    return std::min<std::chrono::milliseconds>(step * (failures - free_failures), max_hold);
}

std::chrono::milliseconds GuessBrake::failed(const std::string& key, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    const auto forgotten = now - window;
    if (m_failures.size() >= max_keys && !m_failures.contains(key)) {
        // Many addresses at once: the ones whose last wrong code is oldest go first.
        std::erase_if(m_failures, [&](const auto& entry) { return entry.second.back() <= forgotten; });
        if (m_failures.size() >= max_keys)
            m_failures.erase(
                std::min_element(m_failures.begin(), m_failures.end(), [](const auto& a, const auto& b) {
                    return a.second.back() < b.second.back();
                }));
    }
    std::deque<Clock::time_point>& times = m_failures[key];
    while (!times.empty() && times.front() <= forgotten)
        times.pop_front();
    times.push_back(now);
    return hold_for(static_cast<int>(times.size()));
}

} // namespace diraz::centre
