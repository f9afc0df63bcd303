#include "passwordconfig.h"

#include "database.h"
#include "defaults.h"
#include "rowread.h"
#include "utility/encryption.h"

#include "utility/storeddatakey.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

using purse::database::columnBytes;
using purse::database::columnNumber;
using purse::database::columnText;
using purse::database::copyField;

namespace {

const int32_t kFullCount = 5;

uint32_t requiredUnsigned(const char *name) {
    uint32_t value = 0;
    if (!purse::database::defaultUnsigned(name, value))
        throw std::runtime_error(std::string("defaults_db has no number for ") + name);
    return value;
}

// Stored forms are bound as BLOBs ("CAST(? AS BLOB)") so that SQLite keeps
// their characters exactly: MPASS has integer affinity and would turn a form
// made of digits, "0123...", into a number.
const char *const kBlob = "CAST(? AS BLOB)";

// Runs one single-column change of the row; true when the row was there to
// take it.
bool updateRow(const std::string &assignments, uint32_t uid, const char *blob, const char *text,
               int32_t number, bool withNumber) {
    purse::database::Session s;
    cppdb::statement st = s.sql() << "UPDATE password_db SET " + assignments + " WHERE UID = ?;";
    if (blob != nullptr)
        st.bind(blob);
    if (text != nullptr)
        st.bind(text);
    if (withNumber)
        st.bind(number);
    st.bind(uid);
    st.exec();
    return st.affected() > 0;
}

// The enciphered form of the TMS password: 48 hexadecimal characters.
bool isStoredForm(const std::string &text) {
    return text.size() == 48 && text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

void wipe(void *p, size_t n) {
    volatile unsigned char *b = static_cast<volatile unsigned char *>(p);
    while (n-- > 0)
        *b++ = 0;
}

} // namespace

PasswordConfig::PasswordConfig() {
    Reset();
}

PasswordConfig::PasswordConfig(uint32_t auid) {
    Reset();
    purse::database::Session s;
    cppdb::result r =
        s.sql() << "SELECT UID, SPASS, CPASS, MPASS, MLOCK, SLOCK, CLOCK, TMSPASS, TMSUSER "
                   "FROM password_db WHERE UID = ?;"
                << auid << cppdb::row;
    purse::database::faultPoint("password_db-loaded");
    if (r.empty()) {
        Init();
        return;
    }
    copyField(SupervisorPass, columnBytes(r, "SPASS"));
    copyField(CashierPass, columnBytes(r, "CPASS"));
    copyField(ManagerPass, columnBytes(r, "MPASS"));
    MCountLock = static_cast<int32_t>(columnNumber(r, "MLOCK"));
    SCountLock = static_cast<int32_t>(columnNumber(r, "SLOCK"));
    CCountLock = static_cast<int32_t>(columnNumber(r, "CLOCK"));
    const std::string tmsPass = columnText(r, "TMSPASS");
    if (isStoredForm(tmsPass)) {
        copyField(TmsPassStored, tmsPass);
    } else {
        // A row written by an older build holds the TMS password in the
        // clear: keep it usable, and the next write-back enciphers it.
        copyField(TmsPass, tmsPass);
    }
    copyField(TmsUsername, columnText(r, "TMSUSER"));
    uid = auid;
}

void PasswordConfig::Reset() {
    uid = 0;
    std::memset(SupervisorPass, 0, sizeof SupervisorPass);
    std::memset(CashierPass, 0, sizeof CashierPass);
    std::memset(ManagerPass, 0, sizeof ManagerPass);
    wipe(TmsPass, sizeof TmsPass);
    std::memset(TmsUsername, 0, sizeof TmsUsername);
    std::memset(TmsPassStored, 0, sizeof TmsPassStored);
    SCountLock = 0;
    CCountLock = 0;
    MCountLock = 0;
}

bool PasswordConfig::StoredForm(const char *pass, char *out) {
    if (out == nullptr)
        return false;
    out[0] = '\0';
    if (pass == nullptr || strnlen(pass, 4) < 4)
        return false;
    uint8_t block[8] = {0};
    std::memcpy(block, pass, 4);
    const uint8_t iv[8] = {0};
    uint8_t cipher[8] = {0};
    const int rc = purse::database::utility::storedDataTdea(0x101, iv, 8, block, cipher);
    wipe(block, sizeof block);
    if (rc != 0)
        return false;
    for (int i = 0; i < 8; ++i)
        std::snprintf(out + 2 * i, 3, "%02X", cipher[i]);
    out[16] = '\0';
    return true;
}

uint32_t PasswordConfig::Init() {
    // A terminal whose database and initial database were both missing has
    // no deployment values: its passwords then match nothing (no one gets in
    // on a made-up password), and the schema step goes on.
    bool complete = true;
    auto deployment = [&complete](const char *name) {
        std::string value;
        if (!purse::database::defaultText(name, value)) {
            std::printf("\r\nPasswordConfig::Init: defaults_db has no value for %s\r\n", name);
            complete = false;
        }
        return value;
    };
    const std::string supervisor = deployment("password_supervisor");
    const std::string cashier = deployment("password_cashier");
    const std::string manager = deployment("password_manager");
    const std::string tmsUser = deployment("tms_user");
    std::string tmsPass = deployment("tms_pass");

    PasswordConfig row;
    row.uid = 1;
    // A PIN pad without its key (first start) gives empty stored forms, which
    // match nothing; start-up writes the row again once the key is loaded.
    const bool stored = StoredForm(supervisor.c_str(), row.SupervisorPass) &&
                        StoredForm(cashier.c_str(), row.CashierPass) && StoredForm(manager.c_str(), row.ManagerPass);
    if (!stored && complete)
        std::printf("\r\nPasswordConfig::Init: PIN pad could not encipher the passwords\r\n");
    row.SCountLock = kFullCount;
    row.CCountLock = kFullCount;
    row.MCountLock = kFullCount;
    copyField(row.TmsUsername, tmsUser);
    copyField(row.TmsPass, tmsPass);
    wipe(&tmsPass[0], tmsPass.size());
    row.Update();
    // The passwords are written anew under the PIN pad's key; the generator
    // key goes under it too (from the deployment's value when the pad can
    // no longer decipher the one stored).
    if (!purse::database::encipherGeneratorKey(true))
        std::printf("\r\nPasswordConfig::Init: generator key left as it was\r\n");
    return 0;
}

uint32_t PasswordConfig::Insert() {
    purse::database::Session s;
    cppdb::statement st =
        s.sql() << "INSERT INTO password_db (UID, SPASS, CPASS, MPASS, MLOCK, SLOCK, CLOCK, "
                   "TMSPASS, TMSUSER) VALUES (?, CAST(? AS BLOB), CAST(? AS BLOB), "
                   "CAST(? AS BLOB), ?, ?, ?, ?, ?);";
    st.bind(uid);
    st.bind(SupervisorPass);
    st.bind(CashierPass);
    st.bind(ManagerPass);
    st.bind(MCountLock);
    st.bind(SCountLock);
    st.bind(CCountLock);
    st.bind(TmsPassStored);
    st.bind(TmsUsername);
    st.exec();
    return uid;
}

void PasswordConfig::Remove() {
    purse::database::Session s;
    s.sql() << "DELETE FROM password_db WHERE UID = ?;" << uid << cppdb::exec;
}

void PasswordConfig::Update() {
    bool keepTmsPass = false;
    if (TmsPass[0] != '\0') {
        char stored[49];
        if (purse::database::utility::Encryption::encryptPan(TmsPass, stored)) {
            copyField(TmsPassStored, stored);
            wipe(TmsPass, sizeof TmsPass);
        } else {
            // The column keeps what it holds; the clear text stays in the
            // object only.
            keepTmsPass = true;
            std::printf("\r\nPasswordConfig: PIN pad could not encipher the TMS password; kept the "
                        "old one\r\n");
        }
    }
    // One transaction: an interruption leaves the old row, never no row (which
    // would bring the default passwords back). The row is changed in place so
    // that the columns this record does not carry (generator_key) stay.
    purse::database::Transaction tr;
    cppdb::statement st =
        tr.sql() << "UPDATE password_db SET SPASS = CAST(? AS BLOB), CPASS = CAST(? AS BLOB), "
                    "MPASS = CAST(? AS BLOB), MLOCK = ?, SLOCK = ?, CLOCK = ?, "
                    "TMSPASS = COALESCE(?, TMSPASS), TMSUSER = ? WHERE UID = ?;";
    st.bind(SupervisorPass);
    st.bind(CashierPass);
    st.bind(ManagerPass);
    st.bind(MCountLock);
    st.bind(SCountLock);
    st.bind(CCountLock);
    if (keepTmsPass)
        st.bind_null();
    else
        st.bind(TmsPassStored);
    st.bind(TmsUsername);
    st.bind(uid);
    st.exec();
    const unsigned long long changed = st.affected();
    purse::database::faultPoint("password_db-write-back");
    if (changed == 0)
        Insert();
    tr.commit();
}

bool PasswordConfig::VerifyPass(const char *pass, int32_t type) {
    int32_t *counter = nullptr;
    const char *accepted[3] = {nullptr, nullptr, nullptr};
    switch (type) {
    case 0:
        counter = &MCountLock;
        accepted[0] = ManagerPass;
        break;
    case 1:
        counter = &SCountLock;
        accepted[0] = SupervisorPass;
        accepted[1] = ManagerPass;
        break;
    case 2:
        counter = &CCountLock;
        accepted[0] = CashierPass;
        accepted[1] = SupervisorPass;
        accepted[2] = ManagerPass;
        break;
    default:
        return false;
    }
    if (*counter <= 0)
        return false;

    bool match = false;
    if (pass != nullptr && strnlen(pass, 4) == 4) {
        char form[17];
        if (!StoredForm(pass, form))
            return false; // the PIN pad failed: no verdict, no attempt counted
        for (const char *stored : accepted)
            if (stored != nullptr && stored[0] != '\0' && std::strcmp(stored, form) == 0)
                match = true;
        wipe(form, sizeof form);
    }
    *counter = match ? kFullCount : *counter - 1;
    Update();
    return match;
}

// A new password is stored only in its enciphered form; when the PIN pad
// cannot make it, nothing changes and the caller is told.
bool PasswordConfig::ChangeCashierPasswd(const char *newPasswd) {
    char form[17];
    if (!StoredForm(newPasswd, form))
        return false;
    return updateRow(std::string("CPASS = ") + kBlob + ", CLOCK = ?", uid, form, nullptr,
                     kFullCount, true);
}

bool PasswordConfig::ResetCashierPasswd() {
    // Without the deployment's reset value there is nothing to reset to: the
    // row stays as it is.
    std::string reset;
    const bool found = purse::database::defaultText("password_cashier_reset", reset);
    if (!found)
        std::printf("\r\nPasswordConfig: defaults_db has no value for password_cashier_reset\r\n");
    const bool stored = found && ChangeCashierPasswd(reset.c_str());
    if (!reset.empty())
        wipe(&reset[0], reset.size());
    if (!stored) {
        std::printf("\r\nPasswordConfig: cashier password not reset\r\n");
        std::fflush(stdout);
    }
    return stored;
}

bool PasswordConfig::ChangeSupervisorPasswd(const char *newPasswd) {
    char form[17];
    if (!StoredForm(newPasswd, form))
        return false;
    return updateRow(std::string("SPASS = ") + kBlob + ", SLOCK = ?", uid, form, nullptr, 3, true);
}

bool PasswordConfig::ChangeManagerPasswd(const char *newPasswd) {
    char form[17];
    if (!StoredForm(newPasswd, form))
        return false;
    return updateRow(std::string("MPASS = ") + kBlob, uid, form, nullptr, 0, false);
}

bool PasswordConfig::ChangeTMSUser(const char *newUser) {
    if (newUser == nullptr)
        return false;
    char user[30];
    copyField(user, std::string(newUser, strnlen(newUser, sizeof user - 1)));
    return updateRow("TMSUSER = ?", uid, nullptr, user, 0, false);
}

bool PasswordConfig::ChangeTMSPasswd(const char *newPasswd) {
    if (newPasswd == nullptr)
        return false;
    char clear[16];
    copyField(clear, std::string(newPasswd, strnlen(newPasswd, sizeof clear - 1)));
    char stored[49];
    const bool ok = purse::database::utility::Encryption::encryptPan(clear, stored);
    wipe(clear, sizeof clear);
    if (!ok) {
        std::printf(
            "\r\nPasswordConfig: PIN pad could not encipher the TMS password; not changed\r\n");
        return false;
    }
    return updateRow("TMSPASS = ?", uid, nullptr, stored, 0, false);
}

bool PasswordConfig::GetTmsPass(char *out, uint32_t capacity) const {
    if (out == nullptr || capacity == 0)
        return false;
    out[0] = '\0';
    if (TmsPassStored[0] == '\0' && TmsPass[0] != '\0') {
        copyField(out, capacity, TmsPass); // not yet written back enciphered
        return true;
    }
    char clear[20];
    if (!purse::database::utility::Encryption::decryptPan(TmsPassStored, clear))
        return false;
    copyField(out, capacity, clear);
    wipe(clear, sizeof clear);
    return true;
}

namespace {

void setDaily(uint32_t uid, uint32_t role, uint32_t yy, uint32_t mm, uint32_t dd,
              const char *column, bool resetCounter) {
    char digits[5];
    purse::database::dailyPassword(role, yy, mm, dd, digits);
    char form[17];
    const bool ok = PasswordConfig::StoredForm(digits, form);
    wipe(digits, sizeof digits);
    if (!ok) {
        std::printf("\r\nPasswordConfig: PIN pad could not encipher the daily password\r\n");
        return;
    }
    std::string assignments = std::string(column) + " = " + kBlob;
    if (resetCounter)
        assignments += ", SLOCK = ?";
    updateRow(assignments, uid, form, nullptr, kFullCount, resetCounter);
}

} // namespace

void PasswordConfig::SetSupervisorPasswd(uint32_t yy, uint32_t mm, uint32_t dd) {
    setDaily(uid, purse::database::supervisorRoleConstant(), yy, mm, dd, "SPASS", false);
}

void PasswordConfig::ResetSupervisorPasswd(uint32_t yy, uint32_t mm, uint32_t dd) {
    setDaily(uid, purse::database::supervisorRoleConstant(), yy, mm, dd, "SPASS", true);
}

void PasswordConfig::ResetManagerPasswd(uint32_t yy, uint32_t mm, uint32_t dd) {
    setDaily(uid, purse::database::managerRoleConstant(), yy, mm, dd, "MPASS", false);
}

namespace {

// generator_key of row 1 as it rests: the card-number form of its decimal
// text (48 hexadecimal characters) under the PIN pad's stored-data key; or,
// as the initial database and older builds leave it, the clear number.
enum class KeyAtRest { Missing, Clear, Enciphered, Unreadable };

KeyAtRest loadGeneratorKey(uint32_t &key) {
    key = 0;
    std::string stored;
    {
        purse::database::Session s;
        try {
            cppdb::result r = s.sql() << "SELECT generator_key FROM password_db WHERE UID = 1;"
                                      << cppdb::row;
            if (r.empty() || r.is_null(0))
                return KeyAtRest::Missing;
            stored = columnBytes(r, "generator_key");
        } catch (const cppdb::cppdb_error &) {
            // A database without the column has no key.
            return KeyAtRest::Missing;
        }
    }
    auto number = [&key](const std::string &text) {
        if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const unsigned long long v = std::stoull(text);
        if (v > 0xFFFFFFFFull)
            return false;
        key = static_cast<uint32_t>(v);
        return true;
    };
    if (isStoredForm(stored)) {
        char clear[20] = {0};
        const bool ok = purse::database::utility::Encryption::decryptPan(stored.c_str(), clear);
        const bool parsed = ok && number(clear);
        wipe(clear, sizeof clear);
        return parsed ? KeyAtRest::Enciphered : KeyAtRest::Unreadable;
    }
    return number(stored) ? KeyAtRest::Clear : KeyAtRest::Unreadable;
}

// Writes the key back in its stored form; false (the column unchanged) when
// the PIN pad cannot encipher it.
bool storeGeneratorKey(uint32_t key) {
    char clear[16];
    std::snprintf(clear, sizeof clear, "%u", key);
    char stored[49];
    const bool ok = purse::database::utility::Encryption::encryptPan(clear, stored);
    wipe(clear, sizeof clear);
    if (!ok)
        return false;
    // Bound as a BLOB: the column is INTEGER and would turn a stored form
    // made only of digits into a number.
    updateRow(std::string("generator_key = ") + kBlob, 1, stored, nullptr, 0, false);
    return true;
}

// The deployment's generator key as the table declares it (the initial
// database's column default): what a key the PIN pad can no longer
// decipher is restored from when the passwords are written anew.
bool declaredGeneratorKey(uint32_t &key) {
    purse::database::Session s;
    cppdb::result r = s.sql() << "SELECT dflt_value FROM pragma_table_info('password_db') WHERE "
                                 "name = 'generator_key';"
                              << cppdb::row;
    if (r.empty() || r.is_null(0))
        return false;
    std::string text = columnText(r, "dflt_value");
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'')
        text = text.substr(1, text.size() - 2);
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long long v = std::stoull(text);
    if (v > 0xFFFFFFFFull)
        return false;
    key = static_cast<uint32_t>(v);
    return true;
}

} // namespace

namespace purse {
namespace database {

bool encipherGeneratorKey(bool restoreUnreadable) {
    uint32_t key = 0;
    const KeyAtRest state = loadGeneratorKey(key);
    if (state == KeyAtRest::Enciphered || state == KeyAtRest::Missing)
        return true;
    if (state == KeyAtRest::Unreadable && !(restoreUnreadable && declaredGeneratorKey(key)))
        return false;
    const bool stored = storeGeneratorKey(key);
    key = 0;
    return stored;
}

} // namespace database
} // namespace purse

uint32_t PassGenerator(uint32_t role, uint32_t yy, uint32_t mm, uint32_t dd) {
    uint32_t key = 0;
    const KeyAtRest state = loadGeneratorKey(key);
    const bool found = state == KeyAtRest::Clear || state == KeyAtRest::Enciphered;
    std::printf(found ? "\r\nPassGenerator: generator key found\r\n"
                      : "\r\nPassGenerator: generator key not found\r\n");
    // A key still in the clear rests enciphered from now on.
    if (state == KeyAtRest::Clear && !storeGeneratorKey(key))
        std::printf("\r\nPassGenerator: PIN pad could not encipher the generator key\r\n");

    const uint32_t dayMul = requiredUnsigned("passgen_day_mul");
    const uint32_t dayAddOdd = requiredUnsigned("passgen_day_add_odd");
    const uint32_t dayAddEven = requiredUnsigned("passgen_day_add_even");
    const uint32_t monthMul = requiredUnsigned("passgen_month_mul");
    const uint32_t monthAdd = requiredUnsigned("passgen_month_add");
    const uint32_t yearMul = requiredUnsigned("passgen_year_mul");
    const uint32_t modulus = requiredUnsigned("passgen_modulus");
    // The daily password is four digits: the modulus must be 1 to 10000.
    if (modulus == 0 || modulus > 10000)
        throw std::runtime_error("defaults_db: passgen_modulus must be 1 to 10000");

    const uint32_t dayTerm = (dd + ((dd & 1u) ? dayAddOdd : dayAddEven)) * dayMul;
    const uint32_t monthTerm = mm * monthMul + monthAdd;
    const uint32_t yearTerm = yy * yearMul;
    return ((key + dayTerm + monthTerm + yearTerm) * role) % modulus;
}

namespace purse {
namespace database {

uint32_t supervisorRoleConstant() {
    return requiredUnsigned("passgen_role_supervisor");
}
uint32_t managerRoleConstant() {
    return requiredUnsigned("passgen_role_manager");
}

void dailyPassword(uint32_t role, uint32_t yy, uint32_t mm, uint32_t dd, char *out) {
    const uint32_t n = PassGenerator(role, yy, mm, dd);
    out[0] = static_cast<char>('0' + n / 1000 % 10);
    out[1] = static_cast<char>('0' + n / 100 % 10);
    out[2] = static_cast<char>('0' + n / 10 % 10);
    out[3] = static_cast<char>('0' + n % 10);
    out[4] = '\0';
}

} // namespace database
} // namespace purse
