/*
 * Tests the host rules that centre_call and media_fetch share, and the Host-header rewrite that
 * check_address makes for localhost names. Two EchoServer instances, one on IPv4 loopback and one
 * on IPv6 loopback, answer each GET with the Host header and path they received. A test can
 * therefore see both which server a request reached and which name it carried. The AddressRules
 * fixture fills the "{port}", "{port6}" and "{closed}" placeholders of each case before calling.
 * AddressRewrite calls check_address directly, without any server.
 */
#include "relay/address.h"
#include "relay_fixture.h"

#include <httplib.h>

namespace diraz::relay::testing {
namespace {

// An ordinary HTTP server on one loopback address that answers every request
// with the host name it was asked for.
class EchoServer {
  public:
    // Binding happens before the listening thread starts, so port() is known as soon as the
    // constructor returns.
    explicit EchoServer(const char* address) {
        auto echo = [](const httplib::Request& req, httplib::Response& res) {
            // The reply echoes the Host header as received, which lets a test see the name that
            // was sent even though the connection went to a loopback address.
            nlohmann::json seen = {{"host", req.get_header_value("Host")}, {"path", req.path}};
            res.set_content(seen.dump(), "application/json");
        };
        m_server.Get(".*", echo);
        m_port = m_server.bind_to_any_port(address);
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    // stop() makes listen_after_bind return, which is what lets the join below finish, so the
    // order of these two calls matters.
    ~EchoServer() {
        m_server.stop();
        m_thread.join();
    }
    int port() const { return m_port; }

  private:
    httplib::Server m_server;
    int m_port = -1;
    std::thread m_thread;
};

// Expected outcome for one address: centre is the string that outcome() makes of a centre call,
// and media is "ok" or the media error code.
struct AddressCase {
    const char* url;
    const char* centre; // outcome of centre_call
    const char* media;  // outcome of media_fetch
};

// "{port}" is the IPv4 echo server, "{port6}" the IPv6 one, "{closed}" a port
// nobody listens on. Accepted addresses either reach the server or fail later
// with a transport error, never with an address error.
constexpr AddressCase address_cases[] = {
    {"http://127.0.0.1:{port}/api/v1/public/apps/rooms/", "status 200", "ok"},
    {"http://localhost:{port}/api/v1/public/apps/rooms/", "status 200", "ok"},
    {"http://LocalHost:{port}/api/v1/public/apps/rooms/", "status 200", "ok"},
    {"http://centre.localhost:{port}/api/v1/public/apps/rooms/", "status 200", "ok"},
    {"http://[::1]:{port6}/api/v1/public/apps/rooms/", "status 200", "ok"},
    {"https://127.0.0.1:{closed}/api/v1/public/apps/rooms/", "network", "media_unavailable"},
    {"http://192.168.1.5:{port}/api/v1/public/apps/rooms/", "insecure_url", "insecure_url"},
    {"http://centre-pc:{port}/api/v1/public/apps/rooms/", "insecure_url", "insecure_url"},
    {"http://127.0.0.2:{port}/api/v1/public/apps/rooms/", "insecure_url", "insecure_url"},
    {"http://localhost.example.com/api/v1/public/apps/rooms/", "insecure_url", "insecure_url"},
    {"http://notlocalhost:{port}/api/v1/public/apps/rooms/", "insecure_url", "insecure_url"},
    {"ftp://127.0.0.1:{port}/api/v1/public/apps/rooms/", "bad_url", "bad_url"},
    {"file:///api/v1/public/apps/rooms/", "bad_url", "bad_url"},
    {"/api/v1/public/apps/rooms/", "bad_url", "bad_url"},
    {"http://127.0.0.1:99999/api/v1/public/apps/rooms/", "bad_url", "bad_url"},
    // The path rule is the centre's alone.
    {"http://127.0.0.1:{port}/media/part1.ogg", "bad_url", "ok"},
    {"https://127.0.0.1:{closed}/api/v1/rooms/", "bad_url", "media_unavailable"},
    {"http://127.0.0.1:{port}/api/v1/public/appsx/", "bad_url", "ok"},
};

class AddressRules : public RelayTest {
  protected:
    // The client's pooled connections are closed before the servers stop, so
    // the servers need not wait out their keep-alive time.
    void TearDown() override { m_client.reset(); }

    std::string expand(std::string url) const {
        auto replace = [&url](std::string_view key, int port) {
            for (std::size_t at; (at = url.find(key)) != std::string::npos;)
                url.replace(at, key.size(), std::to_string(port));
        };
        replace("{port6}", m_server6.port());
        replace("{closed}", m_closed);
        replace("{port}", m_server.port());
        return url;
    }

    // These fixture members are built before each test body runs, so both servers are listening
    // and the closed port is chosen by the time expand() is called.
    EchoServer m_server{"127.0.0.1"};
    EchoServer m_server6{"::1"};
    int m_closed = closed_port();
};

// Each case goes through both entry points. The two columns differ only where the centre's path
// rule applies: "/media/part1.ogg" is bad_url for a centre call but is fetched as media.
TEST_F(AddressRules, CentreCallAndMediaFetchApplyTheSameHostRules) {
    for (const auto& c : address_cases) {
        std::string url = expand(c.url);
        EXPECT_EQ(outcome(m_client->centre_call_blocking(request("GET", url))), c.centre) << url;
        auto media = m_client->media_fetch_blocking(url);
        EXPECT_EQ(media.ok() ? "ok" : media.error(), c.media) << url;
    }
}

// A localhost name must reach the IPv4 echo server while the Host header keeps the name. The
// second call shows that "Room.LOCALHOST" arrives lower-cased, and that the path "/x/public/apps/"
// passes the centre's rule.
TEST_F(AddressRules, LocalhostIsSentToLoopbackWithTheNameInTheHostHeader) {
    auto answer = m_client->centre_call_blocking(
        request("GET", expand("http://localhost:{port}/api/v1/public/apps/rooms/CV-4827/")));
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->body["host"], expand("localhost:{port}"));
    EXPECT_EQ(answer->body["path"], "/api/v1/public/apps/rooms/CV-4827/");

    answer =
        m_client->centre_call_blocking(request("GET", expand("http://Room.LOCALHOST:{port}/x/public/apps/")));
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->body["host"], expand("room.localhost:{port}"));
}

// Only localhost names are rewritten. The Host header keeps the port only when the address spells
// it, except that port 80 on http is dropped. Literal addresses and other hosts get neither a Host
// header nor connect_to.
TEST(AddressRewrite, HostHeaderNamesThePortOnlyWhenTheAddressDoes) {
    struct Case {
        const char* url;
        const char* host_header; // nullptr: no rewrite
    };
    const Case cases[] = {
        {"http://localhost:8151/public/apps/x", "localhost:8151"},
        {"http://localhost/public/apps/x", "localhost"},
        {"http://localhost:80/public/apps/x", "localhost"},
        {"https://localhost/public/apps/x", "localhost"},
        {"https://localhost:8443/public/apps/x", "localhost:8443"},
        {"http://a.b.localhost:9/public/apps/x", "a.b.localhost:9"},
        {"http://127.0.0.1:8151/public/apps/x", nullptr},
        {"http://[::1]:8151/public/apps/x", nullptr},
        {"https://centre.example/public/apps/x", nullptr},
    };
    for (const auto& c : cases) {
        auto target = check_address(c.url, PathRule::CentreApi);
        ASSERT_TRUE(target.ok()) << c.url << ": " << target.error();
        if (!c.host_header) {
            EXPECT_FALSE(target->host_header) << c.url;
            EXPECT_FALSE(target->connect_to) << c.url;
            continue;
        }
        EXPECT_EQ(target->host_header.value_or(""), c.host_header) << c.url;
        std::string name = std::string(c.host_header).substr(0, std::string(c.host_header).find(':'));
        EXPECT_EQ(target->connect_to.value_or(""), name + "::127.0.0.1:") << c.url;
    }
}

} // namespace
} // namespace diraz::relay::testing
