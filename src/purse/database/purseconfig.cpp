/*
 * Loads, defaults and stores one row of config_db, identified by UID. Constructing with a number
 * reads that row and, if there is none, fills in defaults and writes them, so a mere lookup can
 * create a row. Callers then change the public fields and call update, which rewrites the row in
 * place and inserts it only when it is missing. The remaining methods derive printable receipt
 * lines and a fixed-width NII from the loaded fields.
 */
#include "purseconfig.h"

#include "database.h"
#include "defaults.h"
#include "rowread.h"

#include <cstring>

using purse::database::columnNumber;
using purse::database::columnText;
using purse::database::copyField;

namespace {

const char *const kSelect =
    "SELECT UID, NII, TID, MID, M_NAME, M_ADDRESS, RECP_L2, RECEP_L2_EN, RECEP_L2_AR, RECP_L3, "
    "PHONE, "
    "POSTAL_CODE, SCHEDULE_TYPE, SCHEDULE_DT, TMS_TYPE, TMS_PHONE, TMS_IP, TMS_PORT, TMS_TIME, "
    "ACTIVE, "
    "BALANCE_INQUERY_FEE, M_NAME_En, M_ADDRESS_En, sec_receipt FROM config_db WHERE UID = ?;";

// Values outside 32 unsigned bits become 0 instead of wrapping: -1 and 4294967296 both give 0,
// while 4294967295 is kept.
uint32_t asUnsigned(int64_t v) {
    return v < 0 || v > 0xFFFFFFFFll ? 0u : static_cast<uint32_t>(v);
}

} // namespace

// reset does not touch balanceInqueryFee, so each constructor must set it before the first use.
PurseConfig::PurseConfig() {
    balanceInqueryFee = 0;
    reset();
}

PurseConfig::PurseConfig(std::string) {
    // Builds an empty record for the e-purse side; the text carries nothing
    // the record keeps.
    balanceInqueryFee = 0;
    // No database access happens here. The record is empty but carries UID 1, so calling update on
    // it would overwrite row 1 with empty texts.
    reset();
    uid = 1;
}

PurseConfig::PurseConfig(unsigned int auid) {
    balanceInqueryFee = 0;
    reset();
    purse::database::Session s;
    cppdb::result r = s.sql() << kSelect << auid << cppdb::row;
    purse::database::faultPoint("config_db-loaded");
    // With no such row, update changes nothing at first and falls through to insert, so the
    // defaults are stored under the requested UID and the next construction finds them.
    if (r.empty()) {
        setDefaults(auid);
        update();
        return;
    }
    // By column name, so an older table's column order cannot swap fields.
    copyField(nii, columnText(r, "NII"));
    copyField(tid, columnText(r, "TID"));
    copyField(mid, columnText(r, "MID"));
    copyField(mName, columnText(r, "M_NAME"));
    copyField(mAddress, columnText(r, "M_ADDRESS"));
    copyField(recepL2, columnText(r, "RECP_L2"));
    copyField(recepL2_EN, columnText(r, "RECEP_L2_EN"));
    copyField(recepL2_AR, columnText(r, "RECEP_L2_AR"));
    copyField(receptL3, columnText(r, "RECP_L3"));
    copyField(phone, columnText(r, "PHONE"));
    copyField(postalCode, columnText(r, "POSTAL_CODE"));
    copyField(scheduleType, columnText(r, "SCHEDULE_TYPE"));
    copyField(scheduleDt, columnText(r, "SCHEDULE_DT"));
    copyField(tmsType, columnText(r, "TMS_TYPE"));
    copyField(tmsPhone, columnText(r, "TMS_PHONE"));
    copyField(tmsIp, columnText(r, "TMS_IP"));
    copyField(tmsPort, columnText(r, "TMS_PORT"));
    copyField(tmsTime, columnText(r, "TMS_TIME"));
    active = asUnsigned(columnNumber(r, "ACTIVE"));
    balanceInqueryFee = asUnsigned(columnNumber(r, "BALANCE_INQUERY_FEE"));
    copyField(mName_En, columnText(r, "M_NAME_En"));
    copyField(mAddress_En, columnText(r, "M_ADDRESS_En"));
    mReceipt = asUnsigned(columnNumber(r, "sec_receipt"));
    // Set only once a row was found; the query matched on this number, so the column need not be
    // read back.
    uid = auid;
}

// Clears the record in memory only. balanceInqueryFee keeps its value, and mReceipt goes to 1, not
// 0.
void PurseConfig::reset() {
    std::memset(nii_buffer, 0, sizeof nii_buffer);
    uid = 0;
    std::memset(nii, 0, sizeof nii);
    std::memset(tid, 0, sizeof tid);
    std::memset(mid, 0, sizeof mid);
    std::memset(mName, 0, sizeof mName);
    std::memset(mAddress, 0, sizeof mAddress);
    std::memset(mName_En, 0, sizeof mName_En);
    std::memset(mAddress_En, 0, sizeof mAddress_En);
    std::memset(recepL2, 0, sizeof recepL2);
    std::memset(recepL2_EN, 0, sizeof recepL2_EN);
    std::memset(recepL2_AR, 0, sizeof recepL2_AR);
    std::memset(receptL3, 0, sizeof receptL3);
    std::memset(phone, 0, sizeof phone);
    std::memset(postalCode, 0, sizeof postalCode);
    std::memset(scheduleType, 0, sizeof scheduleType);
    std::memset(scheduleDt, 0, sizeof scheduleDt);
    std::memset(tmsType, 0, sizeof tmsType);
    std::memset(tmsPhone, 0, sizeof tmsPhone);
    std::memset(tmsIp, 0, sizeof tmsIp);
    std::memset(tmsPort, 0, sizeof tmsPort);
    std::memset(tmsTime, 0, sizeof tmsTime);
    active = 0;
    mReceipt = 1;
}

// Only fills the record; nothing is stored until update or insert. Fields not named below, such as
// tmsTime and the English name and address, stay empty from the reset.
void PurseConfig::setDefaults(unsigned int auid) {
    reset();
    uid = auid;
    copyField(nii, "11");
    copyField(tid, "11111111");
    copyField(mid, "111111111111111");
    copyField(mName, "TTTTTT");
    copyField(mAddress, "AAAAAA");
    copyField(recepL2, "BBBBBBB");
    copyField(recepL2_EN, "BBBBB");
    copyField(recepL2_AR, "BBBBB");
    copyField(receptL3, "CCCCCCC");
    copyField(phone, "11223344");
    copyField(postalCode, "111111");
    copyField(scheduleType, "00");
    copyField(scheduleDt, "141112101542");
    copyField(tmsType, "00");
    // The TMS server of the deployment.
    copyField(tmsPhone, purse::database::defaultTextOr("tms_phone", ""));
    copyField(tmsIp, purse::database::defaultTextOr("tms_ip", "127.0.0.1"));
    copyField(tmsPort, purse::database::defaultTextOr("tms_port", ""));
    active = 0;
    balanceInqueryFee = 0;
    mReceipt = 1;
}

// The 24 values are bound by position and must follow the column list exactly. UID comes first
// here, while in update it comes last.
uint32_t PurseConfig::insert() {
    purse::database::Session s;
    s.sql() << "INSERT INTO config_db (UID, NII, TID, MID, M_NAME, M_ADDRESS, RECP_L2, "
               "RECEP_L2_EN, RECEP_L2_AR, "
               "RECP_L3, PHONE, POSTAL_CODE, SCHEDULE_TYPE, SCHEDULE_DT, TMS_TYPE, TMS_PHONE, "
               "TMS_IP, TMS_PORT, "
               "TMS_TIME, ACTIVE, BALANCE_INQUERY_FEE, M_NAME_En, M_ADDRESS_En, sec_receipt) "
               "VALUES (?, ?, ?, ?, "
               "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);"
            << uid << nii << tid << mid << mName << mAddress << recepL2 << recepL2_EN << recepL2_AR
            << receptL3 << phone << postalCode << scheduleType << scheduleDt << tmsType << tmsPhone
            << tmsIp << tmsPort << tmsTime << active << balanceInqueryFee << mName_En << mAddress_En
            << mReceipt << cppdb::exec;
    return uid;
}

// Deletes the row only; the fields in memory stay, so a later update would insert the row again.
void PurseConfig::remove() {
    purse::database::Session s;
    s.sql() << "DELETE FROM config_db WHERE UID = ?;" << uid << cppdb::exec;
}

uint32_t PurseConfig::update() {
    // One transaction, the row changed in place: an interruption leaves the
    // old row (never the placeholder identity of a re-created default row),
    // and firstTime, which this record does not carry, stays as it is.
    purse::database::Transaction tr;
    cppdb::statement st =
        tr.sql()
        << "UPDATE config_db SET NII = ?, TID = ?, MID = ?, M_NAME = ?, M_ADDRESS = ?, RECP_L2 = "
           "?, "
           "RECEP_L2_EN = ?, RECEP_L2_AR = ?, RECP_L3 = ?, PHONE = ?, POSTAL_CODE = ?, "
           "SCHEDULE_TYPE = ?, SCHEDULE_DT = ?, TMS_TYPE = ?, TMS_PHONE = ?, TMS_IP = ?, TMS_PORT "
           "= ?, "
           "TMS_TIME = ?, ACTIVE = ?, BALANCE_INQUERY_FEE = ?, M_NAME_En = ?, M_ADDRESS_En = ?, "
           "sec_receipt = ? WHERE UID = ?;"
        << nii << tid << mid << mName << mAddress << recepL2 << recepL2_EN << recepL2_AR << receptL3
        << phone << postalCode << scheduleType << scheduleDt << tmsType << tmsPhone << tmsIp
        << tmsPort << tmsTime << active << balanceInqueryFee << mName_En << mAddress_En << mReceipt
        << uid;
    st.exec();
    // SQLite counts the rows an UPDATE matched even when their values did not change, so 0 means
    // that the row is missing, not that nothing was different.
    const unsigned long long changed = st.affected();
    purse::database::faultPoint("config_db-write-back");
    // Runs before the commit, so the attempted update and the insert that replaces it are finished
    // together.
    if (changed == 0)
        insert();
    tr.commit();
    return uid;
}

// Writes the two identity columns alone, leaving the others as stored even if this record holds
// different values. Unlike update, it does not create a missing row.
void PurseConfig::updateMerchant() {
    purse::database::Session s;
    s.sql() << "UPDATE config_db SET TID = ?, MID = ? WHERE UID = ?;" << tid << mid << uid
            << cppdb::exec;
}

std::vector<std::string> PurseConfig::getRecepL2ForLanguage(DefinedLanguagePrint language) const {
    // The default text also serves any language other than English and Arabic.
    const char *source = recepL2;
    if (language == LangPrnt_English)
        source = recepL2_EN;
    else if (language == LangPrnt_Arabic)
        source = recepL2_AR;
    const std::string text(source, strnlen(source, sizeof recepL2));

    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        // The separator is the two characters backslash and n as typed in the stored text, not a
        // line-feed byte.
        const size_t marker = text.find("\\n", start);
        const std::string piece =
            text.substr(start, marker == std::string::npos ? std::string::npos : marker - start);
        // Empty pieces are dropped, so doubled, leading or trailing separators print no blank
        // lines, and an empty text gives an empty list.
        if (!piece.empty())
            lines.push_back(piece);
        if (marker == std::string::npos)
            break;
        // Skips both characters of the separator. When it ends the text, start equals the length,
        // which substr accepts and answers with an empty piece.
        start = marker + 2;
    }
    return lines;
}

const char *PurseConfig::get4BytesNii() {
    // Right-aligned in four characters, zeros in front; a longer NII keeps
    // its last four characters.
    const size_t len = strnlen(nii, sizeof nii - 1);
    std::memset(nii_buffer, '0', 4);
    const size_t take = len < 4 ? len : 4;
    // "11" gives take 2 and is copied to offset 2, making "0011"; "12345" gives take 4 from its
    // second character, making "2345"; an empty NII stays "0000".
    std::memcpy(nii_buffer + 4 - take, nii + len - take, take);
    nii_buffer[4] = '\0';
    // The pointer refers to this object's own buffer: it is valid only while the object lives, and
    // the next call or a reset overwrites the text.
    return nii_buffer;
}
