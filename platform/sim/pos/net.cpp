// Sockets are the host's; the Ethernet settings are a model kept in memory,
// with a log of the writes by selector and the last static setting applied.
#include <arpa/inet.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "pos_net.h"
#include "sim/net.h"

namespace {

// Writes remembered for the log, newest last.
constexpr std::size_t kWriteLogMax = 64;

std::mutex g_lock;
NET_TCPIP_CFG g_eth;
bool g_eth_ready = false;
std::vector<int> g_writes;
bool g_static_applied = false;
NET_STATIC_SETTING g_static;
int g_fail_read = 0;
int g_fail_write = 0;

in_addr dotted_addr(const char *text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a;
}

void eth_defaults() {
    std::memset(&g_eth, 0, sizeof g_eth);
    g_eth.dhcp = 0;
    g_eth.localip = dotted_addr("192.168.1.100");
    g_eth.subnet = dotted_addr("255.255.255.0");
    g_eth.gateway = dotted_addr("192.168.1.1");
    g_eth.dns1 = dotted_addr("192.168.1.1");
    g_eth.dns2 = dotted_addr("8.8.8.8");
    g_eth_ready = true;
}

void ensure_ready() {
    if (!g_eth_ready) {
        eth_defaults();
    }
}

bool dotted(const char *text, size_t cap, in_addr *out) {
    return text != nullptr && memchr(text, 0, cap) != nullptr && inet_pton(AF_INET, text, out) == 1;
}

bool write_selector(int sel) { return sel == 0 || sel == 1 || sel == 2 || sel == 4; }

} // namespace

namespace sim {

void reset_eth_model() {
    std::lock_guard<std::mutex> hold(g_lock);
    eth_defaults();
    g_writes.clear();
    g_static_applied = false;
    std::memset(&g_static, 0, sizeof g_static);
    g_fail_read = g_fail_write = 0;
}

NET_TCPIP_CFG netcfg() {
    std::lock_guard<std::mutex> hold(g_lock);
    ensure_ready();
    return g_eth;
}

void set_netcfg(const NET_TCPIP_CFG &cfg) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_eth = cfg;
    g_eth_ready = true;
}

std::vector<int> netcfg_writes() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_writes;
}

bool netcfg_last_static(NET_STATIC_SETTING *out) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_static_applied && out != nullptr) {
        *out = g_static;
    }
    return g_static_applied;
}

void netcfg_fail(NetcfgCall call, int code) {
    std::lock_guard<std::mutex> hold(g_lock);
    (call == NetcfgCall::read ? g_fail_read : g_fail_write) = code;
}

std::string dotted_text(in_addr a) {
    const unsigned char *b = reinterpret_cast<const unsigned char *>(&a.s_addr);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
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

int NetGetTCPIPCfg(int sel, NET_TCPIP_CFG *cfg) {
    if (sel != 2 || cfg == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_fail_read != 0) {
        return g_fail_read;
    }
    ensure_ready();
    *cfg = g_eth;
    return 0;
}

int NetSetTCPIPCfg(int sel, const NET_TCPIP_CFG *cfg) {
    if (!write_selector(sel) || cfg == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_fail_write != 0) {
        return g_fail_write;
    }
    g_eth = *cfg;
    g_eth_ready = true;
    if (g_writes.size() >= kWriteLogMax) {
        g_writes.erase(g_writes.begin());
    }
    g_writes.push_back(sel);
    return 0;
}

int network_setting(const NET_STATIC_SETTING *setting) {
    if (setting == nullptr) {
        return -1;
    }
    in_addr ip, gw, mask, dns1, dns2;
    if (!dotted(setting->IP, sizeof setting->IP, &ip) || !dotted(setting->GW, sizeof setting->GW, &gw) ||
        !dotted(setting->Mask, sizeof setting->Mask, &mask) ||
        !dotted(setting->Dns1, sizeof setting->Dns1, &dns1) ||
        !dotted(setting->Dns2, sizeof setting->Dns2, &dns2) ||
        memchr(setting->iface, 0, sizeof setting->iface) == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    g_eth.dhcp = 0;
    g_eth.localip = ip;
    g_eth.subnet = mask;
    g_eth.gateway = gw;
    g_eth.dns1 = dns1;
    g_eth.dns2 = dns2;
    g_eth_ready = true;
    g_static = *setting;
    g_static_applied = true;
    return 0;
}

} // extern "C"
