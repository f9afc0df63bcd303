// Test certificates, made once per test program with the openssl command in
// the working directory: a test CA, the switch's certificates (good and each
// kind of bad one) and the terminal's own certificate and key (cert.pem,
// key.pem) with the CA file it trusts (ca.pem).
#ifndef TESTS_LIBNET_CERTS_H
#define TESTS_LIBNET_CERTS_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace linktest {

inline bool run(const std::string &cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

inline bool writeText(const std::string &path, const std::string &text) {
    std::ofstream out(path);
    out << text;
    out.close();
    return !out.fail();
}

// Signs certs/<name>.csr with the CA named `ca`, for `san` ("IP:127.0.0.1"),
// valid `days` (negative: already expired).
inline bool issue(const std::string &name, const std::string &cn, const std::string &ca, const std::string &san,
                  int days) {
    const std::string d = "certs/";
    return run("openssl req -newkey rsa:2048 -nodes -keyout " + d + name + ".key -out " + d + name +
               ".csr -subj /CN=" + cn) &&
           writeText(d + name + ".ext", "subjectAltName=" + san + "\n") &&
           run("openssl x509 -req -in " + d + name + ".csr -CA " + d + ca + ".pem -CAkey " + d + ca +
               ".key -CAcreateserial -out " + d + name + ".pem -days " + std::to_string(days) + " -extfile " + d +
               name + ".ext");
}

inline bool makeCertificates() {
    static int done = -1;
    if (done >= 0) {
        return done == 1;
    }
    const std::string d = "certs/";
    bool ok = run("rm -rf certs && mkdir certs") &&
              run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "ca.key -out " + d +
                  "ca.pem -days 30 -subj /CN=Test-CA") &&
              run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "other-ca.key -out " + d +
                  "other-ca.pem -days 30 -subj /CN=Other-CA") &&
              issue("switch", "switch", "ca", "IP:127.0.0.1", 30) &&
              issue("expired", "switch", "ca", "IP:127.0.0.1", -1) &&
              issue("otherca", "switch", "other-ca", "IP:127.0.0.1", 30) &&
              issue("otheraddress", "switch", "ca", "IP:127.0.0.2", 30) &&
              issue("terminal", "terminal-1A2B3C4D", "ca", "DNS:terminal", 30) &&
              run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "selfsigned.key -out " + d +
                  "selfsigned.pem -days 30 -subj /CN=switch -addext subjectAltName=IP:127.0.0.1") &&
              run("cp " + d + "terminal.pem cert.pem && cp " + d + "terminal.key key.pem && cp " + d + "ca.pem ca.pem");
    done = ok ? 1 : 0;
    return ok;
}

} // namespace linktest

#endif
