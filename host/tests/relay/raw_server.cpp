/*
 * Runs a small blocking HTTP server on an IPv4 loopback address so tests can send any bytes they
 * like as a reply. The constructor binds and listens, then starts an acceptor thread. Each
 * accepted socket gets its own worker thread, which reads one request head and body through
 * RawConnection, records them under m_mutex, runs the handler and closes the socket. The
 * destructor stops accepting, shuts down every connection still open so blocked handlers wake, and
 * joins every thread. http_reply builds a complete reply, and closed_port finds a port that
 * nothing listens on.
 */
#include "raw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace diraz::relay::testing {

namespace {

// Port 0 asks the kernel to pick a free port at bind time.
sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Reads back the port the kernel assigned when the socket was bound to port 0.
int bound_port(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Lowercasing the whole head lets the header name match in any case. Searching with a leading CRLF
// skips the request line and rejects names such as "x-content-length". 17 is the length of
// "\r\ncontent-length:", so stoul starts at the value, skips the space and stops at the CR:
// "Content-Length: 12" gives 12. With no such header the result is 0.
std::size_t content_length(const std::string& head) {
    std::string lowered = head;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    std::size_t at = lowered.find("\r\ncontent-length:");
    if (at == std::string::npos)
        return 0;
    return std::stoul(lowered.substr(at + 17));
}

} // namespace

// Takes the text between the first two spaces of the request line, so "GET /public/apps/x
// HTTP/1.1" gives "/public/apps/x".
std::string RawConnection::target() const {
    std::size_t first = m_head.find(' ');
    std::size_t second = m_head.find(' ', first + 1);
    return m_head.substr(first + 1, second - first - 1);
}

// Reads until the blank line that ends the head, then keeps reading until the body holds
// Content-Length bytes. It returns false if the peer closes or recv fails first. Bytes that
// arrived after the head in the same read start the body, and bytes beyond Content-Length stay in
// it.
bool RawConnection::read_request() {
    std::string data;
    char buffer[16384];
    std::size_t end = std::string::npos;
    while ((end = data.find("\r\n\r\n")) == std::string::npos) {
        ssize_t got = recv(m_fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        data.append(buffer, static_cast<std::size_t>(got));
    }
    // end + 2 keeps the CRLF of the last header line, so every header line ends in CRLF. end + 4
    // skips the blank line.
    m_head = data.substr(0, end + 2);
    m_body = data.substr(end + 4);
    std::size_t wanted = content_length(m_head);
    while (m_body.size() < wanted) {
        ssize_t got = recv(m_fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        m_body.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

// Loops because a single send may write fewer bytes than asked. MSG_NOSIGNAL turns a write to a
// closed peer into a false return instead of a SIGPIPE.
bool RawConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Discards input until recv returns 0 or fails. The destructor's shutdown of open sockets ends
// this wait when the server stops.
void RawConnection::wait_for_close() {
    char buffer[4096];
    while (recv(m_fd, buffer, sizeof buffer, 0) > 0) {
    }
}

RawServer::RawServer(Handler handler, const char* address_text)
    : m_handler(std::move(handler)), m_address(address_text) {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    // Only the host part of the address changes here, so the port stays 0 and the kernel still
    // chooses it.
    if (inet_pton(AF_INET, address_text, &address.sin_addr) != 1)
        throw std::runtime_error("test server address is not an IPv4 address");
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listener, 512) != 0)
        throw std::runtime_error("test server could not listen");
    m_port = bound_port(m_listener);
    m_acceptor = std::thread([this] { accept_loop(); });
}

// The order matters. Setting m_stopping and then shutting down the listener makes accept4 fail, so
// the acceptor can be joined. The workers are swapped out under the lock and joined outside it,
// because each worker takes m_mutex before it finishes.
RawServer::~RawServer() {
    m_stopping = true;
    shutdown(m_listener, SHUT_RDWR);
    m_acceptor.join();
    close(m_listener);
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(m_mutex);
        for (int fd : m_open_fds)
            shutdown(fd, SHUT_RDWR);
        workers.swap(m_workers);
    }
    for (auto& worker : workers)
        worker.join();
}

std::string RawServer::url(std::string_view path) const {
    return "http://" + m_address + ":" + std::to_string(m_port) + std::string(path);
}

std::vector<std::string> RawServer::heads() const {
    std::lock_guard lock(m_mutex);
    return m_heads;
}

std::vector<std::string> RawServer::bodies() const {
    std::lock_guard lock(m_mutex);
    return m_bodies;
}

void RawServer::accept_loop() {
    while (!m_stopping) {
        int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // The stop check and the registration of the fd and worker happen under one lock. An fd
        // accepted after the destructor began is therefore closed here and never handed to a
        // worker.
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            close(fd);
            return;
        }
        m_open_fds.push_back(fd);
        // Each worker removes its own fd from m_open_fds and closes it under the lock, so the
        // destructor never shuts down an fd number that has already been closed and reused.
        m_workers.emplace_back([this, fd] {
            RawConnection connection(fd);
            if (connection.read_request()) {
                {
                    std::lock_guard inner(m_mutex);
                    m_heads.push_back(connection.head());
                    m_bodies.push_back(connection.body());
                }
                m_handler(connection);
            }
            std::lock_guard inner(m_mutex);
            m_open_fds.erase(std::find(m_open_fds.begin(), m_open_fds.end(), fd));
            close(fd);
        });
    }
}

// Each header line in headers must end with CRLF, because the Content-Length line is appended
// right after them. For example, ("HTTP/1.1 200 OK", "", "{}") gives "HTTP/1.1 200
// OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}".
std::string http_reply(std::string_view status_line, std::string_view headers, std::string_view body) {
    std::string reply(status_line);
    reply += "\r\n";
    reply += headers;
    reply += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    reply += body;
    return reply;
}

// Binds to a kernel-chosen loopback port without listening, then closes the socket. A later
// connect to that port is refused unless something else has taken the port in the meantime.
int closed_port() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int port = bound_port(fd);
    close(fd);
    return port;
}

} // namespace diraz::relay::testing
