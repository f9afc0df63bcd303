// The key device's USB node on the host: a SOCK_SEQPACKET socket in the state
// folder that the hiddev stand-in connects to, one connection an open node,
// served by one thread. The only host calls of the key device.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <thread>

#include "keydevice_internal.h"
#include "sim/hiddev.h"

namespace simkeydev {
namespace {

namespace wire = sim::hiddev;

// Serves the device's nodes over a local socket from one thread that polls the listener, a wake-up
// pipe and the clients. A client first sends a hello naming a node and gets that node's identity;
// its later reports are assembled into frames, and Device's replies go back as input reports.
// Other threads do not touch the client list: they set a request under requestMutex_, write to the
// pipe and wait. The thread takes Device's mutex for lookups and replies, so callers must not hold
// it while they wait for the thread.
struct Client {
    int fd = -1;
    int node = -1;       // -1 until its hello
    bool device = false; // the key device's node (else a foreign one)
    FrameAssembler frames;
};

// mutex_ orders start and stop, and requestMutex_ covers what is exchanged with the thread. The
// thread does not take mutex_, which lets stop hold it while joining.
class NodeServer {
public:
    ~NodeServer() { stop(); }

    bool start() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (thread_.joinable())
            return true;
        path_ = wire::socket_path();
        sockaddr_un addr;
        std::memset(&addr, 0, sizeof addr);
        addr.sun_family = AF_UNIX;
        // The path must leave room for its terminating zero, which the copy below includes.
        if (path_.size() >= sizeof addr.sun_path) {
            std::fprintf(stderr, "sim: key device: socket path too long: %s\n", path_.c_str());
            return false;
        }
        std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
        ::unlink(path_.c_str()); // a node is served by the process that attached the device
        listen_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // The steps run in order and stop at the first failure. The mode is narrowed to the owner
        // before listen, so no one can connect while wider permissions apply.
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
            ::chmod(path_.c_str(), 0600) != 0 || ::listen(listen_, 8) != 0 || ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
            std::fprintf(stderr, "sim: key device: cannot serve %s: %s\n", path_.c_str(), std::strerror(errno));
            closeAll();
            return false;
        }
        // Clears the flag a previous stop left behind; otherwise a restarted thread would end at
        // its first wake-up.
        stopping_ = false;
        thread_ = std::thread([this] { serve(); });
        return true;
    }

    void stop() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!thread_.joinable())
            return;
        {
            std::lock_guard<std::mutex> l(requestMutex_);
            stopping_ = true;
        }
        wake();
        // The descriptors are closed after the join, because until then the thread may be polling
        // them.
        thread_.join();
        closeAll();
    }

    bool running() {
        std::lock_guard<std::mutex> lock(mutex_);
        return thread_.joinable();
    }

    // Asks the thread to end the device's connections and waits until it did.
    void dropDevice() {
        std::unique_lock<std::mutex> lock(requestMutex_);
        if (!threadAlive_)
            return;
        // Works like a numbered ticket: if this request makes the counter 5, the wait ends once
        // the thread reports 5 or more as done.
        const unsigned wanted = ++dropRequested_;
        wake();
        // The wait releases requestMutex_, which the thread needs to record its progress. It gives
        // up after two seconds, or sooner if the thread ends.
        requestDone_.wait_for(lock, std::chrono::seconds(2), [&] { return dropDone_ >= wanted || !threadAlive_; });
    }

private:
    void wake() {
        const char c = 1;
        // The pipe does not block. If it is full the write fails and the loop ends, which is
        // enough, since the bytes already in it wake the thread.
        if (wake_[1] >= 0)
            while (::write(wake_[1], &c, 1) < 0 && errno == EINTR) {
            }
    }

    void closeAll() {
        for (int *fd : {&listen_, &wake_[0], &wake_[1]})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        if (!path_.empty())
            ::unlink(path_.c_str());
    }

    // Sends one message, a type byte followed by the data. The socket type keeps message
    // boundaries, so the receiver needs no length field.
    static bool send(int fd, char type, const uint8_t *data, std::size_t n) {
        uint8_t msg[1 + wire::kReportSize + 64];
        if (n > sizeof msg - 1)
            return false;
        msg[0] = static_cast<uint8_t>(type);
        if (n > 0)
            std::memcpy(msg + 1, data, n);
        ssize_t rc;
        do {
            // MSG_NOSIGNAL makes a vanished peer an error return instead of a SIGPIPE.
            rc = ::send(fd, msg, n + 1, MSG_NOSIGNAL);
        } while (rc < 0 && errno == EINTR);
        OPENSSL_cleanse(msg, sizeof msg);
        return rc == static_cast<ssize_t>(n + 1);
    }

    void drop(Client &c) {
        if (c.node >= 0)
            Device::instance().log("node " + std::to_string(c.node) + " closed");
        ::close(c.fd);
        // The entry stays in the list marked with -1, so indexes hold until serve rebuilds the
        // list at the end of its turn.
        c.fd = -1;
    }

    void hello(Client &c, const uint8_t *msg, std::size_t n) {
        Device &d = Device::instance();
        NodeInfo info;
        bool found = false;
        // A hello is exactly two bytes, the type and the node number.
        if (n == 2 && msg[0] == static_cast<uint8_t>(wire::kHello)) {
            std::lock_guard<std::mutex> lock(d.mutex());
            found = d.nodeInfo(msg[1], info);
        }
        if (!found) {
            send(c.fd, wire::kNone, nullptr, 0);
            ::close(c.fd);
            c.fd = -1;
            return;
        }
        c.node = msg[1];
        // Remembered for the life of the connection, so a drop still finds the client after the
        // device has moved to another node number.
        c.device = info.vendor == kVendor && info.product == kProduct;
        uint8_t body[4 + 64];
        // Both numbers go low byte first: vendor 0x0483 is sent as 83 04.
        body[0] = static_cast<uint8_t>(info.vendor & 0xFF);
        body[1] = static_cast<uint8_t>(info.vendor >> 8);
        body[2] = static_cast<uint8_t>(info.product & 0xFF);
        body[3] = static_cast<uint8_t>(info.product >> 8);
        const std::size_t name = info.name.size() < 64 ? info.name.size() : 64;
        std::memcpy(body + 4, info.name.data(), name);
        d.log("node " + std::to_string(c.node) + " open");
        if (!send(c.fd, wire::kInfo, body, 4 + name))
            drop(c);
    }

    void report(Client &c, const uint8_t *msg, std::size_t n) {
        if (n != 1 + wire::kReportSize || msg[0] != static_cast<uint8_t>(wire::kOutput) || !c.device)
            return; // a foreign device takes what it is sent and answers nothing
        Device &d = Device::instance();
        std::vector<Bytes> replies;
        {
            std::lock_guard<std::mutex> lock(d.mutex());
            // keydev_detach clears this flag before it drops the connections, so a report can
            // still arrive in between.
            if (!d.attached)
                return;
            Frame frame;
            std::string why;
            switch (c.frames.push(msg + 1, wire::kReportSize, frame, why)) {
            case FrameAssembler::Result::pending:
                return;
            case FrameAssembler::Result::dropped:
                d.log("hid dropped: " + why);
                return;
            case FrameAssembler::Result::frame:
                // Replies are built under the mutex but sent after it is released, so a slow
                // client does not hold up the SDK calls.
                replies = d.reply(frame);
                // The payload may carry key material, so it is wiped once answered.
                OPENSSL_cleanse(frame.payload.data(), frame.payload.size());
                break;
            }
        }
        for (Bytes &r : replies) {
            const bool sent = send(c.fd, wire::kInput, r.data(), r.size());
            OPENSSL_cleanse(r.data(), r.size());
            if (!sent) {
                drop(c);
                return;
            }
        }
    }

    void serve() {
        {
            std::lock_guard<std::mutex> l(requestMutex_);
            threadAlive_ = true;
        }
        std::vector<Client> clients;
        for (;;) {
            // Entry 0 is the listener, entry 1 the wake-up pipe, and client i sits at 2 + i.
            std::vector<pollfd> fds = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            for (const Client &c : clients)
                fds.push_back({c.fd, POLLIN, 0});
            // After an interrupted poll the revents fields are still zero, so the turn passes
            // without work.
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
                break;
            if (fds[1].revents != 0) {
                char buf[64];
                // Empties the pipe, so several wake-ups that came together are handled in one
                // turn.
                while (::read(wake_[0], buf, sizeof buf) > 0) {
                }
                std::unique_lock<std::mutex> l(requestMutex_);
                if (stopping_)
                    break;
                // The number is copied before the lock is released. A request that arrives during
                // the drops gets a higher number and is handled on a later turn.
                const unsigned wanted = dropRequested_;
                l.unlock();
                for (Client &c : clients)
                    if (c.device)
                        drop(c);
                l.lock();
                dropDone_ = wanted;
                requestDone_.notify_all();
            }
            for (std::size_t i = 0; i < clients.size(); ++i) {
                Client &c = clients[i];
                // A negative descriptor marks a client dropped earlier in this turn by the request
                // above.
                if (c.fd < 0 || fds[2 + i].revents == 0)
                    continue;
                // The spare bytes let an overlong message show as a wrong length; with an exact
                // buffer it would be cut to a valid size.
                uint8_t msg[1 + wire::kReportSize + 16];
                const ssize_t n = ::recv(c.fd, msg, sizeof msg, 0);
                if (n <= 0) {
                    // A result of 0 means the peer closed; EINTR and EAGAIN leave the client for a
                    // later turn.
                    if (n == 0 || (errno != EINTR && errno != EAGAIN))
                        drop(c);
                    continue;
                }
                if (c.node < 0)
                    hello(c, msg, static_cast<std::size_t>(n));
                else
                    report(c, msg, static_cast<std::size_t>(n));
                OPENSSL_cleanse(msg, sizeof msg);
            }
            // New clients are added after the loop above, because fds has no entry for them yet.
            if (fds[0].revents != 0) {
                const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    Client c;
                    c.fd = fd;
                    clients.push_back(c);
                }
            }
            std::vector<Client> open;
            for (Client &c : clients)
                if (c.fd >= 0)
                    open.push_back(c);
            clients.swap(open);
        }
        for (Client &c : clients)
            if (c.fd >= 0)
                ::close(c.fd);
        std::lock_guard<std::mutex> l(requestMutex_);
        threadAlive_ = false;
        // Releases a dropDevice call that is still waiting, which would otherwise sit out its two
        // seconds.
        requestDone_.notify_all();
    }

    std::mutex mutex_; // start and stop
    std::thread thread_;
    std::string path_;
    int listen_ = -1;
    int wake_[2] = {-1, -1};

    std::mutex requestMutex_;
    std::condition_variable requestDone_;
    bool stopping_ = false;
    bool threadAlive_ = false;
    unsigned dropRequested_ = 0;
    unsigned dropDone_ = 0;
};

NodeServer &server() {
    static NodeServer s; // stopped at exit, which removes the socket file
    return s;
}

} // namespace

// Also true when the server is already running, so attaching the device and adding foreign nodes
// can both call it.
bool serve_nodes() { return server().start(); }

void stop_serving_if_idle() {
    Device &d = Device::instance();
    bool idle;
    {
        std::lock_guard<std::mutex> lock(d.mutex());
        idle = !d.attached && d.foreign.empty();
    }
    // Called after the mutex is released: stop joins the thread, which may need that mutex to
    // finish its current message.
    if (idle)
        server().stop();
}

void drop_device_connections() { server().dropDevice(); }

} // namespace simkeydev
