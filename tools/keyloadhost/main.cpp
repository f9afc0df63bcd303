// keyloadhost: loads a key-loading library as a program would (dlopen),
// calls one of its functions and prints the result; it stands in for the
// program that loads the library (it exports its own kx_XXtoi as payterm
// does, carries the hiddev stand-in ahead of the C library for libtallow)
// and serves the simulator's control socket meanwhile, so posctl can type
// the PINs and watch the screen.
//
//   keyloadhost [--sim "COMMAND"]... LIB FUNCTION [ARG] [-- LIB FUNCTION [ARG]]...
//
// LIB is a file name of the build's library folder (libq47samartcard.so,
// libmordax.so, libvespin.so, libq47.so, libtallow.so) or a path. --sim runs
// a control command first ("icc-insert user key.card", "keydev attach").
// Calls run in order in one process; libraries stay loaded until the end.
//
// Functions and their ARG:
//   cardInit AIDHEX; cardUninit; getKeyFromCard TYPE; _get_masterkey_from_card;
//   _get_encryptedkeys_from_card; injectKeytocard TYPE; changePasswordRead;
//   changePasswordWrite; changePassword; cardMenu
//   inject_offline_master; inject_offline_keys; injectMasterToPOS SLOT;
//   injectPinToPOS SLOT; injectMacToPOS SLOT; injectAllKeyToPOS SLOT
//   injectMasterTorezoRAR; injectPinTorezoRAR; injectMacTorezoRAR;
//   injectAllKeyTorezoRAR; injectKeyToCard; show_error CODE
//   pos_mini_connect; pos_mini_get_sn; pos_mini_set_sn TEXT;
//   pos_mini_IfMainKeyExit INDEX; pos_mini_gettReqMainKvc INDEX;
//   pos_mini_Clear_MainKey; pos_mini_InjectMainKey INDEX:KEYHEX;
//   pos_mini_get_secure_sn; pos_mini_set_secure_sn HEX;
//   pos_mini_download_tmk HEXA:HEXB; pos_mini_InjectTwoKEY P1P2P3P4:KEYHEX;
//   pos_mini_check_exists
// (the pos_mini_ calls open the device first and close it after).
//
// Output: "FUNCTION -> RESULT" a call, and for reads the check value (6
// hexadecimal characters) of a key read, never the key; PINs never appear.
// Exit code 0 when every call ran, 1 when a library, function or --sim
// command failed, 2 for a wrong call.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pos_sys.h"
#include "sim/core.h"
#include "sim/ped.h"
#include "stringplus.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Call {
    std::string library;
    std::string function;
    std::string arg;
    bool hasArg = false;
};

int usage() {
    std::fprintf(stderr, "usage: keyloadhost [--sim \"COMMAND\"]... LIB FUNCTION [ARG] [-- LIB FUNCTION [ARG]]...\n"
                         "       (see the head of tools/keyloadhost/main.cpp)\n");
    return 2;
}

bool hex(const std::string &text, Bytes &out) {
    if (text.size() % 2 != 0)
        return false;
    out.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned char b = 0;
        if (kx_XXtoi(text.c_str() + i, &b) != 0)
            return false;
        out.push_back(b);
    }
    return true;
}

bool number(const std::string &text, int &value) {
    if (text.empty() || text.size() > 11)
        return false;
    char *end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0')
        return false;
    value = static_cast<int>(v);
    return true;
}

std::string shown_check(const uint8_t *key, std::size_t length) {
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : sim::key_check_bytes(key, length)) {
        s += d[b >> 4];
        s += d[b & 0x0F];
    }
    return s;
}

// "A:B" into its two halves.
bool halves(const std::string &arg, std::string &a, std::string &b) {
    const auto colon = arg.find(':');
    if (colon == std::string::npos)
        return false;
    a = arg.substr(0, colon);
    b = arg.substr(colon + 1);
    return true;
}

void wipe(Bytes &b) {
    if (!b.empty())
        explicit_bzero(b.data(), b.size());
}

class Host {
public:
    ~Host() {
        // Left loaded: a library's kept key lives until the process ends.
    }

    // One call; false when it could not be made.
    bool run(const Call &c) {
        void *lib = load(c.library);
        if (lib == nullptr)
            return false;
        if (c.function.rfind("pos_mini_", 0) == 0)
            return device(lib, c);
        const std::string symbol = c.function == "changePassword" ? "_Z14changePasswordv" : c.function;
        void *f = ::dlsym(lib, symbol.c_str());
        if (f == nullptr) {
            std::fprintf(stderr, "keyloadhost: %s has no %s\n", c.library.c_str(), c.function.c_str());
            return false;
        }
        return card(f, c);
    }

private:
    void *load(const std::string &name) {
        const std::string path =
            name.find('/') == std::string::npos ? std::string(KEYLOADHOST_LIBRARY_DIR "/") + name : name;
        void *lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr)
            std::fprintf(stderr, "keyloadhost: %s\n", ::dlerror());
        return lib;
    }

    static void result(const Call &c, int rc) {
        std::printf("%s -> %d\n", c.function.c_str(), rc);
        std::fflush(stdout);
    }

    static bool need_arg(const Call &c, bool wanted) {
        if (c.hasArg != wanted) {
            std::fprintf(stderr, "keyloadhost: %s %s\n", c.function.c_str(),
                         wanted ? "takes an argument" : "takes no argument");
            return false;
        }
        return true;
    }

    // The key-card store, the PED and key-device injectors, the SLE4442 loader.
    bool card(void *f, const Call &c) {
        static const char *const kNoArg[] = {"cardUninit",           "changePasswordRead",    "changePasswordWrite",
                                             "changePassword",       "cardMenu",              "inject_offline_master",
                                             "inject_offline_keys",  "injectMasterTorezoRAR", "injectPinTorezoRAR",
                                             "injectMacTorezoRAR",   "injectAllKeyTorezoRAR", "injectKeyToCard"};
        static const char *const kIntArg[] = {"injectKeytocard", "injectMasterToPOS", "injectPinToPOS",
                                              "injectMacToPOS", "injectAllKeyToPOS"};
        for (const char *name : kNoArg)
            if (c.function == name) {
                if (!need_arg(c, false))
                    return false;
                result(c, reinterpret_cast<int (*)()>(f)());
                return true;
            }
        int value = 0;
        for (const char *name : kIntArg)
            if (c.function == name) {
                if (!need_arg(c, true) || !number(c.arg, value))
                    return false;
                result(c, reinterpret_cast<int (*)(int)>(f)(value));
                return true;
            }
        if (c.function == "show_error") {
            if (!need_arg(c, true) || !number(c.arg, value))
                return false;
            reinterpret_cast<void (*)(int32_t)>(f)(value);
            std::printf("%s -> shown\n", c.function.c_str());
            return true;
        }
        if (c.function == "cardInit") {
            Bytes aid;
            if (!need_arg(c, true) || !hex(c.arg, aid) || aid.size() != 9)
                return false;
            result(c, reinterpret_cast<int (*)(const uint8_t *)>(f)(aid.data()));
            return true;
        }
        Bytes key(1000, 0);
        int rc = 0;
        std::size_t length = 16;
        if (c.function == "getKeyFromCard") {
            if (!need_arg(c, true) || !number(c.arg, value))
                return false;
            rc = reinterpret_cast<int (*)(uint8_t *, uint8_t, int)>(f)(key.data(), 16, value);
        } else if (c.function == "_get_masterkey_from_card" || c.function == "_get_encryptedkeys_from_card") {
            if (!need_arg(c, false))
                return false;
            length = c.function == "_get_masterkey_from_card" ? 16 : 1000;
            rc = reinterpret_cast<int (*)(uint8_t *)>(f)(key.data());
        } else {
            std::fprintf(stderr, "keyloadhost: no call form for %s\n", c.function.c_str());
            return false;
        }
        result(c, rc);
        if (rc == 0 && length == 16)
            std::printf("  check value %s\n", shown_check(key.data(), 16).c_str());
        else if (rc == 0)
            std::printf("  %zu bytes read\n", length);
        wipe(key);
        return true;
    }

    // libtallow: the device opened, the command, the device closed.
    bool device(void *lib, const Call &c) {
        using Open = void *(*)();
        using Close = void (*)(void *);
        auto open = reinterpret_cast<Open>(::dlsym(lib, "pos_mini_open"));
        auto close = reinterpret_cast<Close>(::dlsym(lib, "pos_mini_close"));
        void *f = ::dlsym(lib, c.function.c_str());
        if (open == nullptr || close == nullptr || f == nullptr) {
            std::fprintf(stderr, "keyloadhost: %s has no %s\n", c.library.c_str(), c.function.c_str());
            return false;
        }
        void *h = open();
        if (h == nullptr) {
            std::printf("%s -> no device\n", c.function.c_str());
            return true;
        }
        const bool ok = device_call(h, f, c);
        close(h);
        return ok;
    }

    static bool device_call(void *h, void *f, const Call &c) {
        char text[256] = {0}, chip[256] = {0};
        int value = 0;
        std::string a, b;
        Bytes one, two;
        int rc = 0;
        const std::string &fn = c.function;
        if (fn == "pos_mini_connect" || fn == "pos_mini_get_sn") {
            rc = reinterpret_cast<int (*)(void *, char *, int)>(f)(h, text, sizeof text);
            result(c, rc);
            if (rc == 0)
                std::printf("  text %s\n", text);
        } else if (fn == "pos_mini_set_sn" || fn == "pos_mini_set_secure_sn") {
            if (!need_arg(c, true))
                return false;
            result(c, reinterpret_cast<int (*)(void *, const char *)>(f)(h, c.arg.c_str()));
        } else if (fn == "pos_mini_IfMainKeyExit") {
            uint8_t exists = 0xFF;
            if (!need_arg(c, true) || !number(c.arg, value))
                return false;
            result(c, reinterpret_cast<int (*)(void *, int, uint8_t *)>(f)(h, value, &exists));
            std::printf("  exists %u\n", exists);
        } else if (fn == "pos_mini_gettReqMainKvc") {
            uint8_t kvc[16] = {0};
            if (!need_arg(c, true) || !number(c.arg, value))
                return false;
            rc = reinterpret_cast<int (*)(void *, uint8_t *, int, int)>(f)(h, kvc, 4, value);
            result(c, rc);
            if (rc == 0)
                std::printf("  check value %02X%02X%02X\n", kvc[0], kvc[1], kvc[2]);
        } else if (fn == "pos_mini_Clear_MainKey") {
            result(c, reinterpret_cast<int (*)(void *)>(f)(h));
        } else if (fn == "pos_mini_InjectMainKey" || fn == "pos_mini_InjectTwoKEY") {
            if (!need_arg(c, true) || !halves(c.arg, a, b) || !hex(b, two))
                return false;
            if (fn == "pos_mini_InjectMainKey") {
                const Bytes kvc = sim::key_check_bytes(two.data(), two.size(), 4);
                if (!number(a, value) || kvc.size() != 4)
                    return false;
                rc = reinterpret_cast<int (*)(void *, const uint8_t *, int, const uint8_t *, int)>(f)(
                    h, two.data(), static_cast<int>(two.size()), kvc.data(), value);
            } else {
                if (!hex(a, one) || one.size() != 4)
                    return false;
                rc = reinterpret_cast<int (*)(void *, uint8_t, uint8_t, uint8_t, uint8_t, const uint8_t *, int)>(f)(
                    h, one[0], one[1], one[2], one[3], two.data(), static_cast<int>(two.size()));
            }
            wipe(two);
            result(c, rc);
        } else if (fn == "pos_mini_get_secure_sn") {
            rc = reinterpret_cast<int (*)(void *, char *, int, char *, int)>(f)(h, chip, sizeof chip, text, sizeof text);
            result(c, rc);
            if (rc == 0)
                std::printf("  chip %s text %s\n", chip, text);
        } else if (fn == "pos_mini_download_tmk") {
            if (!need_arg(c, true) || !halves(c.arg, a, b))
                return false;
            result(c, reinterpret_cast<int (*)(void *, const char *, const char *)>(f)(h, a.c_str(), b.c_str()));
        } else if (fn == "pos_mini_check_exists") {
            result(c, reinterpret_cast<int (*)(void *)>(f)(h));
        } else {
            std::fprintf(stderr, "keyloadhost: no call form for %s\n", fn.c_str());
            return false;
        }
        std::fflush(stdout);
        return true;
    }
};

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> sims;
    std::vector<Call> calls;
    int i = 1;
    while (i + 1 < argc && std::strcmp(argv[i], "--sim") == 0) {
        sims.push_back(argv[i + 1]);
        i += 2;
    }
    while (i < argc) {
        if (i + 1 >= argc)
            return usage();
        Call c;
        c.library = argv[i];
        c.function = argv[i + 1];
        i += 2;
        if (i < argc && std::strcmp(argv[i], "--") != 0) {
            c.arg = argv[i++];
            c.hasArg = true;
        }
        calls.push_back(c);
        if (i < argc) {
            if (std::strcmp(argv[i], "--") != 0)
                return usage();
            ++i;
        }
    }
    if (calls.empty())
        return usage();
    if (application_init(&argc, &argv) != 0)
        std::fprintf(stderr, "keyloadhost: a simulator service did not start\n");
    for (const std::string &line : sims) {
        const sim::Reply r = sim::run_command(line);
        if (!r.ok) {
            std::fprintf(stderr, "keyloadhost: %s: %s\n", line.c_str(), r.error.c_str());
            return 1;
        }
    }
    Host host;
    for (const Call &c : calls)
        if (!host.run(c))
            return 1;
    return 0;
}
