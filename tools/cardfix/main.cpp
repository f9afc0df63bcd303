// cardfix: makes the e-purse fixtures of the simulated terminal and reads a
// purse card's balance back.
//   cardfix card FILE [--uid HEX8] [--pan DIGITS19] [--charges N] [--purchases N]
//                     [--pin NNNN] [--wrong-pin N] [--blocked] [--expiry YYYY/MM/DD] [--master HEX]
//   cardfix card7 FILE UID14HEX
//   cardfix purse-sam FILE [--serial HEX8] [--master HEX] [--pin-orders 1|2]
//   cardfix licence-sam FILE [--serial HEX8] [--licence HEX]
//   cardfix charge-card FILE [--serial HEX8] [--master HEX] [--licence HEX] [--credit N] [--card-pin NNNN]
//   cardfix balance FILE
//   cardfix key-card FILE [--serial HEX8] [--pin1 N8] [--write-pin N4] [--read-pin N4] [--tries N]
//                         [--master HEX32] [--mac HEX32] [--pin-key HEX32]
//   cardfix sle4442 FILE [--psc N6] [--counter N] [--part1 HEX32] [--part2 HEX32]
// key-card and sle4442 print the check values of what they wrote (a key
// card: its keys, then the PIN pad's slots after its offline keys and the key
// device's keys after its master, PIN and MAC keys; an SLE4442 card: its
// parts and their key), never a key. Their default PINs, PSC and keys are
// test values.
// Files are written as new files renamed into place, mode 0600. Put them in
// the simulator's state folder (sim/) and name them there to nfc-place and
// icc-insert. Exit code 0, 1 when a file cannot be made or read, 2 for a
// wrong call.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "cardfix.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: cardfix card|card7|purse-sam|licence-sam|charge-card|balance|key-card|sle4442 FILE "
                         "[OPTIONS]\n"
                         "       (see the head of tools/cardfix/main.cpp)\n");
    return 2;
}

// --name value pairs (and the flags in `flags`); false for anything else.
bool options(int argc, char **argv, int from, const std::vector<std::string> &names,
             const std::vector<std::string> &flags, std::map<std::string, std::string> &out) {
    for (int i = from; i < argc; ++i) {
        const std::string name = argv[i];
        bool flag = false;
        for (const auto &f : flags)
            flag = flag || f == name;
        if (flag) {
            out[name] = "1";
            continue;
        }
        bool known = false;
        for (const auto &n : names)
            known = known || n == name;
        if (!known || i + 1 >= argc) {
            std::fprintf(stderr, "cardfix: unknown or incomplete option %s\n", name.c_str());
            return false;
        }
        out[name] = argv[++i];
    }
    return true;
}

bool number(const std::string &text, unsigned long max, unsigned long &value) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::strtoul(text.c_str(), nullptr, 10);
    return value <= max;
}

int fail(const std::string &error) {
    std::fprintf(stderr, "cardfix: %s\n", error.c_str());
    return 1;
}

int make_card(const std::string &file, const std::map<std::string, std::string> &o) {
    sim::PurseCard card;
    card.pin = "1234";
    std::string master = cardfix::kMasterKey;
    unsigned long v = 0;
    for (const auto &kv : o) {
        const std::string &name = kv.first, &value = kv.second;
        std::vector<uint8_t> uid;
        if (name == "--uid") {
            if (!sim::hex_to_bytes(value, uid) || uid.size() != 4)
                return fail("--uid is 8 hexadecimal digits");
            for (int i = 0; i < 4; ++i)
                card.uid[static_cast<std::size_t>(i)] = uid[static_cast<std::size_t>(i)];
        } else if (name == "--pan") {
            card.pan = value;
        } else if (name == "--charges" || name == "--purchases") {
            if (!number(value, 0xFFFFFFFFul, v))
                return fail(name + " is an amount in Rials");
            (name == "--charges" ? card.charges : card.purchases) = static_cast<uint32_t>(v);
        } else if (name == "--pin") {
            card.pin = value;
        } else if (name == "--wrong-pin") {
            if (!number(value, 255, v))
                return fail("--wrong-pin is a count");
            card.wrong_pin = static_cast<uint8_t>(v);
        } else if (name == "--blocked") {
            card.state = sim::kPurseStateBlocked;
        } else if (name == "--expiry") {
            int y = 0, m = 0, d = 0;
            char tail = 0;
            if (std::sscanf(value.c_str(), "%4d/%2d/%2d%c", &y, &m, &d, &tail) != 3 || y < 1390 || y > 1453 ||
                m < 1 || m > 12 || d < 1 || d > 31)
                return fail("--expiry is a Jalali date YYYY/MM/DD from 1390 to 1453");
            card.expiry = sim::purse_date_word(y, m, d);
        } else if (name == "--master") {
            master = value;
        }
    }
    card.purchases_copy = card.purchases;
    std::string error;
    if (!cardfix::write_purse_card(file, card, error, master))
        return fail(error);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3)
        return usage();
    const std::string what = argv[1];
    const std::string file = argv[2];
    std::map<std::string, std::string> o;
    std::string error;
    unsigned long v = 0;
    if (what == "card") {
        if (!options(argc, argv, 3,
                     {"--uid", "--pan", "--charges", "--purchases", "--pin", "--wrong-pin", "--expiry", "--master"},
                     {"--blocked"}, o))
            return usage();
        return make_card(file, o);
    }
    if (what == "card7") {
        std::vector<uint8_t> uid;
        if (argc != 4 || !sim::hex_to_bytes(argv[3], uid))
            return usage();
        return cardfix::write_seven_byte_card(file, uid, error) ? 0 : fail(error);
    }
    if (what == "purse-sam") {
        cardfix::PurseSam sam;
        if (!options(argc, argv, 3, {"--serial", "--master", "--pin-orders"}, {}, o))
            return usage();
        if (o.count("--serial"))
            sam.serial = o["--serial"];
        if (o.count("--master"))
            sam.master = o["--master"];
        if (o.count("--pin-orders")) {
            if (!number(o["--pin-orders"], 2, v) || v == 0)
                return fail("--pin-orders is 1 or 2");
            sam.pin_orders = static_cast<int>(v);
        }
        return cardfix::write_card_file(file, sam, error) ? 0 : fail(error);
    }
    if (what == "licence-sam") {
        cardfix::LicenceSam sam;
        if (!options(argc, argv, 3, {"--serial", "--licence"}, {}, o))
            return usage();
        if (o.count("--serial"))
            sam.serial = o["--serial"];
        if (o.count("--licence"))
            sam.licence = o["--licence"];
        return cardfix::write_card_file(file, sam, error) ? 0 : fail(error);
    }
    if (what == "charge-card") {
        cardfix::ChargeCard card;
        if (!options(argc, argv, 3, {"--serial", "--master", "--licence", "--credit", "--card-pin"}, {}, o))
            return usage();
        if (o.count("--serial"))
            card.serial = o["--serial"];
        if (o.count("--master"))
            card.master = o["--master"];
        if (o.count("--licence"))
            card.licence = o["--licence"];
        if (o.count("--card-pin"))
            card.card_pin = o["--card-pin"];
        if (o.count("--credit")) {
            if (!number(o["--credit"], 0xFFFFFFFFul, v))
                return fail("--credit is an amount in Rials");
            card.credit = static_cast<uint32_t>(v);
        }
        return cardfix::write_card_file(file, card, error) ? 0 : fail(error);
    }
    if (what == "key-card") {
        cardfix::KeyCard card;
        if (!options(argc, argv, 3,
                     {"--serial", "--pin1", "--write-pin", "--read-pin", "--tries", "--master", "--mac", "--pin-key"},
                     {}, o))
            return usage();
        if (o.count("--tries")) {
            if (!number(o["--tries"], 3, v))
                return fail("--tries is 0 to 3");
            card.pin1_tries = card.write_pin_tries = card.read_pin_tries = static_cast<int>(v);
        }
        const std::pair<const char *, std::string *> texts[] = {
            {"--serial", &card.serial}, {"--pin1", &card.pin1},     {"--write-pin", &card.write_pin},
            {"--read-pin", &card.read_pin}, {"--master", &card.master}, {"--mac", &card.mac},
            {"--pin-key", &card.pin}};
        for (const auto &t : texts)
            if (o.count(t.first))
                *t.second = o[t.first];
        if (!cardfix::write_card_file(file, card, error))
            return fail(error);
        std::printf("master %s\nmac %s\npin %s\n", cardfix::check_value(card.master).c_str(),
                    cardfix::check_value(card.mac).c_str(), cardfix::check_value(card.pin).c_str());
        for (const std::string &line : cardfix::key_card_ped_slots(card))
            std::printf("ped-slots %s\n", line.c_str());
        for (const std::string &line : cardfix::key_card_device_keys(card))
            std::printf("keydev %s\n", line.c_str());
        return 0;
    }
    if (what == "sle4442") {
        cardfix::SleCard card;
        if (!options(argc, argv, 3, {"--psc", "--counter", "--part1", "--part2"}, {}, o))
            return usage();
        if (o.count("--counter")) {
            if (!number(o["--counter"], 3, v))
                return fail("--counter is 0 to 3");
            card.counter = static_cast<int>(v);
        }
        if (o.count("--psc"))
            card.psc = o["--psc"];
        if (o.count("--part1"))
            card.part1 = o["--part1"];
        if (o.count("--part2"))
            card.part2 = o["--part2"];
        if (!cardfix::write_card_file(file, card, error))
            return fail(error);
        std::printf("part1 %s\npart2 %s\nkey %s\n", cardfix::check_value(card.part1).c_str(),
                    cardfix::check_value(card.part2).c_str(), cardfix::check_value(cardfix::sle_card_key(card)).c_str());
        return 0;
    }
    if (what == "balance") {
        if (argc != 3)
            return usage();
        sim::PurseCard card;
        if (!cardfix::read_purse_card(file, card, error))
            return fail(error);
        std::printf("balance %u\npurchases %u\ncharges %u\ncounter %u\nwrong-pin %u\nstate %u\n", card.balance(),
                    card.purchases, card.charges, card.counter, card.wrong_pin, card.state);
        return 0;
    }
    return usage();
}
