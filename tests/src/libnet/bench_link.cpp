// Cost per exchange on loopback: the terminal's network link (pool job,
// connection record reads, connect, send, whole-frame read, close) against the
// same exchange made by a minimal socket client, with the same simulator
// answering both. The link's fixed pauses run under a tiny time scale and the
// receiving indicator is off, so what is measured is the link's own work.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "connectionconfig.h"
#include "crypto.h"
#include "netfunctions.h"
#include "server.h"
#include "sim/core.h"
#include "switch.h"
#include "wire.h"

namespace {

// Sends one prepared request over loopback in two ways, through net_serverTransaction() and
// through bare socket calls, to the same switch running on a thread of this process. The shared
// Bench prepares the working directory, database, server, connection record and framed request on
// first use, so setup stays outside the timed loops. Both loops send the same bytes and wait for a
// complete reply.
const char *const kMacKey = "0F1E2D3C4B5A69788796A5B4C3D2E1F0";

// The server is built from sw and lock, so they are declared before it: members are destroyed in
// reverse order, and the server goes first.
struct Bench {
    switchsim::Config cfg;
    std::unique_ptr<switchsim::Switch> sw;
    std::mutex lock;
    std::unique_ptr<switchsim::Server> server;
    std::thread thread;
    uint8_t request[2001];
    int length = 0;

    Bench() {
        char dir[] = "/tmp/payterm-bench-XXXXXX";
        if (mkdtemp(dir) == nullptr || chdir(dir) != 0) {
            std::abort();
        }
        setenv("PAYTERM_SIM_DIR", (std::string(dir) + "/sim").c_str(), 1);
        std::ifstream in(std::string(PAYTERM_BINARY_ROOT) + "/transactions.init.db", std::ios::binary);
        // The database has to be in the working directory before the connection record is used.
        std::ofstream("transactions.db", std::ios::binary) << in.rdbuf();
        sim::set_time_scale(0.001);
        net_transaction_led_set(0);
        cfg.keys.mac = switchsim::unhex(kMacKey);
        sw.reset(new switchsim::Switch(cfg));
        server.reset(new switchsim::Server(*sw, lock, switchsim::ServerOptions()));
        std::string why;
        // Port 0 lets the system choose a free port, so listening must come before server->port()
        // is stored in the record.
        server->listen(0, &why);
        thread = std::thread([this] { server->run(1 << 30, std::chrono::hours(1)); });
        ConnectionConfig c(2);
        std::snprintf(c.ip, sizeof c.ip, "%s", "127.0.0.1");
        c.port1 = static_cast<uint16_t>(server->port());
        c.sslActive = 0;
        c.connectiontype = 2;
        c.update();

        switchsim::Message m;
        m.set(0, "0200");
        m.set(3, "000000");
        m.set(4, "5000");
        m.set(11, "000001");
        m.set(35, "6037991234567890=2512");
        // Eight zero bytes reserve the MAC's place at the end of the body; the computed MAC then
        // overwrites them.
        m.set(64, std::string(8, '\0'));
        switchsim::Bytes body = *switchsim::pack(m);
        std::string mac = switchsim::field64_mac(cfg.keys.mac, body.data(), body.size());
        std::memcpy(body.data() + body.size() - 8, mac.data(), 8);
        const uint8_t header[5] = {0x60, 0x00, 0x01, 0x00, 0x00};
        std::memcpy(request + 2, header, 5);
        std::memcpy(request + 7, body.data(), body.size());
        // The length leaves out its own two bytes. A body of 100 gives 105, the prefix 00 69 and
        // 107 bytes to send.
        length = static_cast<int>(5 + body.size());
        request[0] = static_cast<uint8_t>(length >> 8);
        request[1] = static_cast<uint8_t>(length & 0xFF);
    }
    ~Bench() {
        // stop() has to come first, or join() would wait for run() to end by itself.
        server->stop();
        thread.join();
    }
};

Bench &bench() {
    static Bench b;
    return b;
}

void BM_TerminalLink(benchmark::State &state) {
    Bench &b = bench();
    uint8_t frame[2001];
    for (auto _ : state) {
        // The link gets a writable buffer, so each pass starts from a fresh copy of the request.
        std::memcpy(frame, b.request, sizeof frame);
        const int r = net_serverTransaction(frame, b.length, 2);
        if (r <= 5) {
            state.SkipWithError(("no reply: " + std::to_string(r)).c_str());
            break;
        }
    }
}
// Wall-clock time is used because waiting for the server thread costs this thread no CPU time.
BENCHMARK(BM_TerminalLink)->UseRealTime();

void BM_MinimalClient(benchmark::State &state) {
    Bench &b = bench();
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(b.server->port()));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    uint8_t reply[2001];
    for (auto _ : state) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
            send(s, b.request, static_cast<size_t>(b.length) + 2, MSG_NOSIGNAL) != b.length + 2) {
            state.SkipWithError("no connection");
            close(s);
            break;
        }
        // The first goal is just the prefix, so got reaches exactly 2 before the goal grows to the
        // whole frame: 00 69 makes it 107.
        size_t got = 0, want = 2;
        while (got < want) {
            ssize_t n = recv(s, reply + got, want - got, 0);
            if (n <= 0) {
                break;
            }
            got += static_cast<size_t>(n);
            if (got == 2) {
                want = 2 + (static_cast<size_t>(reply[0]) << 8 | reply[1]);
            }
        }
        close(s);
        // An early close or a receive error leaves got below want and is reported here, after the
        // socket is closed.
        if (got < want) {
            state.SkipWithError("no reply");
            break;
        }
    }
}
BENCHMARK(BM_MinimalClient)->UseRealTime();

} // namespace
