#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace diraz::relay::testing {

// One accepted connection of a RawServer, with the request already read.
class RawConnection {
  public:
    explicit RawConnection(int fd) : m_fd(fd) {}

    const std::string& head() const { return m_head; }
    const std::string& body() const { return m_body; }
    // The request line's target ("/public/apps/x").
    std::string target() const;

    // Writes bytes as they are; false once the client has gone.
    bool send(std::string_view bytes);
    // Blocks until the client closes the connection (or the server stops).
    void wait_for_close();

    bool read_request();

  private:
    int m_fd;
    std::string m_head;
    std::string m_body;
};

// A deliberately small HTTP/1.1 server on 127.0.0.1 for replies no ordinary
// server library would send: hung, truncated, oversized, or written byte by
// byte. Every connection runs `handler` on its own thread after the request has
// been read, then is closed.
class RawServer {
  public:
    using Handler = std::function<void(RawConnection&)>;

    // Listens on 127.0.0.1 unless another IPv4 address is given (any address of
    // 127.0.0.0/8 reaches this computer's loopback interface).
    explicit RawServer(Handler handler, const char* address = "127.0.0.1");
    ~RawServer();

    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int port() const { return m_port; }
    std::string url(std::string_view path) const;

    // Request heads received so far, oldest first.
    std::vector<std::string> heads() const;
    std::vector<std::string> bodies() const;

  private:
    void accept_loop();

    Handler m_handler;
    std::string m_address;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    mutable std::mutex m_mutex;
    std::vector<std::thread> m_workers;
    std::vector<int> m_open_fds;
    std::vector<std::string> m_heads;
    std::vector<std::string> m_bodies;
};

// A complete reply with a Content-Length and "Connection: close".
std::string http_reply(std::string_view status_line, std::string_view headers, std::string_view body);

// A TCP port on 127.0.0.1 that nothing listens on.
int closed_port();

} // namespace diraz::relay::testing
