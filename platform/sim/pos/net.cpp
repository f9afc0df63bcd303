// Sockets are the host's; the Ethernet settings are a model kept in memory.
#include <arpa/inet.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "pos_net.h"
#include "sim/net.h"

namespace {

// Passes socket calls to the host, but keeps the Ethernet settings of device 0 in one record in
// memory. A read fills in the defaults if nothing has set the record yet, and a write replaces it
// whole once its four addresses have been checked. This lock guards the record and its two flags;
// eth_defaults relies on its caller holding it.
std::mutex g_lock;
NET_IPV4_CONFIG g_eth;
bool g_eth_ready = false;
// Affects reads only: a write still succeeds while this is set, and reset_eth_model clears it.
bool g_eth_read_fails = false;

void eth_defaults() {
    std::memset(&g_eth, 0, sizeof g_eth);
    std::strcpy(g_eth.ip, "192.168.1.100");
    std::strcpy(g_eth.mask, "255.255.255.0");
    std::strcpy(g_eth.gateway, "192.168.1.1");
    std::strcpy(g_eth.dns, "192.168.1.1");
    g_eth.dhcp = 0;
    g_eth_ready = true;
}

bool dotted(const char *text, size_t cap) {
    in_addr a;
    // The search for the terminator comes first, because inet_pton would run past the end of a
    // field that has none.
    return text != nullptr && memchr(text, 0, cap) != nullptr && inet_pton(AF_INET, text, &a) == 1;
}

} // namespace

namespace sim {

void reset_eth_model() {
    std::lock_guard<std::mutex> hold(g_lock);
    eth_defaults();
    g_eth_read_fails = false;
}

void set_eth_read_fails(bool fails) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_eth_read_fails = fails;
}

} // namespace sim

extern "C" {

int NetSocket(int domain, int type, int protocol) { return socket(domain, type, protocol); }

int NetConnect(int sockfd, const struct sockaddr *addr, socklen_t addrlen) {
    return connect(sockfd, addr, addrlen);
}

int NetClose(int sockfd) { return sockfd < 0 ? -1 : close(sockfd); }

int SockAddrset(struct sockaddr_in *addr, const char *ip, unsigned short port) {
    if (addr == nullptr || ip == nullptr) {
        return -1;
    }
    // Built in a local copy, so the caller's address is unchanged when the text is not a dotted
    // address.
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (inet_pton(AF_INET, ip, &a.sin_addr) != 1) {
        return -1;
    }
    *addr = a;
    return 0;
}

int NetGetTCPIPCfg(int dev, NET_IPV4_CONFIG *cfg) {
    if (dev != 0 || cfg == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_eth_read_fails) {
        return -1;
    }
    if (!g_eth_ready) {
        eth_defaults();
    }
    *cfg = g_eth;
    return 0;
}

int NetSetTCPIPCfg(int dev, const NET_IPV4_CONFIG *cfg) {
    if (dev != 0 || cfg == nullptr) {
        return -1;
    }
    // One bad field refuses the whole write. The dhcp value makes no difference: the four
    // addresses must be valid even with it set.
    if (!dotted(cfg->ip, sizeof cfg->ip) || !dotted(cfg->mask, sizeof cfg->mask) ||
        !dotted(cfg->gateway, sizeof cfg->gateway) || !dotted(cfg->dns, sizeof cfg->dns)) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    g_eth = *cfg;
    g_eth_ready = true;
    return 0;
}

} // extern "C"
