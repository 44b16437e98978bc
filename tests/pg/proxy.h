#pragma once
// A relay between a client and the tests' server on Unix sockets, counting
// the bytes each way: what a terminal on a slow link would send and receive.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

namespace pgtest {

class Proxy {
public:
    // Listens in a folder of its own for connections to port 5432 and relays
    // each to the server whose socket folder is `serverDir`, on `port`.
    explicit Proxy(const std::string& serverDir, const std::string& port = "5432");
    ~Proxy();
    Proxy(const Proxy&) = delete;
    Proxy& operator=(const Proxy&) = delete;

    // The connection text for database `db` through the relay.
    std::string ConnInfo(const std::string& db) const;
    // Bytes relayed so far from the server to clients, and the other way.
    std::uint64_t FromServer() const { return fromServer_; }
    std::uint64_t ToServer() const { return toServer_; }

private:
    void Relay();
    std::filesystem::path dir_;
    std::string server_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    std::atomic<std::uint64_t> fromServer_{0}, toServer_{0};
    std::thread thread_;
};

}  // namespace pgtest
