/*
 * Sends the relay replies that are oversized, deeply nested, badly encoded or malformed, and
 * checks that each call still ends in an answer or a specific error code. A 100 MiB string body
 * comes back whole, and nesting a million levels deep yields a null body. Invalid UTF-8 is
 * replaced. Broken HTTP gives "network" for centre calls and "media_unavailable" for media
 * fetches.
 */
#include "relay_fixture.h"

namespace diraz::relay::testing {
namespace {

// Replies no sane centre sends. Each must end in an answer or an error code:
// the process neither crashes nor hangs.
class HostileReplies : public RelayTest {};

// Sends the prefix, then fill_size copies of fill in pieces of 1 MiB, then the suffix. It stops
// quietly at the first send that fails.
void send_in_chunks(RawConnection& connection, const std::string& prefix, std::size_t fill_size, char fill,
                    const std::string& suffix) {
    if (!connection.send(prefix))
        return;
    const std::string chunk(1 << 20, fill);
    for (std::size_t sent = 0; sent < fill_size; sent += chunk.size()) {
        // The last piece is cut to what remains. For example, a fill_size of 2.5 MiB goes out as
        // pieces of 1, 1 and 0.5 MiB.
        if (!connection.send(std::string_view(chunk).substr(0, std::min(chunk.size(), fill_size - sent))))
            return;
    }
    connection.send(suffix);
}

TEST_F(HostileReplies, HundredMegabyteBody) {
    // The fill is wrapped in two quote characters, so Content-Length is size + 2 and the parsed
    // body is a single JSON string of exactly size bytes.
    constexpr std::size_t size = 100u << 20;
    RawServer server([](RawConnection& connection) {
        send_in_chunks(connection,
                       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(size + 2) + "\r\nConnection: close\r\n\r\n\"",
                       size, 'a', "\"");
    });
    auto answer = m_client->centre_call_blocking(request("GET", server.url("/public/apps/big")));
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->status, 200);
    ASSERT_TRUE(answer->body.is_string());
    EXPECT_EQ(answer->body.get_ref<const std::string&>().size(), size);
}

// Whether the nesting is closed, left unclosed or built from objects, the call must still succeed
// with status 200 and a null body.
TEST_F(HostileReplies, MillionLevelsOfNesting) {
    constexpr std::size_t depth = 1'000'000;
    const std::pair<const char*, std::string> bodies[] = {
        {"closed", std::string(depth, '[') + std::string(depth, ']')},
        {"unclosed", std::string(depth, '[')},
        {"objects",
         [] {
             std::string text;
             for (std::size_t i = 0; i < depth; ++i)
                 text += "{\"a\":";
             return text + "1" + std::string(depth, '}');
         }()},
    };
    for (const auto& [name, body] : bodies) {
        RawServer server([&body](RawConnection& connection) {
            connection.send(http_reply("HTTP/1.1 200 OK", "Content-Type: application/json\r\n", body));
        });
        auto answer = m_client->centre_call_blocking(request("GET", server.url("/public/apps/deep")));
        ASSERT_TRUE(answer.ok()) << name << ": " << answer.error();
        EXPECT_EQ(answer->status, 200) << name;
        EXPECT_TRUE(answer->body.is_null()) << name;
    }
}

// The string holds several malformed sequences. The answer must still be an object with "ok"
// intact, and its name must pass g_utf8_validate.
TEST_F(HostileReplies, InvalidUtf8IsReplacedNotRefused) {
    RawServer server([](RawConnection& connection) {
        connection.send(http_reply("HTTP/1.1 200 OK", "Content-Type: application/json; charset=utf-8\r\n",
                                   "{\"name\":\"\xC3\x28 \xED\xA0\x80 \xF8\x88\x80\x80\x80\",\"ok\":true}"));
    });
    auto answer = m_client->centre_call_blocking(request("GET", server.url("/public/apps/bad-utf8")));
    ASSERT_TRUE(answer.ok()) << answer.error();
    ASSERT_TRUE(answer->body.is_object());
    EXPECT_EQ(answer->body["ok"], true);
    std::string name = answer->body["name"];
    EXPECT_TRUE(name.starts_with("\xEF\xBF\xBD(")) << name;
    EXPECT_TRUE(g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr));
    // The value survives being serialised again for the page.
    EXPECT_NO_THROW((void)answer->body.dump());
}

// Each reply goes through both entry points. The cases are a body or head cut short, an empty
// reply, a non-HTTP greeting, a 1 MiB header line, and a chunk size that is not hexadecimal.
TEST_F(HostileReplies, BrokenRepliesAreNetworkFailures) {
    const std::pair<const char*, std::string> replies[] = {
        {"truncated body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"a\":"},
        {"truncated head", "HTTP/1.1 200 OK\r\nContent-Ty"},
        {"closed at once", ""},
        {"not http", "SSH-2.0-OpenSSH_9.2\r\n\r\n"},
        {"huge header",
         "HTTP/1.1 200 OK\r\nX-Fill: " + std::string(1 << 20, 'h') + "\r\nContent-Length: 2\r\n\r\n{}"},
        {"bad chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n"},
    };
    for (const auto& [name, reply] : replies) {
        RawServer server([&reply](RawConnection& connection) { connection.send(reply); });
        EXPECT_EQ(outcome(m_client->centre_call_blocking(request("GET", server.url("/public/apps/x")))),
                  "network")
            << name;
        EXPECT_EQ(outcome(m_client->media_fetch_blocking(server.url("/media/x"))), "media_unavailable")
            << name;
    }
}

} // namespace
} // namespace diraz::relay::testing
