#pragma once

// How every HTTP server of the centre is set up: a fixed number of threads and
// a bounded queue of accepted connections. Shared by the centre and by the bare
// server the load benchmark compares it with, so that both run under the same
// rules. Include only where the HTTP library is included anyway.

#include <httplib.h>
#include <sys/socket.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace diraz::centre {

// A fixed set of threads taking connections from a queue of bounded length.
// When the queue is full, the thread that accepts connections waits for room,
// so a burst larger than the server can take waits in the kernel's backlog
// instead of growing the server's memory.
class BoundedPool final : public httplib::TaskQueue {
  public:
    BoundedPool(size_t threads, size_t queue_limit) : m_limit(queue_limit) {
        for (size_t i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { work(); });
    }

    void enqueue(std::function<void()> job) override {
        {
            std::unique_lock lock(m_mutex);
            m_room.wait(lock, [this] { return m_jobs.size() < m_limit || m_stopping; });
            m_jobs.push_back(std::move(job));
        }
        m_ready.notify_one();
    }

    void shutdown() override {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_ready.notify_all();
        m_room.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }

  private:
    void work() {
        while (true) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [this] { return !m_jobs.empty() || m_stopping; });
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            m_room.notify_one();
            job();
        }
    }

    size_t m_limit;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_room;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
};

// listening receives the listening socket once the server binds it; pass it to
// widen_backlog after a successful bind.
inline void configure_http_server(httplib::Server& server, size_t threads, socket_t& listening) {
    server.new_task_queue = [threads] { return new BoundedPool(threads, threads * 4); };
    // SO_REUSEADDR only: a second server on the same port must fail to start
    // rather than share the port.
    server.set_socket_options([&listening](socket_t sock) {
        listening = sock;
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Replies go out at once rather than waiting to be coalesced.
    server.set_tcp_nodelay(true);
    // A thread serves one connection at a time, so a connection kept open
    // between a student's saves would hold a thread for nothing: with three
    // hundred students saving every second the pool would be taken by idle
    // connections. Every reply therefore says "Connection: close" and the
    // client opens a new connection for its next request; a new connection
    // gets a second to send its request.
    server.set_keep_alive_max_count(1);
    server.set_keep_alive_timeout(1);
}

// The HTTP library listens with a backlog of five connections: three hundred
// students connecting in the same second would see most of their connection
// attempts dropped and retried by the kernel a second or more later. Listening
// again on the bound socket raises the backlog to the system's limit.
inline void widen_backlog(socket_t listening) {
    if (listening != INVALID_SOCKET)
        ::listen(listening, SOMAXCONN);
}

} // namespace diraz::centre
