// The kiosk link.
#include "minikiosk.h"

#include <cstdio>
#include <cstring>

#include "errors.h"
#include "pos_port.h"

modbus::Packet miniKiosk::sendpacket;
modbus::Packet miniKiosk::recpacket;
// openPort fills it; miniSendData and miniGetValue use it for the CRC, so openPort has to come
// before either of them.
char miniKiosk::iv[modbus::KSeedCapacity] = {0};

namespace {

constexpr int kPort = 0;
constexpr const char *kPortSettings = "115200,8,n,1";
constexpr char kTerminal = 'P';
constexpr char kKiosk = 'K';

// Request reader: each byte waits up to 100 ms; the 21st time-out within a
// frame ends it. A frame is at most 268 characters, ':' through line feed.
constexpr unsigned kByteWaitMs = 100;
constexpr int kMaxTimeouts = 20;
constexpr int kMaxFrame = KModBusMaxFrame;
// Value reader: 10 ms a byte.
constexpr unsigned kValueByteWaitMs = 10;

// Request frame: command at 3, L at 5 to 7, data from 8.
constexpr int kPosCommand = 3;
constexpr int kPosLength = 5;
constexpr int kPosData = 8;
// An item: tag(2) and V(3) ahead of its value.
constexpr int kItemHead = 5;

struct Letters {
    int command;
    const char *letters;
};
// A command without a row here makes commandLetters return null, which miniSendData takes as
// nothing to send.
const Letters kLetters[] = {
    {miniKiosk::KIOSK_PAYVALUEONLINE, "On"},   {miniKiosk::KIOSK_VALUEPAYED, "Kn"},
    {miniKiosk::KIOSK_SETTIME, "Ti"},          {miniKiosk::KIOSK_PRINTRECEIPT, "Fr"},
    {miniKiosk::KIOSK_PRINTREPORT, "Gh"},      {miniKiosk::KIOSK_PRINTPRODUCTSALE, "Md"},
    {miniKiosk::KIOSK_PRINTLASTRECEIPT, "Fb"}, {miniKiosk::KIOSK_PRINTCARDBALANCE, "MK"},
    {miniKiosk::KIOSK_PRINTALLUSERSSALE, "PK"}, {miniKiosk::KIOSK_RECEIVEDAMOUNT, "Ra"},
    {miniKiosk::KIOSK_CARDUID, "Cn"},          {miniKiosk::KIOSK_PAYVALUEOFFLINE, "Of"},
};

// Three decimal digits at text[at..at+2], all before `end`; -1 otherwise.
int decimal3(const char *text, int at, int end) {
    // The bound is checked before any digit is read. Failure is -1 because 0 is a valid length,
    // that of "000".
    if (at + 3 > end)
        return -1;
    int v = 0;
    for (int i = at; i < at + 3; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

// What a request frame carries, kept aside until the whole frame proved
// sound.
struct Items {
    // The have flags tell an item that arrived with an empty value (V of 000) from one that did
    // not arrive.
    std::string amount, cardNo;
    bool haveAmount = false, haveCardNo = false;
    std::string passenger[5];
    bool havePassenger[5] = {false, false, false, false, false};
};

// Walks the items of the data frame[kPosData, kPosData + L); `lf` is the
// position of the line feed. Every length must be three decimal digits and
// every item must lie inside the data, the data inside what arrived.
bool walkItems(const char *frame, int lf, bool passengers, Items &out) {
    const int L = decimal3(frame, kPosLength, lf);
    // Example: in ":PKOn007AM00212" and a line feed, L is 7 and end is 8 + 7 = 15, just the
    // position of the line feed. The item at 8 has V = 2, its value "12" starts at 13, and 8 + 5 +
    // 2 = 15 ends the walk.
    if (L < 0 || kPosData + L > lf)
        return false;
    const int end = kPosData + L;
    for (int pos = kPosData; pos < end;) {
        // Fewer than five characters left cannot hold a tag and its length, so a stray tail
        // refuses the whole frame.
        if (pos + kItemHead > end)
            return false;
        const int V = decimal3(frame, pos + 2, end);
        if (V < 0 || pos + kItemHead + V > end)
            return false;
        const char a = frame[pos], b = frame[pos + 1];
        const char *value = frame + pos + kItemHead;
        if (!passengers && a == 'A' && b == 'M') {
            out.amount.assign(value, static_cast<std::size_t>(V));
            out.haveAmount = true;
        } else if (!passengers && a == 'I' && b == 'D') {
            out.cardNo.assign(value, static_cast<std::size_t>(V));
            out.haveCardNo = true;
        } else if (passengers && a == 'P' && b >= '0' && b <= '4') {
            const int n = b - '0';
            // A later item of the same tag replaces the earlier text.
            out.passenger[n] = kiosklink::cutUtf8(value, static_cast<std::size_t>(V), miniKiosk::KPassengerMax);
            out.havePassenger[n] = true;
        }
        // Tags not taken above are skipped by their length and cause no error. Each step is at
        // least kItemHead, so an empty value still moves the walk forward.
        pos += kItemHead + V;
    }
    return true;
}

void copyOut(const std::string &value, char *dest, int &length) {
    // The text is limited to KTextSize - 1 bytes, and the memset below leaves the terminator
    // behind it. dest must have the full KTextSize bytes.
    const std::size_t n = value.size() < static_cast<std::size_t>(miniKiosk::KTextSize)
                              ? value.size()
                              : static_cast<std::size_t>(miniKiosk::KTextSize) - 1;
    std::memset(dest, 0, static_cast<std::size_t>(miniKiosk::KTextSize));
    std::memcpy(dest, value.data(), n);
    length = static_cast<int>(n);
}

} // namespace

namespace kiosklink {

const char *commandLetters(int command) {
    for (const Letters &l : kLetters)
        if (l.command == command)
            return l.letters;
    return nullptr;
}

std::string echoText(const char *text, std::size_t length) {
    std::string out;
    if (text == nullptr)
        return out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Each byte gives exactly one character, so offsets in the echo equal offsets in the
        // frame; miniSendData relies on this when it replaces the UID.
        out += (c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n' ? static_cast<char>(c) : '.';
    }
    // The scan looks for "ID" and three digits anywhere and does not follow item borders, so it
    // needs no whole frame and can also mask such a run inside another value. Example:
    // "ID006123456" becomes "ID006**3456".
    for (std::size_t i = 0; i + kItemHead <= out.size(); ++i) {
        if (out[i] != 'I' || out[i + 1] != 'D')
            continue;
        const int V = decimal3(out.c_str(), static_cast<int>(i) + 2, static_cast<int>(out.size()));
        if (V < 0)
            continue;
        const std::size_t from = i + kItemHead;
        std::size_t n = static_cast<std::size_t>(V);
        // A length that reaches past the text is cut to what is there, so a truncated item is
        // still masked and the writes stay inside out.
        if (from + n > out.size())
            n = out.size() - from;
        for (std::size_t k = 0; k + 4 < n; ++k)
            out[from + k] = '*';
        // Continues behind the value, so an "ID" inside it is not read as a new tag. For V = 0
        // this is from - 1, and the loop's ++i leads to from.
        i = from + n - 1;
    }
    return out;
}

std::string maskedUid(const char *uid, std::size_t length) {
    if (uid == nullptr)
        return "";
    const std::size_t n = strnlen(uid, length);
    std::string out(uid, n);
    // Written as k + 4 < n because n is unsigned and n - 4 would wrap for a shorter UID. Eight
    // characters have the first four masked.
    for (std::size_t k = 0; k + 4 < n; ++k)
        out[k] = '*';
    return out;
}

std::string cutUtf8(const char *text, std::size_t length, std::size_t max) {
    if (length <= max)
        return std::string(text, length);
    // text[max] may be read because length is greater than max. Example: with max 99 and a
    // two-byte character at 98 and 99, text[99] is a continuation byte, so n drops to 98 and the
    // whole character is left out.
    std::size_t n = max;
    // The first byte left out must start a character.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return std::string(text, n);
}

} // namespace kiosklink

// -1 is no byte value, so the first value frame cannot be mistaken for a duplicate.
miniKiosk::miniKiosk() : lastRandomCode(-1) {}

bool miniKiosk::openPort() {
    char seed[modbus::KSeedCapacity] = {0};
    const int rc = modbus::readLinkSeed(seed, sizeof seed);
    if (rc != 0) {
        std::printf("\r\nkiosk link: the setting [%s] %s %s; the kiosk port stays closed", modbus::KSeedSection,
                    modbus::KSeedKey,
                    rc == EEr_dataNotFound ? "is missing" : "is not three printable characters");
        // A failed reopening must not leave the seed of an earlier opening in use.
        std::memset(iv, 0, sizeof iv);
        return false;
    }
    std::memcpy(iv, seed, sizeof iv);
    return portOpen(kPort, kPortSettings) == 0;
}

bool miniKiosk::closePort() { return portClose(kPort) == 0; }

bool miniKiosk::isDataAvailable() { return portCheckRecvBuf(kPort) == 1; }

bool miniKiosk::miniSendData(KIOSKCOMMAND command, const char *data, int length) {
    // The frame built is written, whatever length the caller counted.
    (void)length;
    sendpacket.reset();
    // Seed and addresses must be set before makeFrom, because the frame's CRC depends on both.
    sendpacket.setIV(iv);
    sendpacket.setAddress(kTerminal, kKiosk);
    const char *letters = kiosklink::commandLetters(command);
    if (letters == nullptr)
        return true;
    // The data is passed as an argument of "%s", so a percent sign in it is not read as a format.
    if (sendpacket.makeFrom(letters, "%s", data != nullptr ? data : "") != 0)
        return false;
    const char *frame = sendpacket().frame;
    const std::size_t n = strnlen(frame, sizeof sendpacket().frame);
    const int rc = portSends(kPort, reinterpret_cast<const unsigned char *>(frame), static_cast<unsigned>(n));
    std::string echo = kiosklink::echoText(frame, n);
    // Thirteen characters surround the data: seven ahead of it (':', two addresses, two letters,
    // two length digits) and six behind (random byte, CRC, CR LF). A UID of 8 makes n = 21, and 21
    // - 13 gives 8 again.
    if (command == KIOSK_CARDUID && n >= 13) {
        // The data of "Cn" is a card UID.
        const std::string uid = kiosklink::maskedUid(frame + 7, n - 13);
        echo.replace(7, uid.size(), uid);
    }
    std::printf("\r\n Mod Bus Send Packet: ");
    for (char c : echo)
        std::printf("%c ", c);
    std::printf("\r");
    // Tested after the echo, so a frame whose write failed still appears in the output.
    if (rc != 0) {
        std::printf("send serial was faild \r");
        return false;
    }
    return true;
}

int miniKiosk::miniGetData(char *amount, int &amountLen, char *cardNo, int &cardNoLen, Passengers &passengers) {
    recpacket.reset();
    // The zeros and the spare byte keep the text terminated, and let the address and command tests
    // read positions that a short frame never filled.
    char frame[kMaxFrame + 1] = {0};
    int pos = 0;
    bool started = false;
    int timeouts = 0;
    for (;;) {
        unsigned char c = 0;
        if (portRecv(kPort, &c, kByteWaitMs) != 0) {
            // Received bytes do not reset the count, and waits ahead of the ':' count too. Any
            // nonzero portRecv result is taken as a time-out. At 100 ms each, a read gives up
            // after about 2.1 s of silence in total.
            if (++timeouts > kMaxTimeouts) {
                std::printf("\r\nkiosk frame dropped: no byte within %u ms, %d times (%d characters read)",
                            kByteWaitMs, timeouts, pos);
                return KIOSK_TIMEOUT;
            }
            continue;
        }
        if (!started) {
            // Bytes ahead of the ':' are overwritten by the next one.
            frame[0] = static_cast<char>(c);
            if (c == ':') {
                started = true;
                pos = 1;
                continue;
            }
            // A line feed ahead of any ':' ends the read. frame[1] is still zero then, so the
            // address test returns KIOSK_SENDERERROR.
            if (c == '\n') {
                pos = 1;
                break;
            }
            continue;
        }
        frame[pos] = static_cast<char>(c);
        // The byte was stored in the last element of the array, so the write was in bounds, but
        // the frame is now one character too long. The longest frame accepted has its line feed at
        // kMaxFrame - 1.
        if (pos == kMaxFrame) {
            std::printf("\r\nkiosk frame dropped: longer than %d characters", kMaxFrame);
            return KIOSK_ERROR;
        }
        if (c == '\n')
            break;
        ++pos;
    }
    const int lf = pos;
    recpacket.fill(frame);
    const std::string echo = kiosklink::echoText(frame, static_cast<std::size_t>(started ? lf + 1 : 1));
    std::printf("\r\n**** Serial frame: %s", echo.c_str());

    if (frame[1] != kTerminal || frame[2] != kKiosk)
        return KIOSK_SENDERERROR;
    const char a = frame[kPosCommand], b = frame[kPosCommand + 1];
    int command = KIOSK_INVALIDCMD;
    bool passengerItems = false;
    if (a == 'O' && b == 'f') {
        command = KIOSK_PAYVALUEOFFLINE;
    } else if (a == 'O' && b == 'n') {
        command = KIOSK_PAYVALUEONLINE;
    } else if (a == 'S' && b == 'p') {
        command = KIOSK_SHOWPASSENGERS;
        passengerItems = true;
    } else if (a == 'O' && b == 'k') {
        // Returns ahead of the item walk: the length and data of an acknowledgement are not
        // examined.
        return KIOSK_SENDUIDOK;
    } else {
        return KIOSK_INVALIDCMD;
    }

    Items items;
    if (!walkItems(frame, lf, passengerItems, items)) {
        std::printf("\r\nkiosk frame refused: a length or an item is not whole");
        return KIOSK_PARSEFAILED;
    }
    // Outputs are written only from here on, after the walk has accepted every item. Passenger
    // texts the frame does not carry keep what the caller had, so a frame with only "P2" changes
    // entry 2 alone.
    if (passengerItems) {
        for (int i = 0; i < 5; ++i)
            if (items.havePassenger[i])
                passengers[static_cast<std::size_t>(i)] = items.passenger[i];
    } else {
        if (items.haveAmount && amount != nullptr)
            copyOut(items.amount, amount, amountLen);
        if (items.haveCardNo && cardNo != nullptr)
            copyOut(items.cardNo, cardNo, cardNoLen);
    }
    return command;
}

// The checks run from form to meaning: CRC, parsing, addresses, command, duplicate, size. value
// and lastRandomCode change only after all have passed. value must not be null and needs
// KValueSize bytes.
int miniKiosk::miniGetValue(char *value, int &length) {
    recpacket.reset();
    char frame[kMaxFrame + 1] = {0};
    int pos = 0;
    int fails = 0;
    for (;;) {
        unsigned char c = 0;
        if (portRecv(kPort, &c, kValueByteWaitMs) != 0) {
            // As in miniGetData the count covers the whole read, and a new ':' does not restart
            // it: 21 waits of 10 ms are about 210 ms.
            if (++fails > kMaxTimeouts)
                return -10;
            continue;
        }
        // Unlike in miniGetData, a ':' at any point starts the frame afresh and discards what came
        // before, including the rest of a broken frame.
        if (c == ':') {
            std::memset(frame, 0, sizeof frame);
            frame[0] = ':';
            pos = 1;
            continue;
        }
        frame[pos] = static_cast<char>(c);
        if (pos == kMaxFrame)
            return -500;
        ++pos;
        if (c == '\n')
            break;
    }
    portReset(kPort);
    std::printf("<<<<<<<<< received packet: %s", kiosklink::echoText(frame, static_cast<std::size_t>(pos)).c_str());
    // A NUL inside would end the text early: such a frame is not whole.
    if (strnlen(frame, sizeof frame) != static_cast<std::size_t>(pos) || !modbus::Packet::verify(frame, iv)) {
        std::printf("verify failed error ");
        return -2;
    }
    if (!recpacket.parse(frame)) {
        std::printf("parse failed");
        return -3;
    }
    if (recpacket().sender != kKiosk || recpacket().receiver != kTerminal) {
        std::printf("sender is not valid");
        return -4;
    }
    if (!recpacket.hasCmd("No"))
        return -5;
    // Only the last accepted frame is compared. A frame refused below does not change
    // lastRandomCode, so its repetition is judged anew.
    if (static_cast<int32_t>(recpacket().rnd) == lastRandomCode) {
        std::printf("\r\nDuplicate payment command");
        return -6;
    }
    char data[KModBusMaxData + 1] = {0};
    const int n = recpacket.dataCopy(data, sizeof data);
    // The data is first copied into a buffer sized for the longest frame, so that an overlong
    // value is refused and not cut. Twelve characters and the terminator fill KValueSize; n = 13
    // is refused.
    if (n < 0 || n >= KValueSize) {
        std::printf("\r\nvalue frame refused: more than %d characters of data", KValueSize - 1);
        return -3;
    }
    lastRandomCode = recpacket().rnd;
    // Clearing all KValueSize bytes terminates the text, because n is at most KValueSize - 1.
    std::memset(value, 0, static_cast<std::size_t>(KValueSize));
    std::memcpy(value, data, static_cast<std::size_t>(n));
    length = n;
    return 0;
}
