// A bare loopback HTTP server that gives every request the same small JSON
// reply, set up like the centre (same library, same thread pool, same
// connection rules). The load benchmark drives it beside the centre to show
// what the HTTP side alone can do on the same machine in the same run.

#include "http_pool.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    int threads = argc > 1 ? std::atoi(argv[1]) : 64;
    httplib::Server server;
    socket_t listening = INVALID_SOCKET;
    diraz::centre::configure_http_server(server, static_cast<size_t>(threads > 0 ? threads : 64), listening);
    const std::string reply = R"({"success":true,"data":{"section":"reading","seq":1,"accepted":true}})";
    auto answer = [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(reply, "application/json; charset=utf-8");
    };
    server.Get(".*", answer);
    server.Post(".*", answer);
    server.Put(".*", answer);
    int port = server.bind_to_any_port("127.0.0.1");
    if (port < 0)
        return 1;
    diraz::centre::widen_backlog(listening);
    std::printf("listening on http://127.0.0.1:%d/\n", port);
    std::fflush(stdout);
    server.listen_after_bind();
    return 0;
}
