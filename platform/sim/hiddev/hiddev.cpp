// The hiddev nodes as the kernel's driver offers them: an open node is a
// connection to the simulated devices' socket; the ioctls the key-device
// driver uses are answered from the node's report buffers (one byte a usage,
// 64 bytes a report), the rest are not supported (ENOTTY).
#include "hiddev.h"

#include <linux/ioctl.h>
#include <linux/hiddev.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "sim/core.h"
#include "sim/hiddev.h"

namespace {

namespace wire = sim::hiddev;

constexpr char kPrefix[] = "/dev/usb/hiddev";
// The usage code of the device's vendor-defined byte field.
constexpr unsigned kDataUsage = 0xFF000001u;
// How long an open waits for the device's hello answer.
constexpr uint32_t kHelloMs = 2000;

// What is kept for one open descriptor: the identity from the hello answer and two reports. out
// gathers the bytes set by HIDIOCSUSAGE until HIDIOCSREPORT sends them; in holds the last report
// fetched by HIDIOCGREPORT, for HIDIOCGUSAGE to read byte by byte.
struct Node {
    int number = 0;
    uint16_t vendor = 0;
    uint16_t product = 0;
    std::string name;
    uint8_t out[wire::kReportSize] = {};
    uint8_t in[wire::kReportSize] = {};
};

// Guards the map below, whose key is the descriptor. The system reuses descriptor numbers, so an
// entry must go when its descriptor is closed, or an unrelated file would later be taken for a
// node.
std::mutex g_mutex;
std::map<int, Node> &nodes() {
    static std::map<int, Node> &n = *new std::map<int, Node>; // used by close() until the very end
    return n;
}

int fail(int error) {
    errno = error;
    return -1;
}

// Connects and says hello: the connection and the node's identity, or -1.
int connect_node(int number, Node &node) {
    const std::string path = wire::socket_path();
    sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return fail(ENOENT);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // SOCK_SEQPACKET keeps message bounds: one recv gives one whole message, and its length tells
    // where the device name ends.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const uint8_t hello[2] = {static_cast<uint8_t>(wire::kHello), static_cast<uint8_t>(number)};
    uint8_t reply[1 + 4 + 64];
    ssize_t n = -1;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        ::send(fd, hello, sizeof hello, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof hello)) {
        pollfd p = {fd, POLLIN, 0};
        // Without a limit, an open would hang on a server that accepts the connection but does not
        // answer. On a time-out n stays -1 and the check below fails.
        if (::poll(&p, 1, static_cast<int>(sim::scale_ms(kHelloMs))) == 1)
            n = ::recv(fd, reply, sizeof reply, 0);
    }
    // Five bytes are the least that can be used: the message type and two 16-bit ids. A name may
    // follow, without a terminator.
    if (n < 5 || reply[0] != static_cast<uint8_t>(wire::kInfo)) {
        ::close(fd);
        return fail(ENOENT); // nothing at that node (or no simulator serving nodes)
    }
    node.number = number;
    // The ids come low byte first: the bytes 0x34 0x12 make 0x1234.
    node.vendor = static_cast<uint16_t>(reply[1] | (reply[2] << 8));
    node.product = static_cast<uint16_t>(reply[3] | (reply[4] << 8));
    node.name.assign(reinterpret_cast<const char *>(reply + 5), static_cast<std::size_t>(n - 5));
    return fd;
}

int devinfo(const Node &n, hiddev_devinfo *info) {
    std::memset(info, 0, sizeof *info);
    info->bustype = 3; // BUS_USB
    info->busnum = 1;
    info->devnum = static_cast<unsigned>(n.number + 2);
    // The kernel's struct has signed 16-bit ids, so an id from 0x8000 up reads as negative (0xFFFF
    // as -1) and a reader must cast it back to unsigned.
    info->vendor = static_cast<int16_t>(n.vendor);
    info->product = static_cast<int16_t>(n.product);
    info->version = 0x0100;
    info->num_applications = 1;
    return 0;
}

// The report's usage `index` of the byte field, when the reference names it.
uint8_t *usage(Node &n, const hiddev_usage_ref *ref, unsigned type) {
    // The index check keeps the pointer inside the 64-byte report, so 63 is the last index
    // accepted. The callers turn a null result into EINVAL.
    if (ref->report_type != type || ref->field_index != 0 || ref->usage_index >= wire::kReportSize)
        return nullptr;
    return (type == HID_REPORT_TYPE_OUTPUT ? n.out : n.in) + ref->usage_index;
}

} // namespace

extern "C" {

// Returns the node number, -1 for a path that is not a hiddev path at all, or -2 for one that has
// the prefix but names no node here. "/dev/usb/hiddev7" gives 7 if kNodeCount is above 7;
// "/dev/usb/hiddev07" and the bare prefix give -2.
int simhid_node_of(const char *path) {
    const std::size_t prefix = sizeof kPrefix - 1;
    if (path == nullptr || std::strncmp(path, kPrefix, prefix) != 0)
        return -1;
    const char *digits = path + prefix;
    const std::size_t count = std::strlen(digits);
    // Three digits at most keep atoi within range, and refusing a leading zero leaves each node a
    // single spelling.
    if (count == 0 || count > 3 || std::strspn(digits, "0123456789") != count || (count > 1 && digits[0] == '0'))
        return -2;
    const int n = std::atoi(digits);
    return n < wire::kNodeCount ? n : -2;
}

int simhid_open(int number) {
    Node node;
    const int fd = connect_node(number, node);
    if (fd < 0)
        return -1;
    // The lock is taken only after the connection is made, because the hello may wait until its
    // time-out and would hold up calls on other nodes.
    std::lock_guard<std::mutex> lock(g_mutex);
    nodes()[fd] = node;
    return fd;
}

// Goes through the whole hello, so 0 means that a device answered. The connection is then dropped
// and nothing is registered.
int simhid_probe(int number) {
    Node node;
    const int fd = connect_node(number, node);
    if (fd < 0)
        return -1;
    ::close(fd);
    return 0;
}

int simhid_owns(int fd) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return nodes().count(fd) != 0 ? 1 : 0;
}

// Drops the record but does not close the descriptor. One that is not a node is ignored, so the
// caller need not ask simhid_owns first.
void simhid_forget(int fd) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = nodes().find(fd);
    if (it == nodes().end())
        return;
    // explicit_bzero, because a compiler may leave out a plain memset on memory that is about to
    // be freed.
    explicit_bzero(it->second.out, sizeof it->second.out);
    explicit_bzero(it->second.in, sizeof it->second.in);
    nodes().erase(it);
}

int simhid_ioctl(int fd, unsigned long request, void *arg) {
    std::unique_lock<std::mutex> lock(g_mutex);
    auto it = nodes().find(fd);
    if (it == nodes().end())
        return fail(EBADF);
    Node &n = it->second;
    // HIDIOCGNAME carries the size of the caller's buffer inside the request number, so it has no
    // single value to use as a case label. It is matched by type, number and direction, and the
    // size is then taken out of it.
    if (_IOC_TYPE(request) == 'H' && _IOC_NR(request) == _IOC_NR(HIDIOCGNAME(0)) &&
        _IOC_DIR(request) == _IOC_READ) {
        const std::size_t room = _IOC_SIZE(request);
        if (arg == nullptr)
            return fail(EFAULT);
        // A name of 10 bytes in a buffer of 4 is cut to 4 with no terminator and returns 4; in a
        // buffer of 16 it gets a terminator and returns 10.
        const std::size_t len = n.name.size() < room ? n.name.size() : room;
        std::memcpy(arg, n.name.data(), len);
        if (len < room)
            static_cast<char *>(arg)[len] = '\0';
        return static_cast<int>(len);
    }
    if (request != HIDIOCINITREPORT && arg == nullptr)
        return fail(EFAULT);
    switch (request) {
    case HIDIOCGDEVINFO:
        return devinfo(n, static_cast<hiddev_devinfo *>(arg));
    case HIDIOCINITREPORT:
        return 0;
    case HIDIOCGREPORTINFO: {
        auto *info = static_cast<hiddev_report_info *>(arg);
        if (info->report_type != HID_REPORT_TYPE_INPUT && info->report_type != HID_REPORT_TYPE_OUTPUT)
            return fail(EINVAL);
        info->num_fields = 1;
        return 0;
    }
    case HIDIOCSUSAGE: {
        auto *ref = static_cast<hiddev_usage_ref *>(arg);
        uint8_t *at = usage(n, ref, HID_REPORT_TYPE_OUTPUT);
        if (at == nullptr)
            return fail(EINVAL);
        *at = static_cast<uint8_t>(ref->value & 0xFF);
        return 0;
    }
    case HIDIOCGUSAGE: {
        auto *ref = static_cast<hiddev_usage_ref *>(arg);
        const uint8_t *at = usage(n, ref, HID_REPORT_TYPE_INPUT);
        if (at == nullptr)
            return fail(EINVAL);
        ref->value = *at;
        return 0;
    }
    case HIDIOCGUCODE: {
        auto *ref = static_cast<hiddev_usage_ref *>(arg);
        if (ref->field_index != 0 || ref->usage_index >= wire::kReportSize)
            return fail(EINVAL);
        ref->usage_code = kDataUsage;
        return 0;
    }
    case HIDIOCSREPORT: {
        if (static_cast<hiddev_report_info *>(arg)->report_type != HID_REPORT_TYPE_OUTPUT)
            return fail(EINVAL);
        uint8_t msg[1 + wire::kReportSize];
        msg[0] = static_cast<uint8_t>(wire::kOutput);
        std::memcpy(msg + 1, n.out, wire::kReportSize);
        // The report has been copied, so the lock can go before a send that may block. From here
        // on n must not be used, since simhid_forget may erase it in another thread.
        lock.unlock();
        const ssize_t sent = ::send(fd, msg, sizeof msg, MSG_NOSIGNAL);
        explicit_bzero(msg, sizeof msg);
        return sent == static_cast<ssize_t>(sizeof msg) ? 0 : fail(ENODEV);
    }
    case HIDIOCGREPORT: {
        if (static_cast<hiddev_report_info *>(arg)->report_type != HID_REPORT_TYPE_INPUT)
            return fail(EINVAL);
        // The spare 16 bytes expose a message that is too long: recv cuts a packet to the buffer,
        // so with an exact fit a longer one would pass for a proper report.
        uint8_t msg[1 + wire::kReportSize + 16];
        // The lock is still held, so this must not wait; with no report there the caller gets
        // EAGAIN at once.
        const ssize_t got = ::recv(fd, msg, sizeof msg, MSG_DONTWAIT);
        if (got < 0)
            return fail(errno == EAGAIN || errno == EWOULDBLOCK ? EAGAIN : ENODEV);
        if (got == 0)
            return fail(ENODEV); // the device went away
        if (got != static_cast<ssize_t>(1 + wire::kReportSize) || msg[0] != static_cast<uint8_t>(wire::kInput))
            return fail(EIO);
        // Only a report that passed the checks replaces in; after a failure HIDIOCGUSAGE still
        // reads the one before.
        std::memcpy(n.in, msg + 1, wire::kReportSize);
        explicit_bzero(msg, sizeof msg);
        return 0;
    }
    default:
        return fail(ENOTTY);
    }
}

} // extern "C"
