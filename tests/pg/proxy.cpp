/*
 * Relays bytes between clients and a server over Unix sockets, counting each direction. The
 * constructor binds a socket in a fresh temporary folder and starts one thread, which accepts,
 * copies and closes connections in a single poll loop. Other threads meet that loop through the
 * atomic counters, readable at any time, and through a pipe whose byte tells it to end. Shutdown
 * depends on the order: signal, join, then close what the loop was using.
 */
#include "proxy.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

namespace pgtest {

namespace {

sockaddr_un Address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Leaves room for the ending zero: with a 108-byte sun_path, 107 characters pass and 108
    // throw.
    if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + path);
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

}  // namespace

Proxy::Proxy(const std::string& serverDir, const std::string& port) : server_(serverDir + "/.s.PGSQL." + port) {
    dir_ = std::filesystem::temp_directory_path() / ("torvinka-relay-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(dir_);
    listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
    // libpq builds the socket's name from the host folder and the port, so this must agree with
    // the port=5432 in ConnInfo.
    const sockaddr_un address = Address((dir_ / ".s.PGSQL.5432").string());
    if (bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 16) != 0 ||
        pipe(stop_) != 0)
        throw std::runtime_error(std::string("relay: ") + std::strerror(errno));
    // Started last, since the loop polls the listener and the pipe from its first turn.
    thread_ = std::thread([this] { Relay(); });
}

Proxy::~Proxy() {
    const char bye = 0;
    if (write(stop_[1], &bye, 1) != 1) {}
    // Joined before the closes: the loop may still be polling these descriptors, and a closed
    // number can be reused.
    thread_.join();
    close(listener_);
    close(stop_[0]);
    close(stop_[1]);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::string Proxy::ConnInfo(const std::string& db) const {
    return "host=" + dir_.string() + " port=5432 user=torvinka dbname=" + db;
}

void Proxy::Relay() {
    struct Pair {
        int client, server;
    };
    std::vector<Pair> pairs;
    char buffer[65536];
    for (;;) {
        std::vector<pollfd> fds = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const Pair& p : pairs) {
            fds.push_back({p.client, POLLIN, 0});
            fds.push_back({p.server, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) {
            const int client = accept(listener_, nullptr, nullptr);
            const int server = socket(AF_UNIX, SOCK_STREAM, 0);
            const sockaddr_un address = Address(server_);
            if (client >= 0 && connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                pairs.push_back({client, server});
            } else {
                if (client >= 0) close(client);
                close(server);
            }
        }
        std::vector<Pair> open;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            bool alive = true;
            for (int side = 0; side < 2 && alive; ++side) {
                const pollfd& f = fds[2 + 2 * i + static_cast<std::size_t>(side)];
                if (!(f.revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const int from = side == 0 ? pairs[i].client : pairs[i].server;
                const int to = side == 0 ? pairs[i].server : pairs[i].client;
                const ssize_t n = read(from, buffer, sizeof buffer);
                // Zero is the end of the stream, a negative number an error; either one ends both
                // directions of the pair.
                if (n <= 0) {
                    alive = false;
                    break;
                }
                (side == 0 ? toServer_ : fromServer_) += static_cast<std::uint64_t>(n);
                // write may take only part: with n = 1000 and 600 taken, the next turn sends 400
                // from buffer + 600.
                for (ssize_t sent = 0; sent < n;) {
                    const ssize_t w = write(to, buffer + sent, static_cast<std::size_t>(n - sent));
                    if (w <= 0) {
                        alive = false;
                        break;
                    }
                    sent += w;
                }
            }
            if (alive) {
                open.push_back(pairs[i]);
            } else {
                close(pairs[i].client);
                close(pairs[i].server);
            }
        }
        pairs = std::move(open);
    }
    for (const Pair& p : pairs) {
        close(p.client);
        close(p.server);
    }
}

}  // namespace pgtest
