// No secret is left behind: after real runs (this test's own sales, a
// declined one and one without reply, and the working folders the crash
// table and the soak bench left), every file of each working folder (the
// database dumped row by row, the settings, the batch-upload file, the
// simulated devices' state and printout records) and both programs' output
// are searched for the test card's full number (the hot list may hold card
// numbers), its PIN block clear or enciphered, a clear working key, the
// master key and the stored passwords. A hit names the file and the line.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "terminal.h"

namespace {

using proctest::Terminal;

const std::string kPan = "6037995837261904";
const std::string kTrack2 = kPan + "=14041011234567890";
const std::string kPin = "8461";
// The switch simulator's test keys (its defaults, the simulated PIN pad's).
const std::string kMasterKey = "0123456789ABCDEFFEDCBA9876543210";
const std::string kPinKey = "89ABCDEF0123456776543210FEDCBA98";
const std::string kMacKey = "0F1E2D3C4B5A69788796A5B4C3D2E1F0";
const std::string kDataKey = "1122334455667788AABBCCDDEEFF0011";

struct Needle {
    std::string name;
    std::string text;
};

std::string upper(std::string s) {
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string bytesOf(const std::string &hexText) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hexText.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hexText.substr(i, 2), nullptr, 16)));
    return out;
}

// ISO 9564 format 0: the PIN field XOR the card number's field.
std::string clearPinBlock() {
    std::string pinField = "0" + std::to_string(kPin.size()) + kPin;
    pinField.resize(16, 'F');
    const std::string pan12 = kPan.substr(kPan.size() - 13, 12);
    const std::string panField = "0000" + pan12;
    std::string out;
    for (std::size_t i = 0; i < 16; ++i) {
        const int v = std::stoi(pinField.substr(i, 1), nullptr, 16) ^ std::stoi(panField.substr(i, 1), nullptr, 16);
        out.push_back("0123456789ABCDEF"[v]);
    }
    return out;
}

// The block enciphered under the PIN key (two-key triple DES, as K1 K2 K1).
std::string encipheredPinBlock(const std::string &clear) {
    const std::string key = kPinKey + kPinKey.substr(0, 16);
    return upper(proctest::run("printf '" + clear + "' | xxd -r -p | openssl enc -des-ede3 -nopad -K " + key +
                               " 2>/dev/null | xxd -p | tr -d '\\n'"));
}

std::vector<Needle> needles() {
    std::vector<Needle> n = {{"card number", kPan}, {"track 2", kTrack2.substr(kPan.size())}};
    const std::string block = clearPinBlock();
    n.push_back({"clear PIN block", block});
    n.push_back({"clear PIN block", bytesOf(block)});
    const std::string enciphered = encipheredPinBlock(block);
    EXPECT_EQ(16u, enciphered.size()) << "openssl gave no enciphered PIN block";
    if (enciphered.size() == 16) {
        n.push_back({"PIN block", enciphered});
        n.push_back({"PIN block", bytesOf(enciphered)});
    }
    for (const auto &k : {Needle{"master key", kMasterKey}, Needle{"PIN key", kPinKey}, Needle{"MAC key", kMacKey},
                          Needle{"data key", kDataKey}}) {
        n.push_back(k);
        n.push_back({k.name, bytesOf(k.text)});
    }
    n.push_back({"PIN", "PIN " + kPin});
    n.push_back({"PIN", "pin=" + kPin});
    n.push_back({"TMS password", "kavel"});
    return n;
}

struct Hit {
    std::string where;
    std::string what;
};

// Searches each line of `text` (a file or a dump of one) for the needles.
void scanText(const std::string &where, const std::string &text, const std::vector<Needle> &search,
              std::vector<Hit> *hits, const std::function<bool(const std::string &)> &skipLine = nullptr) {
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (skipLine && skipLine(line))
            continue;
        const std::string lineUpper = upper(line);
        for (const Needle &n : search) {
            const bool textual = std::all_of(n.text.begin(), n.text.end(),
                                             [](char c) { return std::isprint(static_cast<unsigned char>(c)); });
            if (line.find(n.text) != std::string::npos || (textual && lineUpper.find(upper(n.text)) != std::string::npos))
                hits->push_back({where + ":" + std::to_string(number), n.name});
        }
    }
}

bool endsWith(const std::string &s, const std::string &tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

void scanTree(const std::string &dir, const std::vector<Needle> &search, std::vector<Hit> *hits, int *files) {
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return;
    std::vector<std::string> names;
    while (dirent *e = readdir(d))
        names.push_back(e->d_name);
    closedir(d);
    for (const std::string &name : names) {
        if (name == "." || name == "..")
            continue;
        const std::string path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            scanTree(path, search, hits, files);
            continue;
        }
        // Pictures are pictures; the simulated PIN pad's key memory is the
        // device's own protected store, where keys belong; a socket is no file.
        if (!S_ISREG(st.st_mode) || endsWith(name, ".png") || endsWith(name, ".jpg") || name == "ped_keys")
            continue;
        ++*files;
        if (endsWith(name, ".db")) {
            // Row by row; the hot list holds card numbers by its nature, the
            // deployment's values hold the TMS login.
            scanText(path + " (dump)", proctest::run("sqlite3 '" + path + "' .dump 2>&1"), search, hits,
                     [](const std::string &line) {
                         return line.rfind("INSERT INTO hotlist_db", 0) == 0 ||
                                line.rfind("INSERT INTO defaults_db", 0) == 0;
                     });
            continue;
        }
        if (endsWith(name, ".db-journal") || endsWith(name, ".db-wal") || endsWith(name, ".db-shm"))
            continue;
        // The factory key that loads an empty PIN pad is a deployment
        // setting of its own.
        scanText(path, proctest::fileText(path), search, hits, [&name](const std::string &line) {
            return endsWith(name, ".ini") && line.rfind("factory=", 0) == 0;
        });
    }
}

std::vector<std::string> entries(const std::string &dir) {
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

bool workingFolderName(const std::string &name) { return name == "run" || name.rfind("run.", 0) == 0; }

// The working folders ("run", "run.*", one or two levels down) other process
// tests of this build left behind, and the soak bench's.
std::vector<std::string> otherFolders() {
    std::vector<std::string> out;
    const std::string testwork = proctest::kBuild + "/testwork";
    for (const std::string &test : entries(testwork)) {
        if (test.rfind("app_process_", 0) != 0 || test == "app_process_secrets_scan")
            continue;
        for (const std::string &a : entries(testwork + "/" + test)) {
            if (workingFolderName(a))
                out.push_back(testwork + "/" + test + "/" + a);
            else
                for (const std::string &b : entries(testwork + "/" + test + "/" + a))
                    if (workingFolderName(b))
                        out.push_back(testwork + "/" + test + "/" + a + "/" + b);
        }
    }
    out.push_back(proctest::kBuild + "/soak");
    return out;
}

class SecretsScan : public ::testing::Test {
  protected:
    void expectScreen(const std::string &text) {
        const std::string said = t_.posctl("wait '" + text + "' 60000");
        ASSERT_NE(std::string::npos, said.find("ok")) << text << ": " << said << "\n" << t_.screen();
    }
    void purchase(bool merchantCopy) {
        t_.posctl("swipe " + kTrack2);
        expectScreen("Balance Inquiry");
        t_.posctl("key 1");
        expectScreen("Enter amount");
        t_.posctl("digits 120000");
        t_.posctl("key enter");
        expectScreen("Enter card password");
        t_.posctl("digits " + kPin);
        t_.posctl("key enter");
        if (merchantCopy) {
            expectScreen("Merchant Print?");
            t_.posctl("key enter");
        }
        ASSERT_TRUE(t_.waitIdle(60000)) << t_.screen();
    }
    Terminal t_;
};

TEST_F(SecretsScan, NoSecretInAnyFileOrOutput) {
    t_.layout();
    t_.editInitialSettings("[LanguageDisplay]\nSelLang=0\n[LanguagePrint]\nSelLang=0",
                           "[LanguageDisplay]\nSelLang=1\n[LanguagePrint]\nSelLang=1");
    // An approved sale, a declined one, one without reply (its reversal).
    t_.startSwitch("purchase 2 decline 51\npurchase 3 noanswer\n", {"--expect-pin", kPin});
    const std::string fixture = t_.logOn();
    ASSERT_NE(std::string::npos, fixture.find("registered and logged on")) << fixture;
    t_.start();
    ASSERT_TRUE(t_.waitIdle()) << t_.log();
    purchase(true);
    purchase(false);
    purchase(false);
    t_.stopTerminal();

    const std::vector<Needle> search = needles();
    std::vector<Hit> hits;
    int files = 0;
    scanTree(t_.dir(), search, &hits, &files);
    for (const std::string &dir : otherFolders())
        scanTree(dir, search, &hits, &files);
    EXPECT_LT(10, files);
    for (const Hit &h : hits)
        ADD_FAILURE() << h.where << ": " << h.what;
}

} // namespace
