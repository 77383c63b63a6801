/*
 * Exercises centre_call, the relay's JSON request to the centre, against RawServer instances.
 * Their handlers write raw HTTP bytes and record the request heads and bodies they receive. The
 * tests cover header order and content, the accepted methods, value checks on the token and the
 * idempotency key, decoding of reply bodies, redirects, time limits, connection pooling under
 * load, and shutdown. Most tests call centre_call_blocking and compare the outcome string, which
 * is either "status N" or an error code. The pool and shutdown tests use the asynchronous
 * centre_call with a callback instead.
 */
#include "relay_fixture.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>

namespace diraz::relay::testing {
namespace {

using namespace std::string_literals;

// A 200 reply carrying an empty JSON object, sent by the CentreCall fixture server on every
// connection.
const std::string ok_reply = http_reply("HTTP/1.1 200 OK", "Content-Type: application/json\r\n", "{}");

// Keeps, in the order they appear in the head, only the headers whose order the test checks, so
// any other header the client adds cannot change the comparison.
std::vector<std::string> relayed_header_names(const std::string& head) {
    static const std::set<std::string> relayed = {"Accept", "Host", "Authorization", "Idempotency-Key",
                                                  "Content-Type"};
    std::vector<std::string> names;
    for (const auto& [name, value] : header_lines(head)) {
        if (relayed.contains(name))
            names.push_back(name);
    }
    return names;
}

// Returns the value of the first header whose name matches exactly, case included. If none matches
// it returns "(absent)", so a missing header can be compared like any other value.
std::string header_value(const std::string& head, std::string_view wanted) {
    for (const auto& [name, value] : header_lines(head)) {
        if (name == wanted)
            return value;
    }
    return "(absent)";
}

class CentreCall : public RelayTest {
  protected:
    RawServer m_server{[](RawConnection& connection) { connection.send(ok_reply); }};
};

// Sends three requests: one with every optional field set, one with none, and a PUT with an empty
// token. It then checks each recorded head and body in the order they were sent.
TEST_F(CentreCall, HeadersAreSentInOrderAndOnlyWhenGiven) {
    auto full =
        request("POST", with_port("http://localhost:{port}/api/v1/public/apps/diraz/rooms/CV-4827/join/",
                                  m_server.port()));
    full.token = "tok-123";
    full.idempotency = "0b7c7a52-9c1e-4d4e-8f1a-2f0e4c1b9d10";
    full.body = nlohmann::json::parse(R"({"name": "Aziza", "lang": "uz", "extra": [1, 2.5, null]})");
    ASSERT_EQ(outcome(m_client->centre_call_blocking(full)), "status 200");

    auto bare = request("GET", m_server.url("/api/v1/public/apps/diraz/rooms/CV-4827/"));
    bare.body = nlohmann::json(nullptr); // a JSON null body counts as no body
    ASSERT_EQ(outcome(m_client->centre_call_blocking(bare)), "status 200");

    auto put = request("PUT", m_server.url("/api/v1/public/apps/diraz/attempts/a/answers/"));
    // An empty token still counts as given: it produces "Authorization: License " with nothing
    // after it, as checked below.
    put.token = "";
    ASSERT_EQ(outcome(m_client->centre_call_blocking(put)), "status 200");

    auto heads = m_server.heads();
    auto bodies = m_server.bodies();
    ASSERT_EQ(heads.size(), 3u);

    EXPECT_TRUE(heads[0].starts_with("POST /api/v1/public/apps/diraz/rooms/CV-4827/join/ HTTP/1.1\r\n"));
    // Host leads, as HTTP asks of clients; the others keep their given order.
    EXPECT_EQ(relayed_header_names(heads[0]), (std::vector<std::string>{"Host", "Accept", "Authorization",
                                                                        "Idempotency-Key", "Content-Type"}));
    EXPECT_EQ(header_value(heads[0], "Accept"), "application/json");
    EXPECT_EQ(header_value(heads[0], "Host"), with_port("localhost:{port}", m_server.port()));
    EXPECT_EQ(header_value(heads[0], "Authorization"), "License tok-123");
    EXPECT_EQ(header_value(heads[0], "Idempotency-Key"), "0b7c7a52-9c1e-4d4e-8f1a-2f0e4c1b9d10");
    EXPECT_EQ(header_value(heads[0], "Content-Type"), "application/json");
    // The User-Agent is fixed. The POST with a body must carry no Expect header, so the body
    // follows the head without an interim reply.
    EXPECT_EQ(header_value(heads[0], "User-Agent"), "CorvantelDIRAZ/2.0.0 (linux)");
    EXPECT_EQ(header_value(heads[0], "Expect"), "(absent)");
    // The body is serialised compactly with keys in sorted order, which is how nlohmann::json
    // stores objects; that is why "extra" comes first.
    EXPECT_EQ(bodies[0], R"({"extra":[1,2.5,null],"lang":"uz","name":"Aziza"})");

    // Without a rewrite the Host header names the address as given.
    EXPECT_TRUE(heads[1].starts_with("GET /api/v1/public/apps/diraz/rooms/CV-4827/ HTTP/1.1\r\n"));
    EXPECT_EQ(relayed_header_names(heads[1]), (std::vector<std::string>{"Host", "Accept"}));
    EXPECT_EQ(header_value(heads[1], "Host"), with_port("127.0.0.1:{port}", m_server.port()));
    // A body-less GET sends no Content-Length at all, whereas the body-less PUT below sends "0".
    EXPECT_EQ(header_value(heads[1], "Content-Length"), "(absent)");
    EXPECT_EQ(bodies[1], "");

    EXPECT_TRUE(heads[2].starts_with("PUT /api/v1/public/apps/diraz/attempts/a/answers/ HTTP/1.1\r\n"));
    EXPECT_EQ(relayed_header_names(heads[2]), (std::vector<std::string>{"Host", "Accept", "Authorization"}));
    EXPECT_EQ(header_value(heads[2], "Authorization"), "License ");
    EXPECT_EQ(header_value(heads[2], "Content-Length"), "0");
}

// The address is judged first, so a bad or insecure address reports its own code even when the
// method is also wrong. Methods must match exactly: "get", "GET " and the empty string are
// refused.
TEST_F(CentreCall, MethodIsCheckedAfterTheAddress) {
    struct Case {
        const char* method;
        std::string url;
        const char* outcome;
    };
    const std::string good = m_server.url("/api/v1/public/apps/diraz/rooms/");
    const Case cases[] = {
        {"GET", good, "status 200"},
        {"POST", good, "status 200"},
        {"PUT", good, "status 200"},
        {"get", good, "bad_method"},
        {"DELETE", good, "bad_method"},
        {"PATCH", good, "bad_method"},
        {"", good, "bad_method"},
        {"GET ", good, "bad_method"},
        {"get", "ftp://127.0.0.1/api/v1/public/apps/", "bad_url"},
        {"DELETE", m_server.url("/api/v1/rooms/"), "bad_url"},
        {"get", "http://192.168.1.5/api/v1/public/apps/", "insecure_url"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(m_client->centre_call_blocking(request(c.method, c.url))), c.outcome)
            << c.method << " " << c.url;
    }
    // Only the three accepted methods reached the server.
    EXPECT_EQ(m_server.heads().size(), 3u);
}

// A token or key containing CR, LF, NUL or DEL must fail with "network" before anything is sent,
// so no value can split into extra header lines.
TEST_F(CentreCall, TokenOrKeyThatIsNotAHeaderValueFailsWithoutSending) {
    const std::string url = m_server.url("/api/v1/public/apps/diraz/rooms/");
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {"tok\r\nX-Injected: 1", std::nullopt},
        {"tok\nX-Injected: 1", std::nullopt},
        {std::string("tok\0en", 6), std::nullopt},
        {std::nullopt, "key\rX"},
        {std::nullopt, "key\x7f"},
    };
    for (const auto& [token, key] : cases) {
        auto call = request("POST", url);
        call.token = token;
        call.idempotency = key;
        auto result = m_client->centre_call_blocking(call);
        EXPECT_EQ(outcome(result), "network");
        // The error text never carries the token.
        if (token && !result.ok()) {
            EXPECT_EQ(result.error().find("tok"), std::string::npos);
        }
    }
    // The server count is checked after the loop, so a single case that reached the server fails
    // the test.
    EXPECT_TRUE(m_server.heads().empty());

    // A tab is allowed inside a header value.
    auto call = request("GET", url);
    call.token = "a\tb";
    EXPECT_EQ(outcome(m_client->centre_call_blocking(call)), "status 200");
}

// Any HTTP status is an answer, not an error. The body becomes JSON when it parses and null
// otherwise, as with empty, 204 and HTML replies. A declared latin-1 charset is converted to
// UTF-8, and a UTF-16LE byte-order mark selects UTF-16. A UTF-8 mark overrides the declared
// charset, invalid bytes are replaced rather than refused, and chunked bodies are joined.
TEST_F(CentreCall, EveryStatusIsAnAnswerWithAJsonOrNullBody) {
    struct Case {
        const char* name;
        std::string reply;
        int status;
        nlohmann::json body;
    };
    const Case cases[] = {
        {"404 with a code",
         http_reply("HTTP/1.1 404 Not Found", "Content-Type: application/json\r\n",
                    R"({"code":"room_not_found"})"),
         404,
         {{"code", "room_not_found"}}},
        {"500 with a code",
         http_reply("HTTP/1.1 500 Internal Server Error", "", R"({"code":"server"})"),
         500,
         {{"code", "server"}}},
        {"204", "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n", 204, nullptr},
        {"empty 200", http_reply("HTTP/1.1 200 OK", "Content-Type: application/json\r\n", ""), 200, nullptr},
        {"html",
         http_reply("HTTP/1.1 502 Bad Gateway", "Content-Type: text/html\r\n", "<html><h1>502</h1></html>"),
         502, nullptr},
        {"latin1 charset",
         http_reply("HTTP/1.1 200 OK", "Content-Type: application/json; charset=ISO-8859-1\r\n",
                    "{\"name\":\"Caf\xE9\"}"),
         200,
         {{"name", "Caf\xC3\xA9"}}},
        {"utf-16le with mark",
         http_reply("HTTP/1.1 200 OK", "Content-Type: application/json\r\n",
                    "\xFF\xFE{\0\"\0n\0\"\0:\0\"\0\x16\x04\"\0}\0"s),
         200,
         {{"n", "\xD0\x96"}}},
        {"utf-8 mark beats the charset",
         http_reply("HTTP/1.1 200 OK", "Content-Type: application/json; charset=latin1\r\n",
                    "\xEF\xBB\xBF{\"n\":\"\xC3\xA9\"}"),
         200,
         {{"n", "\xC3\xA9"}}},
        {"invalid utf-8",
         http_reply("HTTP/1.1 200 OK", "",
                    "{\"n\":\"a\xFF"
                    "b\"}"),
         200,
         {{"n", "a\xEF\xBF\xBD"
                "b"}}},
        {"chunked",
         "HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
         "3\r\n[1,\r\n2\r\n2]\r\n0\r\n\r\n",
         201,
         {1, 2}},
    };
    for (const auto& c : cases) {
        // Each case gets its own server and port, and the server sends that case's reply bytes on
        // each connection.
        RawServer server([&c](RawConnection& connection) { connection.send(c.reply); });
        auto answer = m_client->centre_call_blocking(request("GET", server.url("/public/apps/x")));
        ASSERT_TRUE(answer.ok()) << c.name << ": " << answer.error();
        EXPECT_EQ(answer->status, c.status) << c.name;
        EXPECT_EQ(answer->body, c.body) << c.name;
    }
}

// Converting to ordered_json keeps insertion order, so this pins the order the conversion writes:
// status first, then body. A null body stays an explicit null.
TEST(CentreAnswerJson, StatusComesBeforeBody) {
    nlohmann::ordered_json reply = CentreAnswer{404, {{"code", "room_not_found"}}};
    EXPECT_EQ(reply.dump(), R"({"status":404,"body":{"code":"room_not_found"}})");
    reply = CentreAnswer{204, nullptr};
    EXPECT_EQ(reply.dump(), R"({"status":204,"body":null})");
}

// Each request to ".../N" is redirected to ".../N-1" until 0 answers 200. Starting at 10 takes ten
// redirects and succeeds; starting at 11 takes eleven and fails with "network".
TEST_F(CentreCall, RedirectsAreFollowedUpToTen) {
    RawServer server([](RawConnection& connection) {
        std::string target = connection.target();
        // The hop count is the number after the last slash. For example, "/public/apps/hop/10"
        // gives 10 and is redirected to the relative location "/public/apps/hop/9".
        int hop = std::stoi(target.substr(target.rfind('/') + 1));
        if (hop == 0) {
            connection.send(http_reply("HTTP/1.1 200 OK", "", R"({"arrived":true})"));
            return;
        }
        std::string next = target.substr(0, target.rfind('/') + 1) + std::to_string(hop - 1);
        connection.send(http_reply("HTTP/1.1 302 Found", "Location: " + next + "\r\n", ""));
    });
    auto answer = m_client->centre_call_blocking(request("GET", server.url("/public/apps/hop/10")));
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->body, nlohmann::json({{"arrived", true}}));
    EXPECT_EQ(outcome(m_client->centre_call_blocking(request("GET", server.url("/public/apps/hop/11")))),
              "network");
}

// Under short_limits(), a server that never answers ends as "timeout". A server that sends a head
// and part of a 100-byte body and then stalls ends as "network".
TEST(CentreCallLimits, SilentServerTimesOutButAStalledBodyIsANetworkFailure) {
    auto client = make_client(short_limits());
    RawServer silent([](RawConnection& connection) { connection.wait_for_close(); });
    EXPECT_EQ(outcome(client->centre_call_blocking(request("GET", silent.url("/public/apps/x")))), "timeout");

    RawServer stalled([](RawConnection& connection) {
        connection.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"partial\":");
        connection.wait_for_close();
    });
    EXPECT_EQ(outcome(client->centre_call_blocking(request("GET", stalled.url("/public/apps/x")))),
              "network");
}

TEST(CentreCallLimits, UnreachableWithinTheConnectLimitTimesOut) {
    // A listener whose accept queue is full drops further connection attempts,
    // so the connection is never established.
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // With a backlog of 0, the filler's connection, which is never accepted, occupies the queue,
    // so the client's connection attempt gets no answer.
    ASSERT_EQ(listen(listener, 0), 0);
    socklen_t length = sizeof address;
    // The bind used port 0, so the kernel chose the port; getsockname writes it back into address
    // for the filler and the URL.
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    Limits limits = test_limits();
    // Only the connect limit is changed from test_limits(), set to one second, so that connecting
    // never completes within it and the call must end as "timeout".
    limits.connect = 1s;
    auto client = make_client(limits);
    std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/public/apps/x";
    EXPECT_EQ(outcome(client->centre_call_blocking(request("GET", url))), "timeout");
    close(filler);
    close(listener);
}

// A refused connection fails at once and reports "network", unlike the unanswered connection
// above, which reports "timeout".
TEST_F(CentreCall, RefusedConnectionIsANetworkFailure) {
    std::string url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/public/apps/x";
    EXPECT_EQ(outcome(m_client->centre_call_blocking(request("GET", url))), "network");
}

// Fires 200 asynchronous calls at an httplib server at once. It checks that each callback receives
// its own echoed body and runs off the calling thread. It then checks that twenty later blocking
// calls reuse connections the burst opened, judged by the client port the server saw.
TEST(CentreCallPool, ManyConcurrentCallsShareThePool) {
    constexpr int calls = 200;
    httplib::Server server;
    // One server thread per connection, so the burst is not limited by the
    // test server; connections stay open for reuse.
    server.new_task_queue = [] { return new httplib::ThreadPool(calls + 16); };
    // httplib closes a kept-alive connection after a set number of requests; raising that number
    // to 1000 keeps the burst's connections open for the follow-up calls.
    server.set_keep_alive_max_count(1000);
    std::mutex ports_mutex;
    std::vector<int> ports;
    server.Post(R"(/public/apps/echo/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(ports_mutex);
            // remote_port is the client-side port of the connection, which identifies the
            // connection a request came over.
            ports.push_back(req.remote_port);
        }
        nlohmann::json body = nlohmann::json::parse(req.body);
        // The server adds "n" taken from the path, so call i expects {"i": i, "n": i}, which ties
        // each callback to its own request.
        body["n"] = std::stoi(req.matches[1]);
        res.set_content(body.dump(), "application/json");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });

    {
        auto client = make_client();
        std::mutex mutex;
        std::condition_variable finished;
        int done = 0;
        int good = 0;
        const auto caller = std::this_thread::get_id();
        // Starts true and is cleared by any callback that runs on the test's own thread.
        std::atomic<bool> ran_off_caller{true};
        for (int i = 0; i < calls; ++i) {
            auto call = request("POST", "http://127.0.0.1:" + std::to_string(port) + "/public/apps/echo/" +
                                            std::to_string(i));
            call.body = nlohmann::json{{"i", i}};
            // i is captured by value, so each callback checks against its own request.
            client->centre_call(std::move(call), [&, i](Result<CentreAnswer> result) {
                if (std::this_thread::get_id() == caller)
                    ran_off_caller = false;
                bool right = result.ok() && result->status == 200 &&
                             result->body == nlohmann::json{{"i", i}, {"n", i}};
                std::lock_guard lock(mutex);
                good += right ? 1 : 0;
                ++done;
                finished.notify_one();
            });
        }
        {
            std::unique_lock lock(mutex);
            // Waits at most 60 seconds for all 200 callbacks. The predicate also covers a notify
            // that was sent before the wait began.
            ASSERT_TRUE(finished.wait_for(lock, 60s, [&] { return done == calls; }));
        }
        EXPECT_EQ(good, calls);
        EXPECT_TRUE(ran_off_caller);

        // Every call in the burst has completed, so the ports recorded so far are exactly the
        // burst's connections.
        std::set<int> burst_connections;
        {
            std::lock_guard lock(ports_mutex);
            burst_connections.insert(ports.begin(), ports.end());
        }
        // Calls made after the burst go over connections it opened.
        for (int i = 0; i < 20; ++i) {
            auto call = request("POST", "http://127.0.0.1:" + std::to_string(port) + "/public/apps/echo/0");
            call.body = nlohmann::json::object();
            ASSERT_EQ(outcome(client->centre_call_blocking(call)), "status 200");
        }
        std::lock_guard lock(ports_mutex);
        // Entries from index 200 onward come from the follow-up calls, and each must use a port
        // the burst already used.
        for (std::size_t i = calls; i < ports.size(); ++i)
            EXPECT_TRUE(burst_connections.contains(ports[i])) << "call " << i << " opened a new connection";
    }
    // The client's block has ended, so its pooled connections are closed before the server is
    // stopped.
    server.stop();
    serving.join();
}

// Destroying the client must complete the pending call's callback with "network" before reset()
// returns, because the future is checked with a zero wait.
TEST(CentreCallShutdown, DestroyingTheClientFailsCallsInFlight) {
    RawServer silent([](RawConnection& connection) { connection.wait_for_close(); });
    auto client = make_client();
    std::promise<std::string> reply;
    client->centre_call(request("GET", silent.url("/public/apps/x")),
                        [&reply](Result<CentreAnswer> result) { reply.set_value(outcome(result)); });
    // Wait until the request is on the wire, so the call is truly in flight.
    while (silent.heads().empty())
        std::this_thread::yield();
    client.reset();
    auto future = reply.get_future();
    ASSERT_EQ(future.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(future.get(), "network");
}

} // namespace
} // namespace diraz::relay::testing
