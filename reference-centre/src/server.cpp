// The HTTP side of the reference centre. This is the only file that sees the
// HTTP library; which part answers a request received whole is routes.cpp's, and
// everything the API means lives in centre.cpp.
//
// The HTTP library (libmicrohttpd) reads requests and writes replies on a few
// event-driven threads, so a connection that is slow to send its request, or
// sends nothing at all, costs a socket and a little memory but never a thread.
// Only a request received whole is handed to one of the threads that answer
// requests; while it is answered its connection is put aside (suspended) and
// taken up again with the reply. Each request must arrive whole within
// request_deadline, a client address may have only a few requests arriving at
// once, and the headers and the body have limits that are applied while they
// are read, chunked bodies included.

#include "server.h"

#include "routes.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace diraz::centre {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t max_body_bytes = 4 * 1024 * 1024;
// A test packed as a zip from the teacher's page goes to disk as it arrives, up to this size.
constexpr unsigned long long max_upload_bytes = 2ULL << 30;
// The request line and every header must fit in this much of a connection's memory.
constexpr size_t connection_memory_bytes = 32 * 1024;
constexpr int max_header_lines = 100;
// A request's line, headers and body must all have arrived by then.
constexpr auto request_deadline = std::chrono::seconds(10);
// A connection that sends or takes nothing for this long is closed.
constexpr unsigned idle_seconds = 10;
// Requests one client address may have arriving at once; a new one beyond
// this closes the one of that address that has been arriving longest.
constexpr size_t max_arriving_per_address = 32;

// Chooses which requests meet a fault. One generator, seeded from the command
// line, is drawn from in the order requests arrive, so a run of requests made
// one after another meets the same faults every time.
class FaultPlan {
  public:
    explicit FaultPlan(const FaultOptions& options) : m_options(options), m_random(options.seed) {}

    std::optional<FaultKind> next() {
        if (m_options.rate <= 0 || m_options.kinds.empty())
            return std::nullopt;
        std::lock_guard lock(m_mutex);
        std::uniform_real_distribution<double> share(0.0, 1.0);
        if (share(m_random) >= m_options.rate)
            return std::nullopt;
        std::uniform_int_distribution<size_t> pick(0, m_options.kinds.size() - 1);
        return m_options.kinds[pick(m_random)];
    }

  private:
    FaultOptions m_options;
    std::mt19937_64 m_random;
    std::mutex m_mutex;
};

// The threads that answer requests received whole.
class Workers {
  public:
    explicit Workers(size_t count) {
        for (size_t i = 0; i < count; ++i)
            m_threads.emplace_back([this] { work(); });
    }

    // Once the threads are finishing, a job runs at once on the caller's thread.
    void post(std::function<void()> job) {
        {
            std::lock_guard lock(m_mutex);
            if (!m_finishing) {
                m_jobs.push_back(std::move(job));
                job = nullptr;
            }
        }
        if (job)
            job();
        else
            m_ready.notify_one();
    }

    // Finishes every job posted and ends the threads.
    void finish() {
        {
            std::lock_guard lock(m_mutex);
            m_finishing = true;
        }
        m_ready.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
        m_threads.clear();
    }

    ~Workers() { finish(); }

  private:
    void work() {
        while (true) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [this] { return !m_jobs.empty() || m_finishing; });
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    bool m_finishing = false;
};

// The connections whose request is still arriving, with the time it began and
// the client's address. Closing one is a shutdown of its socket: the HTTP
// library then sees the connection end and cleans it up on its own thread. The
// library reports a connection's end before it closes the socket, under the
// same lock, so a socket shut down here is never one already reused.
class Arrivals {
  public:
    void begin(MHD_Connection* connection, int socket, const std::string& address) {
        std::lock_guard lock(m_mutex);
        std::vector<std::map<MHD_Connection*, Arrival>::iterator> same;
        for (auto it = m_arriving.begin(); it != m_arriving.end(); ++it)
            if (it->second.address == address)
                same.push_back(it);
        if (same.size() >= max_arriving_per_address) {
            auto oldest = *std::min_element(same.begin(), same.end(), [](const auto& a, const auto& b) {
                return a->second.began < b->second.began;
            });
            ::shutdown(oldest->second.socket, SHUT_RDWR);
            m_arriving.erase(oldest);
        }
        m_arriving[connection] = {socket, address, Clock::now()};
    }

    // The request arrived whole, or the connection ended.
    void end(MHD_Connection* connection) {
        std::lock_guard lock(m_mutex);
        m_arriving.erase(connection);
    }

    // Closes every connection whose request has been arriving past the deadline.
    void sweep() {
        std::lock_guard lock(m_mutex);
        const auto late = Clock::now() - request_deadline;
        std::erase_if(m_arriving, [&](const auto& entry) {
            if (entry.second.began > late)
                return false;
            ::shutdown(entry.second.socket, SHUT_RDWR);
            return true;
        });
    }

  private:
    struct Arrival {
        int socket = -1;
        std::string address;
        Clock::time_point began;
    };
    std::mutex m_mutex;
    std::map<MHD_Connection*, Arrival> m_arriving;
};

// Replies held back (to wrong codes): each connection stays put aside, holding
// no thread, until its time comes.
class Holder {
  public:
    Holder()
        : m_thread([this] {
              std::unique_lock lock(m_mutex);
              while (true) {
                  if (m_held.empty() && m_stopping)
                      return;
                  if (m_held.empty()) {
                      m_wake.wait(lock);
                      continue;
                  }
                  auto first = m_held.begin();
                  if (!m_stopping && Clock::now() < first->first) {
                      m_wake.wait_until(lock, first->first);
                      continue;
                  }
                  MHD_Connection* connection = first->second;
                  m_held.erase(first);
                  MHD_resume_connection(connection);
              }
          }) {}

    void resume_at(Clock::time_point at, MHD_Connection* connection) {
        {
            std::lock_guard lock(m_mutex);
            m_held.emplace(at, connection);
        }
        m_wake.notify_one();
    }

    // Resumes every held connection now and ends the thread.
    void finish() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

    ~Holder() { finish(); }

  private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::multimap<Clock::time_point, MHD_Connection*> m_held;
    bool m_stopping = false;
    std::thread m_thread;
};

// One request: its body as it arrives, and its reply once made.
struct Exchange {
    HttpRequest request;
    std::optional<HttpReply> reply;
    // A teacher's upload, written to request.upload as it arrives; removed with the exchange.
    int upload_fd = -1;
    unsigned long long upload_bytes = 0;

    ~Exchange() {
        if (upload_fd >= 0)
            ::close(upload_fd);
        if (!request.upload.empty()) {
            std::error_code ignored;
            std::filesystem::remove(request.upload, ignored);
        }
    }
};

// Writes all of a chunk, through short writes.
bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

std::string header(MHD_Connection* connection, const char* name) {
    const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    return value ? value : "";
}

std::string argument(MHD_Connection* connection, const char* name) {
    const char* value = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, name);
    return value ? value : "";
}

std::string address_of(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address && address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    else if (address && address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    return text;
}

MHD_Result queue(MHD_Connection* connection, const HttpReply& reply) {
    MHD_Response* response = nullptr;
    int status = reply.status;
    if (reply.drop) {
        response = MHD_create_response_from_callback(
            64, 64,
            [](void*, uint64_t, char*, size_t) -> ssize_t { return MHD_CONTENT_READER_END_WITH_ERROR; },
            nullptr, nullptr);
    } else if (reply.file) {
        int fd = ::open(reply.file->c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
            response = MHD_create_response_from_fd(static_cast<uint64_t>(info.st_size), fd);
        } else {
            if (fd >= 0)
                ::close(fd);
            return queue(connection,
                         json_reply(500, error_body("server_error", "The medium could not be read.")));
        }
    } else {
        response = MHD_create_response_from_buffer(reply.body.size(), const_cast<char*>(reply.body.data()),
                                                   MHD_RESPMEM_MUST_COPY);
    }
    if (!response)
        return MHD_NO;
    if (!reply.drop)
        MHD_add_response_header(response, "Content-Type", reply.content_type.c_str());
    for (const auto& [name, value] : reply.headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    // A connection serves one request: one kept open between a student's saves
    // would only wait, and the client opens a new one for its next request.
    MHD_add_response_header(response, "Connection", "close");
    MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(status), response);
    MHD_destroy_response(response);
    return queued;
}

class Server {
  public:
    Server(Centre& centre, TeacherDesk& teacher, const Options& options)
        : m_routes(centre, teacher), m_options(options), m_faults(options.fault),
          m_workers(static_cast<size_t>(options.threads)) {}

    bool start();
    int port() const { return m_port; }
    void stop();

  private:
    static MHD_Result on_request(void* self, MHD_Connection* connection, const char* url, const char* method,
                                 const char* version, const char* upload, size_t* upload_size, void** state);
    static void on_completed(void* self, MHD_Connection* connection, void** state,
                             MHD_RequestTerminationCode code);
    static void on_connection(void* self, MHD_Connection* connection, void** socket_state,
                              MHD_ConnectionNotificationCode code);

    MHD_Result received(MHD_Connection* connection, Exchange& exchange);
    MHD_Result begin_upload(MHD_Connection* connection, Exchange& exchange);
    void read_headers(MHD_Connection* connection, HttpRequest& request) const;

    Routes m_routes;
    const Options& m_options;
    FaultPlan m_faults;
    Holder m_holder;
    Workers m_workers;
    Arrivals m_arrivals;
    MHD_Daemon* m_daemon = nullptr;
    int m_port = 0;
    std::atomic<bool> m_stopping = false;
    std::thread m_sweeper;
    std::mutex m_sweep_mutex;
    std::condition_variable m_sweep_wake;
};

void Server::on_connection(void* self, MHD_Connection* connection, void**,
                           MHD_ConnectionNotificationCode code) {
    Server& server = *static_cast<Server*>(self);
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
        server.m_arrivals.end(connection);
        return;
    }
    const MHD_ConnectionInfo* socket = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    const MHD_ConnectionInfo* peer = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (socket)
        server.m_arrivals.begin(connection, socket->connect_fd,
                                address_of(peer ? peer->client_addr : nullptr));
}

void Server::on_completed(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
    delete static_cast<Exchange*>(*state);
    *state = nullptr;
}

MHD_Result Server::on_request(void* self, MHD_Connection* connection, const char* url, const char* method,
                              const char*, const char* upload, size_t* upload_size, void** state) {
    Server& server = *static_cast<Server*>(self);
    auto* exchange = static_cast<Exchange*>(*state);
    if (!exchange) {
        // The first call: the request line and the headers are in.
        exchange = new Exchange;
        exchange->request.method = method;
        exchange->request.path = url;
        *state = exchange;
        if (MHD_get_connection_values(connection, MHD_HEADER_KIND, nullptr, nullptr) > max_header_lines) {
            server.m_arrivals.end(connection);
            return queue(connection, json_reply(431, error_body("validation_error",
                                                                "The request has too many header lines.")));
        }
        const std::string length = header(connection, "Content-Length");
        unsigned long long declared = 0;
        auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), declared);
        const bool uploading = Routes::is_upload(exchange->request);
        if (!length.empty() && error == std::errc() && end == length.data() + length.size() &&
            declared > (uploading ? max_upload_bytes : max_body_bytes)) {
            server.m_arrivals.end(connection);
            return queue(connection,
                         json_reply(413, error_body("validation_error", "The request body is too large.")));
        }
        if (uploading)
            return server.begin_upload(connection, *exchange);
        return MHD_YES;
    }
    if (*upload_size > 0 && exchange->upload_fd >= 0) {
        // An upload goes to its file as it arrives; past the limit, or when the disk
        // refuses it, the connection closes and the file goes with the exchange.
        exchange->upload_bytes += *upload_size;
        if (exchange->upload_bytes > max_upload_bytes ||
            !write_all(exchange->upload_fd, upload, *upload_size))
            return MHD_NO;
        *upload_size = 0;
        return MHD_YES;
    }
    if (*upload_size > 0) {
        // The limit holds while the body arrives: a chunked body (whose length is not
        // declared) that passes it closes the connection there.
        if (exchange->request.body.size() + *upload_size > max_body_bytes)
            return MHD_NO;
        exchange->request.body.append(upload, *upload_size);
        *upload_size = 0;
        return MHD_YES;
    }
    if (exchange->reply)
        return queue(connection, *exchange->reply);
    if (exchange->upload_fd >= 0) {
        ::close(exchange->upload_fd);
        exchange->upload_fd = -1;
    }
    return server.received(connection, *exchange);
}

void Server::read_headers(MHD_Connection* connection, HttpRequest& request) const {
    request.authorization = header(connection, "Authorization");
    request.idempotency_key = header(connection, "Idempotency-Key");
    request.cookie = header(connection, "Cookie");
    request.csrf = header(connection, "X-Diraz-Csrf");
    request.origin_header = header(connection, "Origin");
    request.content_type = header(connection, "Content-Type");
    request.host = header(connection, "Host");
    request.forwarded_proto = header(connection, "X-Forwarded-Proto");
    request.expires = argument(connection, "expires");
    request.signature = argument(connection, "sig");
    const MHD_ConnectionInfo* peer = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    request.address = address_of(peer ? peer->client_addr : nullptr);
    request.port = m_port;
}

// The headers of a teacher's upload are in: only a signed-in page's upload is kept,
// streamed to a file of the test store. It may take longer to arrive than other
// requests; a connection that stalls still closes after the idle time.
MHD_Result Server::begin_upload(MHD_Connection* connection, Exchange& exchange) {
    read_headers(connection, exchange.request);
    m_arrivals.end(connection);
    if (std::optional<HttpReply> refused = m_routes.admit_upload(exchange.request))
        return queue(connection, *refused);
    const std::filesystem::path file = m_routes.upload_file();
    exchange.upload_fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (exchange.upload_fd < 0)
        return queue(connection,
                     json_reply(500, error_body("server_error", "The upload could not be kept.")));
    exchange.request.upload = file;
    return MHD_YES;
}

// The request is in whole: a fault when one is due, or its answer on a worker thread.
MHD_Result Server::received(MHD_Connection* connection, Exchange& exchange) {
    m_arrivals.end(connection);

    std::optional<FaultKind> fault = m_faults.next();
    if (fault == FaultKind::ServerError)
        return queue(connection, json_reply(500, error_body("server_error", "An injected server failure.")));
    if (fault == FaultKind::RateLimited) {
        HttpReply reply = json_reply(429, error_body("rate_limited", "An injected rate limit."));
        reply.headers.emplace_back("Retry-After", "1");
        return queue(connection, reply);
    }
    if (fault == FaultKind::Drop) {
        HttpReply reply;
        reply.drop = true;
        return queue(connection, reply);
    }

    read_headers(connection, exchange.request);

    MHD_suspend_connection(connection);
    m_workers.post([this, connection, &exchange, fault] {
        if (fault == FaultKind::Hang) {
            auto until = Clock::now() + std::chrono::seconds(m_options.fault.hang_seconds);
            while (!m_stopping && Clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            exchange.reply = json_reply(500, error_body("server_error", "An injected hang ended."));
        } else {
            if (fault == FaultKind::Delay)
                std::this_thread::sleep_for(std::chrono::milliseconds(m_options.fault.delay_ms));
            try {
                exchange.reply = m_routes.answer(exchange.request);
            } catch (const std::exception&) {
                exchange.reply =
                    json_reply(500, error_body("server_error", "The request could not be handled."));
            }
            // The reply itself is the normal one; the header lets a client that counts
            // faults tell this one from a slow machine.
            if (fault == FaultKind::Delay)
                exchange.reply->headers.emplace_back("X-Diraz-Fault", "delay");
        }
        if (exchange.reply->hold.count() > 0 && !m_stopping)
            m_holder.resume_at(Clock::now() + exchange.reply->hold, connection);
        else
            MHD_resume_connection(connection);
    });
    return MHD_YES;
}

bool Server::start() {
    // Slow connections cost a socket each, so the server may hold as many as the system allows.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    getrlimit(RLIMIT_NOFILE, &files);
    const unsigned connections = static_cast<unsigned>(
        std::clamp<rlim_t>(files.rlim_cur > 256 ? files.rlim_cur - 128 : 128, 128, 60'000));

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_options.port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const unsigned pollers = std::max(2u, std::thread::hardware_concurrency());
    m_daemon = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0,
                                nullptr, nullptr, &Server::on_request, this, MHD_OPTION_SOCK_ADDR,
                                reinterpret_cast<sockaddr*>(&address), MHD_OPTION_THREAD_POOL_SIZE, pollers,
                                MHD_OPTION_CONNECTION_LIMIT, connections, MHD_OPTION_CONNECTION_TIMEOUT,
                                idle_seconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, connection_memory_bytes,
                                MHD_OPTION_LISTEN_BACKLOG_SIZE, static_cast<unsigned>(SOMAXCONN),
                                MHD_OPTION_NOTIFY_COMPLETED, &Server::on_completed, this,
                                MHD_OPTION_NOTIFY_CONNECTION, &Server::on_connection, this, MHD_OPTION_END);
    if (!m_daemon)
        return false;
    const MHD_DaemonInfo* bound = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
    m_port = bound ? bound->port : m_options.port;
    m_sweeper = std::thread([this] {
        std::unique_lock lock(m_sweep_mutex);
        while (!m_stopping) {
            m_sweep_wake.wait_for(lock, std::chrono::milliseconds(250));
            m_arrivals.sweep();
        }
    });
    return true;
}

void Server::stop() {
    {
        std::lock_guard lock(m_sweep_mutex);
        m_stopping = true;
    }
    m_sweep_wake.notify_all();
    if (m_sweeper.joinable())
        m_sweeper.join();
    // Every request being answered resumes its connection before the library stops.
    m_workers.finish();
    m_holder.finish();
    if (m_daemon)
        MHD_stop_daemon(m_daemon);
    m_daemon = nullptr;
}

} // namespace

bool serve(Centre& centre, TeacherDesk& teacher, const Options& options,
           const std::function<void(int port)>& on_listening,
           const std::function<void(std::function<void()> stop)>& install_stopper) {
    Server server(centre, teacher, options);
    if (!server.start()) {
        server.stop();
        return false;
    }
    std::mutex mutex;
    std::condition_variable asked;
    bool stop = false;
    install_stopper([&] {
        std::lock_guard lock(mutex);
        stop = true;
        asked.notify_all();
    });
    on_listening(server.port());
    {
        std::unique_lock lock(mutex);
        asked.wait(lock, [&] { return stop; });
    }
    install_stopper(nullptr);
    server.stop();
    return true;
}

} // namespace diraz::centre
