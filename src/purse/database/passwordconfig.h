// The operator passwords (cashier, supervisor, manager) with their attempt
// counters, and the TMS login: row 1 of password_db.
//
// A password is kept only in its stored form: its four characters and four
// zero bytes enciphered in the PIN pad (TDES-CBC, PIN key slot 3, zero
// vector), as 16 upper-case hexadecimal characters. MPASS is declared INTEGER,
// so stored forms are bound and read as BLOBs, which SQLite never converts.
//
// The TMS password is kept enciphered under the same key (the card-number
// form, 48 hexadecimal characters) and deciphered only by GetTmsPass; so is
// the daily passwords' generator key (encipherGeneratorKey). After a
// load TmsPass is empty (unless the row still held a clear password from an
// older build, which the next Update enciphers); a caller that sets it and
// calls Update stores the new password; Update with TmsPass empty keeps the
// stored one.
//
// The default passwords, the TMS login and the daily-password constants are
// deployment values of defaults_db (initial database), not part of the code.
#ifndef PURSE_DATABASE_PASSWORDCONFIG_H
#define PURSE_DATABASE_PASSWORDCONFIG_H

#include <cstdint>

class PasswordConfig {
  public:
    uint32_t uid;
    char SupervisorPass[17];
    char CashierPass[17];
    char ManagerPass[17];
    int32_t SCountLock;
    int32_t CCountLock;
    int32_t MCountLock;
    char TmsPass[16]; // clear text only between a caller's entry and Update
    char TmsUsername[30];
    char TmsPassStored[49]; // the TMSPASS column: the enciphered TMS password

    PasswordConfig();
    explicit PasswordConfig(uint32_t auid);

    void Reset();
    uint32_t Init();
    uint32_t Insert();
    void Remove();
    void Update();

    // type: 0 manager, 1 supervisor, 2 cashier. False for a locked role, a
    // wrong or short entry (which costs an attempt) and a PIN pad failure
    // (which does not).
    bool VerifyPass(const char *pass, int32_t type);

    // True when the new password (and the attempt counter the change sets)
    // is stored; false, with the row unchanged, when the entry is short, the
    // PIN pad cannot encipher it or the row is missing (the reset also when
    // the deployment holds no reset value). The cashier's reset thus never
    // reports success while the cashier stays locked.
    bool ChangeCashierPasswd(const char *newPasswd);
    bool ResetCashierPasswd();
    bool ChangeSupervisorPasswd(const char *newPasswd);
    bool ChangeManagerPasswd(const char *newPasswd);
    // True when the TMS login name (or the password, enciphered) is stored;
    // false, the row unchanged, for a null text, a PIN pad that cannot
    // encipher the password or a missing row.
    bool ChangeTMSUser(const char *newUser);
    bool ChangeTMSPasswd(const char *newPasswd);
    void SetSupervisorPasswd(uint32_t yy, uint32_t mm, uint32_t dd);
    void ResetSupervisorPasswd(uint32_t yy, uint32_t mm, uint32_t dd);
    void ResetManagerPasswd(uint32_t yy, uint32_t mm, uint32_t dd);

    // The TMS password in clear into `out` (capacity bytes, terminated);
    // false when none is stored or the PIN pad cannot decipher it.
    bool GetTmsPass(char *out, uint32_t capacity) const;

    // The stored form of the first four characters of `pass` into out[17];
    // false (out empty) for a short entry or a PIN pad failure.
    static bool StoredForm(const char *pass, char *out);
};

// The daily number for a role constant and a date (year within the century,
// month, day): below the deployment's four-digit modulus.
uint32_t PassGenerator(uint32_t role, uint32_t yy, uint32_t mm, uint32_t dd);

namespace purse {
namespace database {

// The role constants of the daily passwords (deployment values).
uint32_t supervisorRoleConstant();
uint32_t managerRoleConstant();

// The daily password of a role as its four digits ("0042"), into out[5].
void dailyPassword(uint32_t role, uint32_t yy, uint32_t mm, uint32_t dd, char *out);

// generator_key of row 1 rests enciphered under the PIN pad's stored-data
// key (the card-number form of its decimal text), as the TMS password does;
// the initial database and older builds leave it as a clear number, which
// this enciphers in place. A stored form the pad cannot decipher is taken
// back to the table's declared default when restoreUnreadable is set (the
// passwords are being written anew under a new key). True when the key
// rests enciphered afterwards (or there is none); false when the PIN pad
// cannot encipher it (the column unchanged).
bool encipherGeneratorKey(bool restoreUnreadable);

} // namespace database
} // namespace purse

#endif
