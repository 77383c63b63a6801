// Where a request may end up: every redirect hop obeys the address rule of the
// first request, and requests to this computer never go through a proxy while
// requests elsewhere follow the proxy the environment names.

#include "relay/address.h"
#include "relay_fixture.h"

#include <cstdlib>
#include <map>
#include <optional>

namespace diraz::relay::testing {
namespace {

// 127.0.0.2 reaches this computer's loopback interface but is not one of the
// hosts plain http may use, so it stands in for a machine elsewhere that a
// test can still listen on.
constexpr const char* elsewhere = "127.0.0.2";

struct HopCase {
    const char* name;
    const char* status_line;
    // The Location the first server sends; {port} is the second server's port.
    const char* location;
    bool media;
    const char* outcome;
    bool second_server_reached;
};

constexpr HopCase hop_cases[] = {
    {"307 to plain http elsewhere", "HTTP/1.1 307 Temporary Redirect",
     "http://127.0.0.2:{port}/public/apps/x", false, "insecure_url", false},
    {"302 to plain http elsewhere", "HTTP/1.1 302 Found", "http://127.0.0.2:{port}/public/apps/x", false,
     "insecure_url", false},
    {"308 to a path outside the API", "HTTP/1.1 308 Permanent Redirect", "http://127.0.0.1:{port}/login",
     false, "bad_url", false},
    {"302 to another loopback port", "HTTP/1.1 302 Found", "http://127.0.0.1:{port}/public/apps/x", false,
     "status 200", true},
    {"302 to localhost", "HTTP/1.1 302 Found", "http://localhost:{port}/public/apps/x", false, "status 200",
     true},
    {"media 302 to plain http elsewhere", "HTTP/1.1 302 Found", "http://127.0.0.2:{port}/m.ogg", true,
     "insecure_url", false},
    {"media 302 to another loopback port", "HTTP/1.1 302 Found", "http://127.0.0.1:{port}/m.ogg", true,
     "bytes 2", true},
};

TEST(RedirectHops, EveryHopObeysTheAddressRuleOfTheFirstRequest) {
    auto client = make_client();
    for (const auto& c : hop_cases) {
        const bool far = std::string_view(c.location).find(elsewhere) != std::string_view::npos;
        RawServer second(
            [](RawConnection& connection) { connection.send(http_reply("HTTP/1.1 200 OK", "", "{}")); },
            far ? elsewhere : "127.0.0.1");
        const std::string location = with_port(c.location, second.port());
        RawServer first([&](RawConnection& connection) {
            connection.send(http_reply(c.status_line, "Location: " + location + "\r\n", ""));
        });
        std::string got;
        if (c.media) {
            got = outcome(client->media_fetch_blocking(first.url("/m.ogg")));
        } else {
            auto call = request("POST", first.url("/public/apps/diraz/attempts/a/answers/"));
            call.token = "secret-code";
            call.body = nlohmann::json{{"answers", {{"1", "the answer"}}}};
            got = outcome(client->centre_call_blocking(call));
        }
        EXPECT_EQ(got, c.outcome) << c.name;
        EXPECT_EQ(!second.heads().empty(), c.second_server_reached) << c.name;
        for (const auto& body : second.bodies())
            EXPECT_EQ(body.find("the answer"), std::string::npos) << c.name;
    }
}

// Sets environment variables for one test and puts the old values back after.
class EnvOverride {
  public:
    void set(const char* name, const char* value) {
        if (!m_saved.contains(name)) {
            const char* old = std::getenv(name);
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvOverride() {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

  private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

TEST(ProxyChoice, LoopbackNeverUsesAProxyAndEveryOtherHostFollowsTheEnvironment) {
    struct Case {
        const char* url;
        ProxyUse use;
    };
    constexpr Case cases[] = {
        {"http://127.0.0.1:8151/public/apps/x", ProxyUse::Never},
        {"http://localhost:8151/public/apps/x", ProxyUse::Never},
        {"https://centre.localhost/public/apps/x", ProxyUse::Never},
        {"http://[::1]:8151/public/apps/x", ProxyUse::Never},
        {"https://127.0.0.1/public/apps/x", ProxyUse::Never},
        {"https://centre.example.uz/api/v1/public/apps/x", ProxyUse::Environment},
        {"https://127.0.0.2/public/apps/x", ProxyUse::Environment},
    };
    for (const auto& c : cases) {
        auto target = check_address(c.url, PathRule::CentreApi);
        ASSERT_TRUE(target.ok()) << c.url;
        EXPECT_EQ(proxy_use(*target), c.use) << c.url;
    }
}

TEST(ProxyChoice, AnEnvironmentProxySeesHttpsToACentreButNeverLoopback) {
    // The proxy refuses every tunnel; what matters is which requests reach it.
    RawServer proxy(
        [](RawConnection& connection) { connection.send(http_reply("HTTP/1.1 403 Forbidden", "", "")); });
    RawServer centre(
        [](RawConnection& connection) { connection.send(http_reply("HTTP/1.1 200 OK", "", "{}")); });
    const std::string proxy_url = proxy.url("");
    EnvOverride env;
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        env.set(name, proxy_url.c_str());
    env.set("no_proxy", nullptr);
    env.set("NO_PROXY", nullptr);
    auto client = make_client();

    auto loopback = request("GET", centre.url("/public/apps/diraz/rooms/CV-4827/"));
    loopback.token = "secret-code";
    EXPECT_EQ(outcome(client->centre_call_blocking(loopback)), "status 200");
    auto named = request("GET", with_port("http://localhost:{port}/public/apps/x", centre.port()));
    named.token = "secret-code";
    EXPECT_EQ(outcome(client->centre_call_blocking(named)), "status 200");
    EXPECT_EQ(outcome(client->media_fetch_blocking(centre.url("/m.ogg"))), "bytes 2");
    EXPECT_EQ(centre.heads().size(), 3u);
    EXPECT_TRUE(proxy.heads().empty());

    auto remote = request("GET", "https://centre.example.uz/api/v1/public/apps/diraz/rooms/CV-4827/");
    remote.token = "secret-code";
    EXPECT_EQ(outcome(client->centre_call_blocking(remote)), "network");
    const auto heads = proxy.heads();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_TRUE(heads[0].starts_with("CONNECT centre.example.uz:443 ")) << heads[0];
    // A tunnel carries the request inside TLS: the proxy never sees the access code.
    EXPECT_EQ(heads[0].find("secret-code"), std::string::npos);
}

} // namespace
} // namespace diraz::relay::testing
