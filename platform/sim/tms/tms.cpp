// The TMS service: fetches a package over the caller's socket, checks its
// length and SHA-256 digest, keeps it under the state folder and records it;
// staging only marks it. Nothing fetched is ever installed or run.
#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "pos_lcd.h"
#include "pos_tms.h"
#include "sim/core.h"
#include "sim/tms.h"
#include "tms_host.h"

// tmsDownload reads its fields straight from the caller's record, so a change in the record's size
// has to stop the build here.
static_assert(sizeof(TMS_DOWNLOAD_CTRL) == 68, "the download control record is 68 bytes");

namespace {

// The longest answer line tmsDownload will read. parse_announce sizes its buffers as this plus a
// terminating zero, and the 255 widths in its scan pattern are tied to it: change them together.
const std::size_t kMaxHeader = 255;
const std::size_t kMaxName = 64;

// Guards the faults, the language, the pending list and the record file. It is not recursive, so
// code that already holds it must call record_locked; record would lock it a second time.
std::mutex g_lock;
// Zero means no fault. Any other value is returned by every tmsDownload call until tms_fail stores
// 0 or reset_tms runs; g_update_fault does the same for tmsUpdate.
int g_download_fault = 0;
int g_update_fault = 0;
// -1 stands for "not set"; the only value tmsSetDispLang stores is 0.
int g_language = -1;
// Fetched and checked, not yet handed to the installer.
std::vector<std::string> g_pending;

std::string dir() { return sim::state_path("tms"); }
std::string record_path() { return dir() + "/record"; }

// The caller holds g_lock.
void record_locked(const std::string &line) {
    // The folder is made before each append because nothing guarantees an earlier call has made
    // it; one that exists counts as success.
    sim::tmshost::make_dir(dir());
    sim::tmshost::append_line(record_path(), line);
}

// A package name from the TMS becomes a file name: letters, digits, '.', '-'
// and '_' only, not starting with '.', so it stays inside the folder.
bool safe_name(const std::string &name) {
    // "record" is refused because a package of that name would be renamed over the record file in
    // the same folder.
    if (name.empty() || name.size() > kMaxName || name[0] == '.' || name == "record") {
        return false;
    }
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// 64 digits are the 32 bytes of a SHA-256. Capitals are refused because fetch compares the text
// with the output of to_hex, which is lower case.
bool hex_digest(const std::string &text) {
    if (text.size() != 64) {
        return false;
    }
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// parse_announce fills this before it checks the name and the digest, so the fields count only
// when it returned true.
struct Announce {
    std::string name;
    unsigned long size = 0;
    std::string digest;
};

// "PKG <name> <size> <digest>"
bool parse_announce(const std::string &line, Announce &a) {
    char name[kMaxHeader + 1] = {0};
    char size[kMaxHeader + 1] = {0};
    char digest[kMaxHeader + 1] = {0};
    char extra = 0;
    // The last %c is there to catch a fourth field: "PKG a.bin 10 <digest> x" converts four items,
    // not three, and is refused. The blank before it skips trailing white space, so a '\r' at the
    // end of the line does no harm.
    if (std::sscanf(line.c_str(), "PKG %255s %255s %255s %c", name, size, digest, &extra) != 3) {
        return false;
    }
    char *end = nullptr;
    errno = 0;
    const unsigned long n = std::strtoul(size, &end, 10);
    // strtoul would take a sign and turn "-1" into a huge number, so the first character must be a
    // digit. "12k" stops at the 'k' and fails on *end; a number too large sets errno, which is why
    // errno is cleared first. A size of 0 passes.
    if (size[0] < '0' || size[0] > '9' || *end != '\0' || errno != 0 || n > TMS_MAX_PACKAGE) {
        return false;
    }
    a.name = name;
    a.size = n;
    a.digest = digest;
    return safe_name(a.name) && hex_digest(a.digest);
}

// The high half of each byte comes first, so 0x2F gives "2f".
std::string to_hex(const unsigned char *bytes, unsigned len) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out.push_back(kHex[bytes[i] >> 4]);
        out.push_back(kHex[bytes[i] & 0x0F]);
    }
    return out;
}

// Reads the announced bytes into the part file, hashing them: 0, or the
// TMS_ERR_ code.
int fetch(int sock, const Announce &a, const std::string &part) {
    // Opening truncates, so a part file left by an earlier attempt never mixes with this one.
    const int fd = sim::tmshost::create_file(part);
    if (fd < 0) {
        return TMS_ERR_STORE;
    }
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    // A failed set-up does not return here: the result skips the loop, and the handle and the
    // context are still released below.
    int result = md != nullptr && EVP_DigestInit_ex(md, EVP_sha256(), nullptr) == 1 ? 0 : TMS_ERR_STORE;
    unsigned long left = a.size;
    char buf[4096];
    while (result == 0 && left > 0) {
        // Never asks for more than is still due, so bytes behind the package stay in the socket.
        // For a size of 5000 the first read asks for 4096 and, if that is filled, the next for
        // 904.
        const long n = sim::tmshost::read_some(sock, buf, left < sizeof buf ? left : sizeof buf);
        // The end of the stream, a time-out and an error are all a cut here, because bytes are
        // still due.
        if (n <= 0) {
            result = TMS_ERR_CUT;
        } else if (!sim::tmshost::write_file(fd, buf, static_cast<std::size_t>(n)) ||
                   EVP_DigestUpdate(md, buf, static_cast<std::size_t>(n)) != 1) {
            result = TMS_ERR_STORE;
        } else {
            left -= static_cast<unsigned long>(n);
        }
    }
    // The close stands first in the condition so that it runs on every path; its own failure is
    // reported only when there is no earlier cause to keep.
    if (!sim::tmshost::close_file(fd) && result == 0) {
        result = TMS_ERR_STORE;
    }
    if (result == 0) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned len = 0;
        if (EVP_DigestFinal_ex(md, digest, &len) != 1) {
            result = TMS_ERR_STORE;
        } else if (to_hex(digest, len) != a.digest) {
            result = TMS_ERR_DIGEST;
        }
    }
    EVP_MD_CTX_free(md);
    return result;
}

// For callers that do not hold g_lock.
void record(const std::string &line) {
    std::lock_guard<std::mutex> hold(g_lock);
    record_locked(line);
}

// tmsDownload builds a string from the terminal id, which would read past the field if there were
// no zero byte within it.
bool terminated(const char *field, std::size_t cap) { return std::memchr(field, 0, cap) != nullptr; }

// The text goes through "%s" so that a percent sign in it is not taken as a format.
void show(int col, int row, int mode, const char *text) {
    lcdCls();
    lcdDisplay(col, row, static_cast<uint32_t>(mode), "%s", text);
    lcdFlip();
}

} // namespace

namespace sim {

// The conditional picks the variable itself, not its value, so the assignment lands in the fault
// of the chosen call.
void tms_fail(TmsCall call, int code) {
    std::lock_guard<std::mutex> hold(g_lock);
    (call == TmsCall::download ? g_download_fault : g_update_fault) = code;
}

std::string tms_dir() { return dir(); }

std::vector<std::string> tms_record() {
    std::lock_guard<std::mutex> hold(g_lock);
    return sim::tmshost::read_lines(record_path());
}

int tms_display_language() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_language;
}

void reset_tms() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_download_fault = g_update_fault = 0;
    g_language = -1;
    g_pending.clear();
    for (const std::string &suffix : {std::string(".part"), std::string("")}) {
        for (const std::string &name : sim::tmshost::files_ending(dir(), suffix)) {
            sim::tmshost::remove_file(dir() + "/" + name);
        }
    }
    sim::tmshost::remove_file(record_path());
}

} // namespace sim

extern "C" {

int tmsSetDispLang(int lang) {
    if (lang != 0) {
        return TMS_ERR_PARAM;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    g_language = lang;
    return 0;
}

int tmsDownload(const TMS_DOWNLOAD_CTRL *ctrl) {
    // commport is used directly as the socket's descriptor, hence the refusal of negative values.
    if (ctrl == nullptr || ctrl->commport < 0 || (ctrl->commtype != 1 && ctrl->commtype != 3) ||
        !terminated(ctrl->termID, sizeof ctrl->termID)) {
        return TMS_ERR_PARAM;
    }
    {
        // The lock is not held over the exchange, which may take as long as
        // the socket's limits allow.
        std::lock_guard<std::mutex> hold(g_lock);
        // A set fault answers before anything is shown, sent or recorded.
        if (g_download_fault != 0) {
            return g_download_fault;
        }
    }
    const std::string tid = ctrl->termID;
    show(0, 2, 0x40, "TMS download");
    if (!sim::tmshost::send_all(ctrl->commport, "TMS1 " + tid + "\n")) {
        record("download tid=" + tid + " failed=" + std::to_string(TMS_ERR_SEND));
        return TMS_ERR_SEND;
    }
    std::string line;
    const int got = sim::tmshost::read_line(ctrl->commport, line, kMaxHeader);
    // An overlong line is a protocol error; a connection closed early, a time-out and a socket
    // error all become TMS_ERR_RECV.
    const int failed = got == 1 ? 0 : got == -2 ? TMS_ERR_PROTOCOL : TMS_ERR_RECV;
    if (failed != 0) {
        record("download tid=" + tid + " failed=" + std::to_string(failed));
        return failed;
    }
    // The return value tells the two good outcomes apart: 0 when there is no package, 1 when one
    // was kept.
    if (line == "NONE") {
        record("download tid=" + tid + " none");
        return 0;
    }
    Announce a;
    if (!parse_announce(line, a)) {
        record("download tid=" + tid + " failed=" + std::to_string(TMS_ERR_PROTOCOL));
        return TMS_ERR_PROTOCOL;
    }
    sim::tmshost::make_dir(dir());
    const std::string kept = dir() + "/" + a.name;
    const std::string part = kept + ".part";
    // The bytes go to the part file, and the rename comes only after size and digest were right.
    // An older package of the same name therefore stays in place when this download fails.
    int result = fetch(ctrl->commport, a, part);
    if (result == 0 && !sim::tmshost::rename_file(part, kept)) {
        result = TMS_ERR_STORE;
    }
    if (result != 0) {
        sim::tmshost::remove_file(part);
    }
    // Written before the lock is taken below, since record takes g_lock itself.
    record("download tid=" + tid + " name=" + a.name + " size=" + std::to_string(a.size) +
           " verified=" + (result == 0 ? "yes" : "no"));
    if (result != 0) {
        return result;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    g_pending.push_back(a.name);
    return 1;
}

// Both outputs are zeroed before any check, so the caller finds 0 in them on every error.
// `remaining` stays 0 on success too, as one call stages the whole list.
int tmsUpdate(int mode, int *updated, int *remaining) {
    if (updated != nullptr) {
        *updated = 0;
    }
    if (remaining != nullptr) {
        *remaining = 0;
    }
    if (mode != 0) {
        return TMS_ERR_PARAM;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    // Returns with g_pending untouched, so the same packages can still be staged once the fault is
    // cleared.
    if (g_update_fault != 0) {
        return g_update_fault;
    }
    for (const std::string &name : g_pending) {
        record_locked("staged name=" + name);
    }
    if (updated != nullptr) {
        *updated = static_cast<int>(g_pending.size());
    }
    g_pending.clear();
    return 0;
}

// Forgets the pending names as well as the part files, so tmsUpdate has nothing to stage until
// another download succeeds.
int tmsRemoveTask(int mode) {
    if (mode != 0) {
        return TMS_ERR_PARAM;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    g_pending.clear();
    for (const std::string &name : sim::tmshost::files_ending(dir(), ".part")) {
        sim::tmshost::remove_file(dir() + "/" + name);
    }
    record_locked("task removed");
    return 0;
}

int tmsShowRet(int col, int row, int mode, int code) {
    struct Text {
        int code;
        const char *text;
    };
    static const Text kTexts[] = {
        {0, "TMS: done"},
        {TMS_ERR_PARAM, "TMS: bad request"},
        {TMS_ERR_SEND, "TMS: send failed"},
        {TMS_ERR_RECV, "TMS: no answer"},
        {TMS_ERR_PROTOCOL, "TMS: bad answer"},
        {TMS_ERR_CUT, "TMS: download cut"},
        {TMS_ERR_DIGEST, "TMS: bad package"},
        {TMS_ERR_STORE, "TMS: no space"},
    };
    for (const Text &t : kTexts) {
        if (t.code == code) {
            show(col, row, mode, t.text);
            return 0;
        }
    }
    // The longest int, -2147483648, makes 22 characters, so the text always fits.
    char text[40];
    std::snprintf(text, sizeof text, "TMS: error %d", code);
    show(col, row, mode, text);
    return 0;
}

} // extern "C"
