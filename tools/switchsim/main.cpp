// switchsim: a loopback payment switch for tests and for running the terminal
// on a PC. It answers on 127.0.0.1 only, records every request it received,
// follows a script of outcomes, and stops by itself after a bounded time or
// number of requests.
//
//   switchsim [--port N] [--port-file F] [--record F] [--script F]
//             [--ledger F] [--max-seconds S] [--max-requests N]
//             [--master-key HEX] [--pin-key HEX] [--mac-key HEX] [--data-key HEX]
//             [--tid T] [--mid M] [--expect-pin P] [--logon-records HEX]
//             [--tls CERT KEY [CA]] [--tls-max-version 1.0|1.1|1.2|1.3]
//             [--security-level N]
//             [--modem-port N] [--modem-port-file F] [--time-scale X]
//             [--epurse-port N] [--epurse-port-file F] [--epurse-mac-key HEX]
//             [--epurse-tid T] [--epurse-mid M] [--epurse-config TEXT]
//             [--epurse-hotlist ADD[/REMOVE]]... [--epurse-page-size N]
//             [--epurse-script OUTCOME[:ARG]]...
//             [--epurse-modem-port N] [--epurse-modem-port-file F]
//             [--epurse-master-key HEX] [--epurse-new-mac-key HEX]
//             [--epurse-login-date MMDD] [--epurse-login-time HHMMSS]
//
// --logon-records: the merchant records (hexadecimal bytes) the daily-logon
// reply carries in field 48 after the server time.
// --ledger keeps the money-moving requests by trace number (approved,
// reversed, advised, how often each came) and their total, rewritten after
// every request. --tls serves TLS on --port (CA: client certificates are required and
// checked against it); --modem-port adds the modem stand-in's line;
// --epurse-port adds the e-purse switch (frames with the BCD-length header,
// replies MACed with --epurse-mac-key). Each --epurse-hotlist is one hot-list
// page (comma-separated card numbers to add, then after "/" those to take
// off); each --epurse-script is the outcome of the next e-purse reply
// (approve, decline:CODE, badmac, truncate:N, short, no39, silence, drop,
// nondigit39, otherpc). --epurse-modem-port answers the e-purse switch on
// the modem stand-in's line too. --epurse-new-mac-key: the next login reply
// hands out that MAC key in field 62, enciphered under --epurse-master-key,
// and later replies are MACed with it. E-purse requests go to the --record
// file too, as "kind=epurse" lines, and each settlement's window as a
// "kind=epurse-settlement" line.
#include "epurse_server.h"
#include "server.h"
#include "switch.h"

#include <openssl/ssl.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace switchsim;

namespace {

bool key(const char *hexText, Bytes &out) {
    out = unhex(hexText);
    return out.size() == 16;
}

// Raw bytes as pairs of hexadecimal digits; anything else is refused.
bool hexBytes(const char *hexText, std::string &out) {
    const std::string h = hexText;
    if (h.size() % 2 != 0 || h.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    const Bytes b = unhex(h);
    out.assign(b.begin(), b.end());
    return true;
}

void writePortFile(const std::string &file, int port) {
    if (file.empty()) return;
    std::string tmp = file + ".tmp";
    FILE *f = fopen(tmp.c_str(), "w");
    if (f) {
        fprintf(f, "%d\n", port);
        fclose(f);
        rename(tmp.c_str(), file.c_str());
    }
}

int tlsVersion(const std::string &v) {
    if (v == "1.0") return TLS1_VERSION;
    if (v == "1.1") return TLS1_1_VERSION;
    if (v == "1.2") return TLS1_2_VERSION;
    if (v == "1.3") return TLS1_3_VERSION;
    return -1;
}

} // namespace

int main(int argc, char **argv) {
    signal(SIGPIPE, SIG_IGN);
    Config cfg;
    // Test keys; a run passes the same values the simulated PIN pad holds.
    key("0123456789ABCDEFFEDCBA9876543210", cfg.keys.master);
    key("89ABCDEF0123456776543210FEDCBA98", cfg.keys.pin);
    key("0F1E2D3C4B5A69788796A5B4C3D2E1F0", cfg.keys.mac);
    key("1122334455667788AABBCCDDEEFF0011", cfg.keys.data);
    int port = 0, modemPort = -1, maxSeconds = 120, maxRequests = 1000;
    std::string portFile, modemPortFile, recordFile, scriptFile, ledgerFile;
    ServerOptions tcpOpt, modemOpt;
    int epursePort = -1, epurseModemPort = -1;
    std::string epursePortFile, epurseModemPortFile;
    epurse::Config epCfg;
    std::vector<epurse::Outcome> epScript;
    key("0123456789ABCDEFFEDCBA9876543210", epCfg.macKey);
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> const char * {
            if (i + 1 >= argc) {
                fprintf(stderr, "switchsim: %s needs a value\n", a.c_str());
                exit(2);
            }
            return argv[++i];
        };
        bool ok = true;
        if (a == "--port") port = std::atoi(next());
        else if (a == "--port-file") portFile = next();
        else if (a == "--modem-port") modemPort = std::atoi(next());
        else if (a == "--modem-port-file") modemPortFile = next();
        else if (a == "--record") recordFile = next();
        else if (a == "--ledger") ledgerFile = next();
        else if (a == "--epurse-port") epursePort = std::atoi(next());
        else if (a == "--epurse-port-file") epursePortFile = next();
        else if (a == "--epurse-modem-port") epurseModemPort = std::atoi(next());
        else if (a == "--epurse-modem-port-file") epurseModemPortFile = next();
        else if (a == "--epurse-master-key") ok = key(next(), epCfg.masterKey);
        else if (a == "--epurse-new-mac-key") ok = key(next(), epCfg.newMacKey);
        else if (a == "--epurse-login-date") epCfg.loginDate = next();
        else if (a == "--epurse-login-time") epCfg.loginTime = next();
        else if (a == "--epurse-mac-key") ok = key(next(), epCfg.macKey);
        else if (a == "--epurse-tid") epCfg.tid = next();
        else if (a == "--epurse-mid") epCfg.mid = next();
        else if (a == "--epurse-config") epCfg.configPayload = next();
        else if (a == "--epurse-page-size") {
            epCfg.pageSize = std::atoi(next());
            ok = epCfg.pageSize > 0;
        } else if (a == "--epurse-hotlist") {
            const std::string page = next();
            const size_t slash = page.find('/');
            epCfg.hotlist.push_back({page.substr(0, slash),
                                     slash == std::string::npos ? std::string() : page.substr(slash + 1)});
        } else if (a == "--epurse-script") {
            const std::string o = next();
            const size_t colon = o.find(':');
            epurse::Outcome outcome;
            outcome.arg = colon == std::string::npos ? std::string() : o.substr(colon + 1);
            // A word it does not know is refused, never taken as an approval.
            ok = epurse::verdictOf(o.substr(0, colon), &outcome.what);
            epScript.push_back(outcome);
        }
        else if (a == "--script") scriptFile = next();
        else if (a == "--max-seconds") maxSeconds = std::atoi(next());
        else if (a == "--max-requests") maxRequests = std::atoi(next());
        else if (a == "--master-key") ok = key(next(), cfg.keys.master);
        else if (a == "--pin-key") ok = key(next(), cfg.keys.pin);
        else if (a == "--mac-key") ok = key(next(), cfg.keys.mac);
        else if (a == "--data-key") ok = key(next(), cfg.keys.data);
        else if (a == "--tid") cfg.tid = next();
        else if (a == "--mid") cfg.mid = next();
        else if (a == "--logon-records") ok = hexBytes(next(), cfg.logonRecords);
        else if (a == "--expect-pin") cfg.expectPin = next();
        else if (a == "--tls") {
            tcpOpt.certFile = next();
            tcpOpt.keyFile = next();
            if (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) tcpOpt.caFile = next();
        } else if (a == "--tls-max-version") {
            tcpOpt.tlsMaxVersion = tlsVersion(next());
            if (tcpOpt.tlsMaxVersion < 0) {
                fprintf(stderr, "switchsim: --tls-max-version takes 1.0, 1.1, 1.2 or 1.3\n");
                return 2;
            }
            // An old protocol must be allowed before it can be the only one.
            tcpOpt.tlsMinVersion = TLS1_VERSION;
        } else if (a == "--security-level") tcpOpt.securityLevel = std::atoi(next());
        else if (a == "--time-scale") {
            tcpOpt.timeScale = modemOpt.timeScale = std::atof(next());
            ok = tcpOpt.timeScale > 0;
        } else {
            fprintf(stderr, "switchsim: unknown option %s\n", a.c_str());
            return 2;
        }
        if (!ok) {
            fprintf(stderr, "switchsim: bad value for %s\n", a.c_str());
            return 2;
        }
    }
    Switch sw(cfg);
    std::string why;
    if (!scriptFile.empty() && !sw.loadScript(scriptFile, &why)) {
        fprintf(stderr, "switchsim: %s\n", why.c_str());
        return 2;
    }
    FILE *record = recordFile.empty() ? nullptr : fopen(recordFile.c_str(), "a");
    sw.setRecord(record);
    sw.setLedger(ledgerFile);

    std::mutex lock;
    Server tcp(sw, lock, tcpOpt);
    if (!tcp.listen(port, &why)) {
        fprintf(stderr, "switchsim: %s\n", why.c_str());
        return 1;
    }
    writePortFile(portFile, tcp.port());
    printf("switchsim listening 127.0.0.1:%d%s\n", tcp.port(), tcpOpt.certFile.empty() ? "" : " (TLS)");
    // The e-purse switch keeps its own state behind its own lock: its TCP
    // line and its modem line share it.
    epurse::Switch epSwitch(epCfg);
    for (const epurse::Outcome &o : epScript) epSwitch.script(o);
    epSwitch.setRecord(record);
    epurse::Server epServer(epSwitch);
    std::thread epurseThread;
    if (epursePort >= 0) {
        if (!epServer.listen(epursePort, &why)) {
            fprintf(stderr, "switchsim: %s\n", why.c_str());
            return 1;
        }
        writePortFile(epursePortFile, epServer.port());
        printf("switchsim e-purse switch 127.0.0.1:%d\n", epServer.port());
        epurseThread = std::thread([&] { epServer.run(maxRequests, std::chrono::seconds(maxSeconds)); });
    }
    epurse::Server epModem(epSwitch, true);
    std::thread epurseModemThread;
    if (epurseModemPort >= 0) {
        if (!epModem.listen(epurseModemPort, &why)) {
            fprintf(stderr, "switchsim: %s\n", why.c_str());
            epServer.stop();
            if (epurseThread.joinable()) epurseThread.join();
            return 1;
        }
        writePortFile(epurseModemPortFile, epModem.port());
        printf("switchsim e-purse modem line 127.0.0.1:%d\n", epModem.port());
        epurseModemThread = std::thread([&] { epModem.run(maxRequests, std::chrono::seconds(maxSeconds)); });
    }
    Server modem(sw, lock, modemOpt);
    std::thread modemThread;
    if (modemPort >= 0) {
        if (!modem.listen(modemPort, &why)) {
            fprintf(stderr, "switchsim: %s\n", why.c_str());
            epServer.stop();
            epModem.stop();
            if (epurseThread.joinable()) epurseThread.join();
            if (epurseModemThread.joinable()) epurseModemThread.join();
            return 1;
        }
        writePortFile(modemPortFile, modem.port());
        printf("switchsim modem line 127.0.0.1:%d\n", modem.port());
        modemThread = std::thread([&] { modem.run(maxRequests, std::chrono::seconds(maxSeconds)); });
    }
    fflush(stdout);
    tcp.run(maxRequests, std::chrono::seconds(maxSeconds));
    modem.stop();
    if (modemThread.joinable()) modemThread.join();
    epServer.stop();
    epModem.stop();
    if (epurseThread.joinable()) epurseThread.join();
    if (epurseModemThread.joinable()) epurseModemThread.join();
    if (record) fclose(record);
    return 0;
}
