// kioskemu: a mini kiosk on the simulated terminal's serial line. It sends
// one request and checks the terminal's reply.
//
//   kioskemu [OPTIONS] on AMOUNT           online card payment
//   kioskemu [OPTIONS] of AMOUNT UID       offline purse payment of card UID
//   kioskemu [OPTIONS] sp P0 [P1..P4]      passenger fares (no reply comes)
//   kioskemu [OPTIONS] ok                  card number acknowledged (no reply)
//   kioskemu [OPTIONS] frame CMD DATA [--len NNN] [--from XY]
//                                          any request: the data as given,
//                                          the length text and the address
//                                          letters (receiver, sender) replaced
//   kioskemu [OPTIONS] raw TEXT            TEXT as it stands (\r \n \\ \xHH)
// Options:
//   --port PATH     the line (default: the path in $PAYTERM_SIM_DIR/serial0,
//                   else sim/serial0)
//   --seed XYZ      the link seed; else [device] kioskSeed of --ini FILE
//                   (default pos5927.ini), else of pos5927.init.ini beside it
//   --split N:MS    writes N bytes at a time, MS ms apart
//   --timeout MS    how long to wait for the reply (default 150000)
//   --expect-none   success is no reply within the time-out
// The reply is checked (':', "KP", the command letters, the hex length, the
// random byte, the CRC under the seed, CR LF and, for a payment, the length
// prefix, the items and "PD0011") and printed an item a line.
// Exit status: 0 a sound reply (with --expect-none: none came), 1 no reply
// (with --expect-none: one came), 3 a malformed reply (the check is named),
// 2 a wrong call.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kioskframe.h"

namespace {

int usage(const std::string &why) {
    std::fprintf(stderr, "kioskemu: %s\n", why.c_str());
    std::fprintf(stderr,
                 "usage: kioskemu [--port PATH] [--seed XYZ | --ini FILE] [--split N:MS] [--timeout MS] "
                 "[--expect-none]\n"
                 "                on AMOUNT | of AMOUNT UID | sp P0 [P1..P4] | ok |\n"
                 "                frame CMD DATA [--len NNN] [--from XY] | raw TEXT\n");
    return 2;
}

bool number(const std::string &s, unsigned long max, unsigned long &v) {
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    v = std::strtoul(s.c_str(), nullptr, 10);
    return v <= max;
}

std::string trim(const std::string &s) {
    const std::size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return "";
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// [section] key of an INI file; empty when missing.
std::string iniValue(const std::string &file, const std::string &section, const std::string &key) {
    std::ifstream in(file);
    std::string line, current;
    while (std::getline(in, line)) {
        const std::string t = trim(line);
        if (!t.empty() && t[0] == '[') {
            current = t.substr(1, t.find(']') == std::string::npos ? std::string::npos : t.find(']') - 1);
            continue;
        }
        const std::size_t eq = t.find('=');
        if (current == section && eq != std::string::npos && trim(t.substr(0, eq)) == key)
            return trim(t.substr(eq + 1));
    }
    return "";
}

bool seedForm(const std::string &s) {
    if (s.size() != 3)
        return false;
    for (char c : s)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

// \r \n \\ \xHH in a raw text.
bool unescape(const std::string &in, std::string &out) {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out += in[i];
            continue;
        }
        if (++i >= in.size())
            return false;
        switch (in[i]) {
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case '\\': out += '\\'; break;
        case 'x': {
            if (i + 2 >= in.size())
                return false;
            const std::string h = in.substr(i + 1, 2);
            if (h.size() != 2 || h.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                return false;
            out += static_cast<char>(std::strtoul(h.c_str(), nullptr, 16));
            i += 2;
            break;
        }
        default: return false;
        }
    }
    return true;
}

int openLine(const std::string &path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        cfsetispeed(&t, B115200);
        cfsetospeed(&t, B115200);
        tcsetattr(fd, TCSANOW, &t);
    }
    // What the terminal wrote while no kiosk listened is stale.
    tcflush(fd, TCIFLUSH);
    return fd;
}

bool writeAll(int fd, const std::string &bytes, unsigned long chunk, unsigned long gapMs) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t n = chunk == 0 ? bytes.size() - at : std::min<std::size_t>(chunk, bytes.size() - at);
        std::size_t done = 0;
        while (done < n) {
            const ssize_t w = write(fd, bytes.data() + at + done, n - done);
            if (w <= 0)
                return false;
            done += static_cast<std::size_t>(w);
        }
        at += n;
        if (chunk != 0 && at < bytes.size())
            std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
    }
    return true;
}

// Bytes up to and including the first line feed, or what came before the
// time-out.
std::string readReply(int fd, unsigned long timeoutMs) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return got;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000))) <= 0)
            continue;
        char c = 0;
        if (read(fd, &c, 1) != 1)
            continue;
        got += c;
        if (c == '\n')
            return got;
    }
}

std::string printable(const std::string &s) {
    std::string out;
    for (char c : s) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            out += '.';
        else
            out += c;
    }
    return out;
}

} // namespace

int main(int argc, char **argv) {
    std::string port, seed, ini = "pos5927.ini";
    unsigned long splitN = 0, splitMs = 0, timeoutMs = 150000;
    bool expectNone = false;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string &out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--port") {
            if (!value(port))
                return usage("--port needs a path");
        } else if (a == "--seed") {
            if (!value(seed) || !seedForm(seed))
                return usage("--seed is three printable characters");
        } else if (a == "--ini") {
            if (!value(ini))
                return usage("--ini needs a file");
        } else if (a == "--split") {
            const std::size_t colon = value(v) ? v.find(':') : std::string::npos;
            if (colon == std::string::npos || !number(v.substr(0, colon), 10000, splitN) || splitN == 0 ||
                !number(v.substr(colon + 1), 600000, splitMs))
                return usage("--split is N:MS");
        } else if (a == "--timeout") {
            if (!value(v) || !number(v, 3600000, timeoutMs))
                return usage("--timeout is milliseconds");
        } else if (a == "--expect-none") {
            expectNone = true;
        } else if (a.rfind("--", 0) == 0 && a != "--len" && a != "--from") {
            return usage("unknown option " + a);
        } else {
            words.push_back(a);
        }
    }
    if (words.empty())
        return usage("no command");

    // The request.
    kioskemu::Request req;
    std::string raw;
    bool isRaw = false, payment = false, replyExpected = true;
    const std::string &cmd = words[0];
    std::mt19937 rng(static_cast<unsigned>(std::random_device{}()));
    req.random = static_cast<uint8_t>(rng() % 255);
    if (cmd == "on" && words.size() == 2) {
        req.command = "On";
        req.data = kioskemu::item("AM", words[1]);
        payment = true;
    } else if (cmd == "of" && words.size() == 3) {
        req.command = "Of";
        req.data = kioskemu::item("AM", words[1]) + kioskemu::item("ID", words[2]);
        payment = true;
    } else if (cmd == "sp" && words.size() >= 2 && words.size() <= 6) {
        req.command = "Sp";
        for (std::size_t i = 1; i < words.size(); ++i)
            req.data += kioskemu::item("P" + std::to_string(i - 1), words[i]);
        replyExpected = false;
    } else if (cmd == "ok" && words.size() == 1) {
        req.command = "Ok";
        replyExpected = false;
    } else if (cmd == "frame" && words.size() >= 3) {
        req.command = words[1];
        req.data = words[2];
        for (std::size_t i = 3; i < words.size(); ++i) {
            if (words[i] == "--len" && i + 1 < words.size() && words[i + 1].size() == 3)
                req.lengthText = words[++i];
            else if (words[i] == "--from" && i + 1 < words.size() && words[i + 1].size() == 2)
                req.addresses = words[++i];
            else
                return usage("frame CMD DATA [--len NNN] [--from XY]");
        }
        if (req.command.size() != 2)
            return usage("a command is two letters");
        payment = req.command == "On" || req.command == "Of";
    } else if (cmd == "raw" && words.size() == 2) {
        if (!unescape(words[1], raw))
            return usage("raw TEXT: only \\r \\n \\\\ \\xHH escapes");
        isRaw = true;
    } else {
        return usage("unknown or incomplete command " + cmd);
    }

    if (seed.empty()) {
        seed = iniValue(ini, "device", "kioskSeed");
        if (seed.empty()) {
            const std::size_t slash = ini.rfind('/');
            const std::string dir = slash == std::string::npos ? "" : ini.substr(0, slash + 1);
            seed = iniValue(dir + "pos5927.init.ini", "device", "kioskSeed");
        }
        if (!seedForm(seed))
            return usage("no link seed: [device] kioskSeed of " + ini + " is missing or not three printable "
                         "characters (or give --seed)");
    }
    if (port.empty()) {
        const char *dir = std::getenv("PAYTERM_SIM_DIR");
        std::ifstream(std::string(dir != nullptr && *dir != '\0' ? dir : "sim") + "/serial0") >> port;
        if (port.empty())
            return usage("no line: sim/serial0 names none (is the terminal running?); give --port");
    }
    const int fd = openLine(port);
    if (fd < 0) {
        std::fprintf(stderr, "kioskemu: cannot open %s: %s\n", port.c_str(), std::strerror(errno));
        return 1;
    }
    const std::string out = isRaw ? raw : kioskemu::buildRequest(req, seed);
    std::printf("sent %s\n", printable(out).c_str());
    std::fflush(stdout);
    if (!writeAll(fd, out, splitN, splitMs)) {
        std::fprintf(stderr, "kioskemu: the write to %s failed\n", port.c_str());
        close(fd);
        return 1;
    }
    if (!replyExpected && !expectNone) {
        close(fd);
        return 0;
    }
    const std::string reply = readReply(fd, timeoutMs);
    close(fd);
    if (reply.empty()) {
        if (expectNone) {
            std::printf("no reply\n");
            return 0;
        }
        std::fprintf(stderr, "kioskemu: no reply within %lu ms\n", timeoutMs);
        return 1;
    }
    std::printf("received %s\n", printable(reply).c_str());
    if (expectNone) {
        std::fprintf(stderr, "kioskemu: a reply came where none was expected\n");
        return 1;
    }
    kioskemu::Reply r;
    const std::string bad = kioskemu::checkReply(reply, seed, isRaw ? "" : req.command, r);
    if (!bad.empty()) {
        std::fprintf(stderr, "kioskemu: malformed reply: %s\n", bad.c_str());
        return 3;
    }
    std::printf("reply %s\n", r.command.c_str());
    if (payment) {
        std::vector<std::pair<std::string, std::string>> items;
        const std::string badText = kioskemu::checkPaymentText(r.data, items);
        if (!badText.empty()) {
            std::fprintf(stderr, "kioskemu: malformed reply: %s\n", badText.c_str());
            return 3;
        }
        for (const auto &it : items)
            std::printf("%s %s\n", it.first.c_str(), it.second.c_str());
    } else {
        std::printf("data %s\n", printable(r.data).c_str());
    }
    return 0;
}
