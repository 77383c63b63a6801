/*
 * Tests media_fetch, which returns the raw bytes at a media address, against RawServer instances.
 * It checks that bytes come back unchanged whatever the Content-Type, and that no token or JSON
 * headers are sent. Statuses 304, 403, 404 and 500, a truncated body and a refused connection must
 * give "media_unavailable". Redirects must be followed, and the max_media_bytes ceiling must hold
 * both for a stated length and for the bytes actually read. The last test checks that
 * media_bytes_to_gbytes hands the same buffer to GLib.
 */
#include "relay_fixture.h"

#include <httplib.h>

namespace diraz::relay::testing {
namespace {

using namespace std::string_literals;

// Copies the bytes into a string, embedded NULs included, so they can be compared directly with
// the payload.
std::string as_text(const MediaBytes& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

class MediaFetch : public RelayTest {};

TEST_F(MediaFetch, BytesArriveAsTheyCameWithoutToken) {
    // The payload holds a NUL, a CR LF and bytes that are not valid text, and it is sent with a
    // UTF-16 charset, so any text handling would alter it. The s suffix keeps the embedded NULs.
    const std::string payload = "OggS\0\x02\xFF\xFE\r\n\x00 binary"s;
    RawServer server([&payload](RawConnection& connection) {
        connection.send(
            http_reply("HTTP/1.1 200 OK", "Content-Type: text/plain; charset=utf-16\r\n", payload));
    });
    auto bytes = m_client->media_fetch_blocking(
        with_port("http://localhost:{port}/media/part1.ogg?expires=1700000000&sig=ab", server.port()));
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_EQ(as_text(*bytes), payload);

    auto heads = server.heads();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_TRUE(heads[0].starts_with("GET /media/part1.ogg?expires=1700000000&sig=ab HTTP/1.1\r\n"));
    auto lines = header_lines(heads[0]);
    std::vector<std::pair<std::string, std::string>> expected = {
        {"Host", with_port("localhost:{port}", server.port())},
        {"User-Agent", "CorvantelDIRAZ/2.0.0 (linux)"},
        {"Accept", "*/*"},
    };
    EXPECT_EQ(lines, expected);
}

// Success is reported as "bytes N". Statuses 200, 204 and 206 are accepted even with empty bodies.
TEST_F(MediaFetch, StatusDecidesAvailability) {
    struct Case {
        const char* name;
        std::string reply;
        const char* outcome;
    };
    const Case cases[] = {
        {"empty 200", http_reply("HTTP/1.1 200 OK", "", ""), "bytes 0"},
        {"empty 204", "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n", "bytes 0"},
        {"206", http_reply("HTTP/1.1 206 Partial Content", "", "abc"), "bytes 3"},
        {"404", http_reply("HTTP/1.1 404 Not Found", "", R"({"code":"media_expired"})"), "media_unavailable"},
        {"403", http_reply("HTTP/1.1 403 Forbidden", "", ""), "media_unavailable"},
        {"500", http_reply("HTTP/1.1 500 Internal Server Error", "", "oops"), "media_unavailable"},
        {"304", "HTTP/1.1 304 Not Modified\r\nConnection: close\r\n\r\n", "media_unavailable"},
        {"truncated", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\nabc",
         "media_unavailable"},
    };
    for (const auto& c : cases) {
        RawServer server([&c](RawConnection& connection) { connection.send(c.reply); });
        EXPECT_EQ(outcome(m_client->media_fetch_blocking(server.url("/media/a.ogg"))), c.outcome) << c.name;
    }
    // A refused connection also ends as "media_unavailable", whereas centre_call reports "network"
    // in the same situation.
    std::string refused = "http://127.0.0.1:" + std::to_string(closed_port()) + "/media/a.ogg";
    EXPECT_EQ(outcome(m_client->media_fetch_blocking(refused)), "media_unavailable");
}

TEST_F(MediaFetch, RedirectIsFollowed) {
    RawServer server([](RawConnection& connection) {
        if (connection.target() == "/media/old.ogg")
            connection.send(
                http_reply("HTTP/1.1 301 Moved Permanently", "Location: /media/new.ogg\r\n", "moved"));
        else
            connection.send(http_reply("HTTP/1.1 200 OK", "", "new bytes"));
    });
    auto bytes = m_client->media_fetch_blocking(server.url("/media/old.ogg"));
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_EQ(as_text(*bytes), "new bytes");
}

TEST(MediaFetchLimits, StatedLengthOverTheCeilingIsRefusedBeforeTheBody) {
    // The server states the length and then sends nothing: a client that waited
    // for the body would run into the time limit instead.
    auto client = make_client(short_limits());
    RawServer server([](RawConnection& connection) {
        connection.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(max_media_bytes + 1) +
                        "\r\n\r\n");
        connection.wait_for_close();
    });
    // The ceiling is checked against the head: a stated length of max_media_bytes + 1 is refused
    // as media_too_large without waiting. A silent server under the same limits ends as
    // media_unavailable instead.
    EXPECT_EQ(outcome(client->media_fetch_blocking(server.url("/media/huge.ogg"))), "media_too_large");

    RawServer silent([](RawConnection& connection) { connection.wait_for_close(); });
    EXPECT_EQ(outcome(client->media_fetch_blocking(silent.url("/media/a.ogg"))), "media_unavailable");
}

TEST_F(MediaFetch, CeilingIsExactOnTheBytesRead) {
    // A stated length of exactly the ceiling is accepted; one byte more read
    // from a reply of unstated length is not.
    const std::string chunk(1 << 20, 'x');
    // Writes total bytes in pieces of 1 MiB, the last one cut to what remains, and stops at the
    // first send that fails.
    auto send_bytes = [&chunk](RawConnection& connection, std::uint64_t total) {
        for (std::uint64_t sent = 0; sent < total; sent += chunk.size()) {
            std::uint64_t size = std::min<std::uint64_t>(chunk.size(), total - sent);
            if (!connection.send(std::string_view(chunk).substr(0, size)))
                return;
        }
    };
    RawServer server([&](RawConnection& connection) {
        if (connection.target() == "/media/exact.ogg") {
            connection.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(max_media_bytes) +
                            "\r\nConnection: close\r\n\r\n");
            send_bytes(connection, max_media_bytes);
        } else {
            // With no Content-Length and Connection: close, the body ends only when the server
            // closes, so the client must count bytes as they arrive and refuse at max_media_bytes
            // + 1.
            connection.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            send_bytes(connection, max_media_bytes + 1);
        }
    });
    auto exact = m_client->media_fetch_blocking(server.url("/media/exact.ogg"));
    ASSERT_TRUE(exact.ok()) << exact.error();
    EXPECT_EQ(exact->size(), max_media_bytes);
    // The stated length was reserved up front, so the buffer never grew past it.
    EXPECT_EQ(exact->capacity(), max_media_bytes);
    exact = make_error("released");

    EXPECT_EQ(outcome(m_client->media_fetch_blocking(server.url("/media/over.ogg"))), "media_too_large");
}

// media_bytes_to_gbytes takes the vector by move, and the resulting GBytes reports the vector's
// former data() pointer and its 4096-byte size, so the bytes are handed over without being copied.
TEST(MediaBytesHandOver, GBytesWrapsTheSameMemory) {
    MediaBytes bytes(4096, std::byte{7});
    const std::byte* data = bytes.data();
    GBytes* wrapped = media_bytes_to_gbytes(std::move(bytes));
    gsize size = 0;
    EXPECT_EQ(g_bytes_get_data(wrapped, &size), data);
    EXPECT_EQ(size, 4096u);
    g_bytes_unref(wrapped);
}

} // namespace
} // namespace diraz::relay::testing
