/*
 * Keeps sets of service parameters as rows of one table and switches the online score of set 1 on
 * or off. A `vas` object is a working copy of one set: building it zeroes the fields and loads the
 * row, the caller changes fields, and `updateOnline` writes the four score columns back. That
 * order matters, because the write takes those four values from the object, changed or not. Each
 * action of `Score` that touches the table builds its own copy, so nothing passes from one action
 * to the next except through the table.
 */
#include "vas.h"

#include <cstdio>

#include "database.h"
#include "errors.h"
#include "multimessagedisplay.h"
#include "pos_lcd.h"
#include "rowread.h"

namespace {

// `insert` binds its 15 values by position, so this order, its placeholders and its bindings must
// change together. `select` reads by column name and does not depend on the order.
const char *const kColumns =
    "UID, ST_SCORE, ST_OFF, ST_ESHANTION, ST_COUPON, DEF_OFF, PE_OFF, AM_OFF, "
    "AM_SCORE_POS, AM_SCORE, M_CARDSCORE, M_POSSCORE, M_BANK, TY_SCORE, GUILD";

// A NULL column raises the layer's null-value error: the table's columns
// have no empty value of their own.
template <class T> void fetch(cppdb::result &r, const char *name, T &field) {
    // Read through a 64-bit value so that one template serves signed and unsigned fields:
    // 3000000000 passes intact into a `uint32_t` field, where a 32-bit signed read could not hold
    // it.
    long long v = 0;
    r.fetch(name, v);
    field = static_cast<T>(v);
}

// The three entries and the success box of the score actions.
int32_t enter(helper::Tools &tools, uint8_t message, uint8_t option, uint32_t &value) {
    // The prompt is drawn and flipped before the entry starts. A result other than 0 is handed
    // back for the caller to stop on.
    lcdCls();
    show_message(0, 2, 0x200, message);
    lcdFlip();
    return tools.getUint32(option, value);
}

} // namespace

vas::vas(uint32_t aid) {
    // `reset` also zeroes `id`, so the id is set after it and before `select`, which binds it.
    // With no matching row the object keeps the requested id and zeros elsewhere.
    reset();
    id = static_cast<int32_t>(aid);
    select();
}

void vas::reset() {
    id = statusScore = statusOff = statusEshantion = statusCoupon = 0;
    defaultOff = percentOff = amountOff = amountScore = 0;
    amountScorePos = 0;
    countScore = maxCardScore = 0;
    maxPosScore = 0;
    maxBankPos = 0;
    typeScore = 0;
    guild = 0;
}

int32_t vas::select() {
    purse::database::Session s;
    cppdb::result r =
        s.sql() << std::string("SELECT ") + kColumns + " FROM vas_tbl_db WHERE UID = ?;" << id;
    while (r.next()) {
        fetch(r, "ST_SCORE", statusScore);
        fetch(r, "ST_OFF", statusOff);
        fetch(r, "ST_ESHANTION", statusEshantion);
        fetch(r, "ST_COUPON", statusCoupon);
        fetch(r, "DEF_OFF", defaultOff);
        fetch(r, "PE_OFF", percentOff);
        fetch(r, "AM_OFF", amountOff);
        fetch(r, "AM_SCORE_POS", amountScorePos);
        fetch(r, "AM_SCORE", amountScore);
        fetch(r, "M_CARDSCORE", maxCardScore);
        fetch(r, "M_POSSCORE", maxPosScore);
        fetch(r, "M_BANK", maxBankPos);
        fetch(r, "TY_SCORE", typeScore);
        fetch(r, "GUILD", guild);
    }
    return 0;
}

void vas::insert() {
    purse::database::Session s;
    // The unsigned fields are bound as signed 64-bit values, so amounts above 2147483647 stay
    // positive. `countScore` has no column and is not stored.
    s.sql() << std::string("INSERT INTO vas_tbl_db (") + kColumns +
                   ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);"
            << id << statusScore << statusOff << statusEshantion << statusCoupon << defaultOff
            << percentOff << amountOff << static_cast<long long>(amountScorePos) << amountScore
            << maxCardScore << static_cast<long long>(maxPosScore) << maxBankPos
            << static_cast<long long>(typeScore) << guild << cppdb::exec;
}

int32_t vas::updateOnline() {
    purse::database::Session s;
    cppdb::statement st =
        s.sql() << "UPDATE vas_tbl_db SET ST_SCORE = ?, AM_SCORE_POS = ?, M_POSSCORE = ?, "
                   "TY_SCORE = ? WHERE UID = ?;"
                << statusScore << static_cast<long long>(amountScorePos)
                << static_cast<long long>(maxPosScore) << static_cast<long long>(typeScore) << id;
    st.exec();
    return st.affected() > 0 ? ESuccess : EEr_OperationFailed;
}

void vas::remove() {
    purse::database::Session s;
    // Deletes each row with this UID. The fields in memory stay as they were, and a UID without
    // rows is not reported.
    s.sql() << "DELETE FROM vas_tbl_db WHERE UID = ?;" << id << cppdb::exec;
}

int32_t vas::firstinit() {
    purse::database::Transaction tr;
    tr.sql() << "DROP TABLE IF EXISTS vas_tbl_db;" << cppdb::exec;
    tr.sql() << "CREATE TABLE vas_tbl_db (UID INTEGER, ST_SCORE INTEGER, ST_OFF INTEGER, "
                "ST_ESHANTION INTEGER, "
                "ST_COUPON INTEGER, DEF_OFF INTEGER, PE_OFF INTEGER, AM_OFF INTEGER, AM_SCORE_POS "
                "INTEGER, "
                "AM_SCORE INTEGER, M_CARDSCORE INTEGER, M_POSSCORE INTEGER, M_BANK INTEGER, "
                "TY_SCORE INTEGER, "
                "GUILD INTEGER);"
             << cppdb::exec;
    // No column list here: the values follow the order of the CREATE statement, so row 1 gets
    // AM_OFF and AM_SCORE_POS 100000 and M_POSSCORE 2000. Row 1 is the set the score actions work
    // on.
    tr.sql() << "INSERT INTO vas_tbl_db VALUES (1, 1, 1, 0, 0, 0, 0, 100000, 100000, 0, 0, 2000, "
                "1000000, 1, 1), "
                "(2, 2, 1, 0, 0, 0, 0, 10000, 10000, 10000, 100, 2000, 1000000, 1, 1), "
                "(3, 2, 1, 0, 0, 0, 0, 30000, 30000, 20000, 100, 20000, 1000000, 1, 1);"
             << cppdb::exec;
    // Reached only when the drop, the creation and the seed rows have all succeeded, since a
    // database error leaves by exception.
    tr.commit();
    return 0;
}

int32_t Score::ActiveOnline() {
    // The entries go into this local copy, so leaving at any prompt discards them and the table
    // keeps its old values.
    vas params(1);
    int32_t rc = enter(itools, EMessage_max_score, 209, params.maxPosScore);
    if (rc != 0)
        return rc;
    rc = enter(itools, Emessage_min_amount, 210, params.amountScorePos);
    if (rc != 0)
        return rc;
    rc = enter(itools, Emessage_type_score, 210, params.typeScore);
    if (rc != 0)
        return rc;
    // The type is unsigned, so only the upper bound needs a test: 5 passes, 6 returns before
    // anything is written.
    if (params.typeScore > 5)
        return EEr_InvalidFormat;
    params.statusScore = 2;
    // Printed before the write, so it shows the values entered even when the update then finds no
    // row.
    std::printf("\r\nonline score: max %u, min amount %u, status %d, type %u\r\n",
                params.maxPosScore, params.amountScorePos, params.statusScore, params.typeScore);
    std::fflush(stdout);
    lcdCls();
    // Without the parameter row nothing was switched on: no success box.
    if (params.updateOnline() != ESuccess) {
        show_message(0, 2, 0x40, EMessage_namovafagh);
        return EEr_OperationFailed;
    }
    show_message(0, 2, 0x40, EMessage_movafagh);
    return 0;
}

int32_t Score::removeOnline() {
    // The load is needed although only the status changes: `updateOnline` also writes the minimum
    // amount, maximum score and type, and these must go back as they were read.
    vas params(1);
    params.statusScore = 0;
    lcdCls();
    if (params.updateOnline() != ESuccess) {
        show_message(0, 2, 0x40, EMessage_namovafagh);
        return EEr_OperationFailed;
    }
    show_message(0, 2, 0x40, EMessage_movafagh);
    return 0;
}

int32_t Score::report() {
    return 0;
}
