// The hot list and its download control row: lookups, the comma-separated
// add and remove lists (empty and over-long items skipped), and the control
// row created on first use.
#include "dbtest.h"

#include <cstring>

#include "alterdatabase.h"
#include "errors.h"
#include "hotlist.h"
#include "sim/core.h"

namespace {

// Fixture shared by the plain tests and, through HotlistItems, by the list cases. Its two helpers
// give each test the two views it checks: the code of a single lookup and the number of rows
// stored.
class Hotlist : public ::testing::Test {
  protected:
    // The DELETE comes last because hotlist_db has to exist by then; it lets the row counts in the
    // tests start from zero.
    void SetUp() override {
        sim::use_virtual_clock(true);
        dbtest::loadStoredDataKey();
        dbtest::freshFromInit();
        purse::installHotlistSchemaHooks();
        task_AlterDatabase();
        dbtest::rawExec("DELETE FROM hotlist_db;");
    }
    // Returns the code of select() unchanged: the tests expect ESuccess for a listed card and
    // EEr_OperationFailed for one that is not there. snprintf cuts a longer text to the size of
    // cardid and still ends it with a zero.
    static int32_t lookup(const char *card) {
        hotlist h;
        std::snprintf(h.cardid, sizeof h.cardid, "%s", card);
        return h.select();
    }
    static std::string rows() { return dbtest::queryText("SELECT count(*) FROM hotlist_db;"); }
};

TEST_F(Hotlist, AnEmptyListHoldsNoCard) {
    EXPECT_EQ(EEr_OperationFailed, lookup("6362141234567890123"));
}

TEST_F(Hotlist, AddListThenWhiteList) {
    char added[] = "6362141111111111111,6362142222222222222,6362143333333333333";
    hotlistCltr control;
    EXPECT_EQ(0, control.hotlistParser(added));
    EXPECT_EQ("3", rows());
    char white[] = "6362142222222222222";
    EXPECT_EQ(0, control.whitelistParser(white));
    EXPECT_EQ(ESuccess, lookup("6362141111111111111"));
    EXPECT_EQ(EEr_OperationFailed, lookup("6362142222222222222"));
    EXPECT_EQ(ESuccess, lookup("6362143333333333333"));
}

// Duplicates are stored, not merged: the same card twice makes two rows, and one white entry
// removes both. A white list that deleted one row per entry would leave the card blocked.
TEST_F(Hotlist, ACardAddedTwiceGoesWithOneWhiteEntry) {
    char added[] = "6362141111111111111,6362141111111111111";
    hotlistCltr control;
    control.hotlistParser(added);
    EXPECT_EQ("2", rows());
    char white[] = "6362141111111111111";
    control.whitelistParser(white);
    EXPECT_EQ("0", rows());
}

struct ItemCase {
    const char *list;
    const char *stored; // the rows, joined by '|'
};

class HotlistItems : public Hotlist, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(HotlistItems, EmptyAndOverLongItemsAreSkipped) {
    std::string list = GetParam().list;
    hotlistCltr control;
    // The pointer leads into the string's own buffer, so a parser that cut the list up in place,
    // as strtok does, would show in the comparison below.
    control.hotlistParser(&list[0]);
    EXPECT_EQ(GetParam().list, list); // the caller's text is left as given
    // The inner SELECT puts the rows in UID order before they are joined. group_concat gives null
    // over no rows, which ifnull turns into the empty text the cases expect.
    EXPECT_EQ(
        GetParam().stored,
        dbtest::queryText(
            "SELECT ifnull(group_concat(UIDCARD, '|'), '') FROM (SELECT UIDCARD FROM hotlist_db "
            "ORDER BY UID);"));
}

// The length limit lies between the two long items: 20 characters are stored, 21 are skipped. In
// that case 2222 is still stored, so a skipped item does not end the parse.
INSTANTIATE_TEST_SUITE_P(Lists, HotlistItems,
                         ::testing::Values(ItemCase{"1111,", "1111"},
                                           ItemCase{",,1111,,2222", "1111|2222"}, ItemCase{"", ""},
                                           ItemCase{"12345678901234567890", "12345678901234567890"},
                                           ItemCase{"123456789012345678901,2222", "2222"},
                                           ItemCase{",", ""}));

TEST_F(Hotlist, TheControlRowIsCreatedOnceAndLoadedAfterwards) {
    // With the row gone, the next constructor has to create it.
    dbtest::rawExec("DELETE FROM hotlistCTRL_db;");
    {
        hotlistCltr control;
        EXPECT_EQ(1, control.uid);
        EXPECT_EQ(0, control.beginId);
        EXPECT_EQ(0, control.endId);
        EXPECT_EQ(0, control.responce);
        EXPECT_EQ(1, dt_is_valid(&control.lastHotlistDate));
    }
    const std::string stamp =
        dbtest::queryText("SELECT DATE_TIME FROM hotlistCTRL_db WHERE UID = 1;");
    // 19 characters is the length of a full stamp such as 1403-05-09T14:05:09: ten for the date,
    // one for the T, eight for the time.
    EXPECT_EQ(19u, stamp.size());
    {
        hotlistCltr control;
        // The values differ from the zeros of a new row, so a constructor that created the row
        // again instead of loading it would be caught below.
        control.beginId = 20;
        control.endId = 39;
        control.responce = 1;
        dt_set(1403, 5, 9, 14, 5, 9, &control.lastHotlistDate);
        control.update();
    }
    hotlistCltr again;
    EXPECT_EQ(20, again.beginId);
    EXPECT_EQ(39, again.endId);
    EXPECT_EQ(1, again.responce);
    EXPECT_EQ("1403-05-09T14:05:09", dbtest::queryText("SELECT DATE_TIME FROM hotlistCTRL_db;"));
    EXPECT_EQ("1", dbtest::queryText("SELECT count(*) FROM hotlistCTRL_db;"));
}

TEST_F(Hotlist, LookupsUseTheIndex) {
    purse::database::Session s;
    cppdb::result r =
        s.sql() << "EXPLAIN QUERY PLAN SELECT 1 FROM hotlist_db WHERE UIDCARD = ? LIMIT 1;"
                << std::string("x");
    std::string plan;
    // EXPLAIN QUERY PLAN describes the query without running it, so the bound text does not
    // matter. Column 3, counted from 0, holds the description, where SQLite names the index it
    // uses.
    while (r.next()) {
        std::string detail;
        r.fetch(3, detail);
        plan += detail;
    }
    EXPECT_NE(std::string::npos, plan.find("hotlist_uidcard")) << plan;
}

} // namespace
