// The display catalogue and the receipt label table: the texts and forms the
// terminal relies on, the encoding of every entry, and that no Persian or
// Arabic text was left unwritten.
#include <gtest/gtest.h>

#include <fribidi.h>

#include <cstring>
#include <set>
#include <string>

#include "multimessagedisplay.h"
#include "receiptlabels.h"

namespace {

using Catalogue = clsMultiMessageDisplay;

// The catalogue is filled once and then only read, so the tests may run in any order. Expected
// texts are written in UTF-8 here, while entries are held in UTF-8 or Windows-1256. Both sides are
// therefore turned into code points before they are compared, with the expected side first folded
// to the terminal's spelling.
class CatalogueTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Catalogue::initilizeMessageForDisplay(); }
    // There is no range check: n must be from 0 to MesDis_MessageCount - 1.
    static const ST_MultiLanguageMessage &entry(int n) { return Catalogue::MessagesForDisplay[n]; }
};

// Returns the code points read so far and reports validity through ok. A bad lead byte, a sequence
// cut off by the end of the text or a wrong continuation byte ends the decoding at once. An
// overlong form, a surrogate or a value above 0x10FFFF only clears ok and is still kept in the
// result, so a caller that cares about validity has to look at ok.
std::u32string decode_strict_utf8(const std::string &s, bool *ok)
{
    std::u32string out;
    *ok = true;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The high bits of the lead byte give the length of the sequence. 0 marks a byte that
        // cannot begin one: a continuation byte (0x80 to 0xBF) or 0xF8 and above.
        size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        // The second condition catches a sequence cut short by the end of the text, before the
        // loop below would read past it.
        if (n == 0 || i + n > s.size()) {
            *ok = false;
            return out;
        }
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F and 0x07 for two, three and
        // four bytes. A single byte is taken whole, because 0x7F >> 1 would turn 'A' (0x41) into
        // 0x01.
        char32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) {
                *ok = false;
                return out;
            }
            // Each continuation byte adds six bits. For D8 A7 the lead leaves 0x18, and 0x18 << 6
            // with 0x27 gives 0x627, the letter alef.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The smallest code point that needs each length, indexed by the length itself; the entry
        // for 0 is only a filler. C0 AF decodes to 0x2F, below 0x80, and so counts as overlong.
        static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        // ok is only ever cleared in the loop, so one bad code point marks the whole text even if
        // good ones follow.
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) *ok = false;
        out.push_back(cp);
        i += n;
    }
    return out;
}

// Windows-1256 has one byte for each character, so the byte length is enough room for the code
// points. FriBidi does the mapping, which keeps a second copy of the code table out of the test.
std::u32string decode_cp1256(const char *s)
{
    const int len = static_cast<int>(strlen(s));
    std::u32string out(static_cast<size_t>(len) + 1, U'\0');
    // FriBidi writes its own character type, so the result goes through this buffer and is copied
    // element by element. The one spare place keeps the buffer from being empty for an empty text.
    std::basic_string<FriBidiChar> buf(static_cast<size_t>(len) + 1, 0);
    const int n = fribidi_charset_to_unicode(FRIBIDI_CHAR_SET_CP1256, s, len, &buf[0]);
    // Only the n converted characters are taken; the spare zero at the end would otherwise make
    // every comparison fail.
    out.assign(buf.begin(), buf.begin() + n);
    return out;
}

// A text as the terminal spells it in Windows-1256: Arabic yeh and kaf for
// the Persian forms, ASCII digits.
std::u32string terminal_spelling(const char *utf8)
{
    // The flag is not looked at: the input is a literal from the tables below, and a broken one
    // would fail the comparison it is used in.
    bool ok = false;
    std::u32string s = decode_strict_utf8(utf8, &ok);
    // Folding lets a table row be typed with either form of yeh and kaf. Nothing else is changed,
    // so other look-alikes, such as alef maksura, have to be spelt as the catalogue holds them.
    for (char32_t &c : s) {
        if (c == 0x06CC) c = 0x064A;
        if (c == 0x06A9) c = 0x0643;
        // The Persian digits run in order from U+06F0, so the distance from there is the digit:
        // U+06F4 becomes '4'.
        if (c >= 0x06F0 && c <= 0x06F9) c = U'0' + (c - 0x06F0);
    }
    return s;
}

// The text of `entry` in `lang`, decoded from its own encoding.
std::u32string decoded(int n, DefinedLanguagePrint lang)
{
    // GetText gives null for a value outside the three languages, so callers must pass one of
    // those.
    const char *t = Catalogue::MessagesForDisplay[n].GetText(lang);
    // English goes through the UTF-8 branch whatever the entry's mark says; for ASCII text the two
    // encodings agree. For Persian and Arabic the mark belongs to the entry as a whole, so both
    // texts of one entry share an encoding.
    if (lang == LangPrnt_English || Catalogue::isUtf8(n)) {
        bool ok = false;
        return decode_strict_utf8(t, &ok);
    }
    return decode_cp1256(t);
}

// The first range holds the basic Arabic letters, the second the extended ones, among them the
// Persian peh (U+067E), cheh (U+0686), jeh (U+0698) and gaf (U+06AF). Digits and the Arabic comma
// and question mark fall outside, so a text made of those alone does not count as written.
bool arabic_letter(char32_t c) { return (c >= 0x0621 && c <= 0x064A) || (c >= 0x0671 && c <= 0x06D3); }

struct EnglishRow {
    int entry;
    const char *english;
};

// The texts are compared byte for byte, so trailing blanks and unusual spellings count, as in
// "Bill data ". An empty string and a single blank are different values here. Changing an English
// text in the catalogue means changing its row too.
const EnglishRow kEnglish[] = {
    {MesDis_InvalidBill, "Invalid Bill"},
    {MesDis_PurchaseMenu, "Purchase menu"},
    {MesDis_KharidTxt, "Purchase"},
    {MesDis_ETCTxt, ""},
    {MesDis_Mojodi2Txt, "Balance Inquiry"},
    {MesDis_GhabzTxt, "Bill payment"},
    {MesDis_ChargeTxt, "Prepaid Recharge"},
    {MesDis_HamrahavvalTxt, "MCI"},
    {MesDis_IrancellTxt, "Irancell"},
    {MesDis_WimaxTxt, "Wimax"},
    {MesDis_MainMenu, "Main menu"},
    {MesDis_SandughdarTxt, "Cashier"},
    {MesDis_SarparastTxt, "Supervisor"},
    {MesDis_ModirTxt, "Manager"},
    {MesDis_BeruzresaniTxt, "Software update"},
    {MesDis_SandughdarMenu, "Cashier menu"},
    {MesDis_GozareshatTxt, "Reports"},
    {MesDis_typeLastReportTxt, "Reports"},
    {MesDis_AnjamDastiTxt, "Terminal Setting"},
    {MesDis_VersionTxt, "Print Software version"},
    {MesDis_ChangePasswd, "Change password"},
    {MesDis_GozareshatMenu, "Reports"},
    {MesDis_typeLastReportMenu, ""},
    {MesDis_localNetSettingMenu, ""},
    {MesDis_ResidMoshtari, "Customer second receipt"},
    {MesDis_ResidPazirande, "Merchant's receipt"},
    {MesDis_Chap20Txt, "Print last 20 records"},
    {MesDis_AnjamDastiMenu, "Manual operation"},
    {MesDis_ShorobekarTxt, "Get Configuration"},
    {MesDis_Tasvie2Txt, "Settlement"},
    {MesDis_PeikarbandiPrnTxt, "Print configuration"},
    {MesDis_SarparastMenu, "Supervisor menu"},
    {MesDis_EntekhabErtebatTxt, "Select connection type"},
    {MesDis_TanzimatTxt, "Settings"},
    {MesDis_AnjamAmaliatTxt, "Operation"},
    {MesDis_TanzimTasvieTxt, "Select settlement type"},
    {MesDis_OpMenu, "Operation menu"},
    {MesDis_Peikarbandi2Txt, "Configuration"},
    {MesDis_PurseTxt, "Wallet"},
    {MesDis_HotListTxt, "Send list"},
    {MesDis_DariaftKelidTxt, "Receive producer key"},
    {MesDis_DariaftKelidOfflineTxt, "Receive wallet key"},
    {MesDis_DastiTxt, "Manual"},
    {MesDis_AutomaticTxt, "Automatic"},
    {MesDis_AutomaticTajammoeeTxt, "Automatic cumulative"},
    {MesDis_ModirMenu, "Manager menu"},
    {MesDis_TerminalTxt, "Terminal"},
    {MesDis_ResetCashierKey, "Reset cashier PWD "},
    {MesDis_ResetSupervisorKey, "GET TERMINA INFO"},
    {MesDis_RamzNamotabarTxt, "Invalid password"},
    {MesDis_RamzOboorTxt, "Enter password"},
    {MesDis_MovafaghTxt, "Operation success"},
    {MesDis_ErtebatBankiTxt, "Connecting bank terminal"},
    {MesDis_VojudNadarad1Txt, "No data to send"},
    {MesDis_VojudNadarad2Txt, " "},
    {MesDis_VojudNadaradPrint1Txt, "No data for print"},
    {MesDis_VojudNadaradPrint2Txt, " "},
    {MesDis_VojudNadarad1LCDTxt, "No data to show"},
    {MesDis_VojudNadarad2LCDTxt, " "},
    {MesDis_RamzOboorJadidTxt, "New password"},
    {MesDis_RamzOboorJadidTekrarTxt, "Repeat new password"},
    {MesDis_MakusTxt, "Reverse transaction"},
    {MesDis_KhataErtebatTxt, "Error in connection"},
    {MesDis_RecevingTxt, "Receiving Data"},
    {MesDis_FaghedKaghazTxt, "No paper"},
    {MesDis_ErrForceLogin1Txt, "Not launched"},
    {MesDis_ErrForceLogin2Txt, " "},
    {MesDis_ErrForceSettelment1Txt, "Not Settelment"},
    {MesDis_ErrForceSettelment2Txt, " "},
    {MesDis_TarakonesheAkharTxt, "Print last transaction"},
    {MesDis_TasvieTxt, "Settlement transaction"},
    {MesDis_ReversalFailed1Txt, "Reverse transaction"},
    {MesDis_ReversalFailed2Txt, "sending failed"},
    {MesDis_NamovafaghTxt, "Operation failed"},
    {MesDis_VorudTxt, "Enter amount in Rials"},
    {MesDis_ShenaseGhabzTxt, "Bill ID"},
    {MesDis_ShenasePardakhtTxt, "Payment ID"},
    {MesDis_GhabzNadorost1Txt, "Bill data "},
    {MesDis_GhabzNadorost2Txt, "incorrect"},
    {MesDis_GhabzKhasTxt, "Special payment"},
    {MesDis_GhabzAabTxt, "Water bill"},
    {MesDis_GhabzBarghTxt, "Electricity bill"},
    {MesDis_GhabzRahnamayiRanandegi_1, "Traffic Police bill"},
    {MesDis_GhabzRahnamayiRanandegi_2, ""},
    {MesDis_GhabzGaazTxt, "Gas bill"},
    {MesDis_GhabzTelephoneTxt, "Phone bill"},
    {MesDis_GhabzMobileTxt, "Mobile phone bill"},
    {MesDis_GhabzShahrdariTxt, "Municipality bill"},
    {MesDis_NameAvareziTxt, "Toll Name: "},
    {MesDis_ShomarePelakTxt, "Plate NO: "},
    {MesDis_NameSamaneTxt, "System Name: "},
    {MesDis_BargharariErtebatTxt, "Connecting"},
    {MesDis_ErsalTxt, "Send data to center"},
    {MesDis_KhataAmniatTxt, "Security error"},
    {MesDis_KhataSharjTxt, "Charge operation error"},
    {MesDis_MontazerTxt, "Please wait"},
    {MesDis_ResidFroshandeTxt, "Customer receipt"},
    {MesDis_ResidDovomTxt1, "Push a button to print"},
    {MesDis_ResidDovomTxt2, "the second receipt"},
    {MesDis_ResidMoshtariTxt1, "Customer receipt"},
    {MesDis_GhabeleBardashtTxt, "Balance(IRR): "},
    {MesDis_TakhsisFaultTxt1, "Not allocated"},
    {MesDis_TakhsisFaultTxt2, " "},
    {MesDis_HotList1Txt, "Receive invalid"},
    {MesDis_HotList2Txt, "cards list"},
    {MesDis_KartSarparastTxt, "Submit manager card"},
    {MesDis_VorudTedadTxt, "Error"},
    {MesDis_EMessageRCSuccessful, "Successful Transaction"},
    {MesDis_EMessageRCReferIssuer1, "Refer to "},
    {MesDis_EMessageRCReferIssuer2, "card issuer"},
    {MesDis_EMessageRCInvalidMerchant1, "Invalid merchant"},
    {MesDis_EMessageRCInvalidMerchant2, " "},
    {MesDis_EMessageRCTransactionCanceled1, "Transaction cancelled"},
    {MesDis_EMessageRCTransactionCanceled2, " "},
    {MesDis_EMessageRCSystemBusy, "System busy"},
    {MesDis_EMessageRCPartialDispense, "Partial dispense"},
    {MesDis_EMessageRCInternalError, "Internal error"},
    {MesDis_EMessageRCInvalidTransaction, "Invalid transaction"},
    {MesDis_EMessageRCInvalidAmount, "Invalid amount"},
    {MesDis_EMessageRCUnknownCardNO, "Unknown card No."},
    {MesDis_EMessageRCUnknownIssuer, "Unknown issuer"},
    {MesDis_EMessageRCNoActionTaken1, "No action taken"},
    {MesDis_EMessageRCNoActionTaken2, " "},
    {MesDis_EMessageRCSuspectedMalfunction1, "Suspected malfunction"},
    {MesDis_EMessageRCSuspectedMalfunction2, " "},
    {MesDis_EMessageRCnotAvailable, "Not available"},
    {MesDis_EMessageRCFormatError, "Format error"},
    {MesDis_EMessageRCCompletedPartially, "Completed partially"},
    {MesDis_EMessageRCExpiredCard1, "Expired card"},
    {MesDis_EMessageRCExpiredCard2, " "},
    {MesDis_EMessageRCRestrictedCard, "Restricted card"},
    {MesDis_EMessageRCExceedPINTries1, "Exceed PIN tries"},
    {MesDis_EMessageRCExceedPINTries2, " "},
    {MesDis_EMessageRCNoCreditAccount, "No credit account"},
    {MesDis_EMessageRCLostCard, "Lost card"},
    {MesDis_EMessageRCStolenCard, "Stolen card"},
    {MesDis_EMessageRCBillAlreadyPaid, "Duplicate Bill"},
    {MesDis_EMessageRCNSF, "Insufficient balance"},
    {MesDis_EMessageRCInvalidPIN, "Invalid PIN"},
    {MesDis_EMessageRCNoCardRecord, "Invalid Card"},
    {MesDis_EMessageRCTransactionNotPermitted, "Transaction not permitted"},
    {MesDis_EMessageRCExceedsApprovalAmount, "Exceeds approval amount"},
    {MesDis_EMessageRCExceedWithdrawalFrequency1, "Exceed withdrawal"},
    {MesDis_EMessageRCExceedWithdrawalFrequency2, "frequency"},
    {MesDis_EMessageRCNotActiveAccount, "Not active account"},
    {MesDis_EMessageRCHardCapture, "Hard Capture"},
    {MesDis_EMessageRCResponseReceivedToLate, "Response received too late"},
    {MesDis_EMessageRCInactiveCard, "Inactive card"},
    {MesDis_EMessageRCUndefinedAccount, "Undefined account"},
    {MesDis_EMessageRCTransactionNotProcessed, "Transaction not processed"},
    {MesDis_EMessageRCNoResponseReceived1, "No response received"},
    {MesDis_EMessageRCNoResponseReceived2, " "},
    {MesDis_EMessageRCInvalidOriginatorNumber1, "Invalid originator "},
    {MesDis_EMessageRCInvalidOriginatorNumber2, "number"},
    {MesDis_EMessageRCnotFirstConfig, "Re-configuration"},
    {MesDis_EMessageRCInvalidIssuer, "Invalid issuer"},
    {MesDis_EMessageRCTransactionNotCompleted, "Transaction not completed"},
    {MesDis_EMessageRCRepetedTransaction, "Repeated transaction"},
    {MesDis_EMessageRCInternalSwitchError, "Internal switch error"},
    {MesDis_EMessage_RC_other, "Unknown error"},
    {MesDis_NormalCharge, "Normal Charge"},
    {MesDis_TopupOperation, "Operation"},
    {MesDis_MojudiTxt, "Balance"},
    {MesDis_Rial, "IRR"},
    {MesDis_ChangeLanguage_Display, "Display language"},
    {MesDis_ChangeLanguage_Print, "Print language"},
    {MesDis_RamzKartTxt, "Enter card password"},
    {MesDis_OnlyCustomerTxt, "Strictly By Customer"},
    {MesDis_balance_feeTxt, "Fee %u Rial"},
    {MesDis_fee_printTxt, "Balance Fee:"},
    {MesDis_ChapresidTxt1, "Push a button"},
    {MesDis_ChapresidTxt2, "to print the receipt"},
    {MesDis_TaeedyaradTxt, "Confirmation     Refuse"},
    {MesDis_TaeedyaradTxt1, "Merchant Print?"},
    {MesDis_TelnumberTxt, "Tel No.:"},
    {MesDis_TimeTxt, "The validity period in day:"},
    {MesDis_HamrahMenu, "MCI"},
    {MesDis_DravikMenu, "Dravik Card"},
    {MesDis_IrancelMenu, "Irancell"},
    {MesDis_RightelMenu, "Rightel"},
    {MesDis_TaliaMenu, "Taliya"},
    {MesDis_AdviceFailed1Txt, "Advice transaction"},
    {MesDis_AdviceFailed2Txt, "sending failed"},
    {MesDis_BillPayedBefore1, "Transaction bill has"},
    {MesDis_BillPayedBefore2, "already been paid"},
    {MesDis_PurchaseAmount, "Purchase Amount :"},
    {MesDis_SweepCard, "Please sweep card"},
    {MesDis_RRN, "Reference Number:"},
    {MesDis_STAN, "Trace Number:"},
    {MesDis_StartDate, "Start Date"},
    {MesDis_StopDate, "Stop Date"},
    {MesDis_MaxTranCountReached1, "The number of transactions"},
    {MesDis_MaxTranCountReached2, "exceeded the Maximum"},
    {MesDis_reminded_Ramz_chance, "Invalid Bill"},
};

TEST_F(CatalogueTest, HasOneEntryForEachMessageAndTheEnglishTexts)
{
    EXPECT_EQ(194, MesDis_MessageCount);
    // Asks for as many rows as there are messages, so a message added to the catalogue needs a row
    // here and a new total in the line above.
    ASSERT_EQ(static_cast<size_t>(MesDis_MessageCount), sizeof kEnglish / sizeof kEnglish[0]);
    // The entry number is printed on a failure, because many rows share the same text, such as " "
    // or "Reports".
    for (const EnglishRow &r : kEnglish) EXPECT_STREQ(r.english, entry(r.entry).english) << "entry " << r.entry;
}

TEST_F(CatalogueTest, GetTextPicksTheLanguageAndRefusesOthers)
{
    const ST_MultiLanguageMessage &m = entry(MesDis_KharidTxt);
    // These compare pointers, not characters: GetText has to hand out the entry's own text and not
    // a copy.
    EXPECT_EQ(m.persian, m.GetText(LangPrnt_Persian));
    EXPECT_EQ(m.english, m.GetText(LangPrnt_English));
    EXPECT_EQ(m.arabic, m.GetText(LangPrnt_Arabic));
    // A value that names no language gives null and does not fall back to one of the texts, so a
    // caller passing an unchecked language must be ready for null.
    EXPECT_EQ(nullptr, m.GetText(static_cast<DefinedLanguagePrint>(3)));
    EXPECT_EQ(nullptr, m.GetText(static_cast<DefinedLanguagePrint>(-1)));
    // Before the catalogue is filled an entry is empty, never null.
    const ST_MultiLanguageMessage empty;
    EXPECT_STREQ("", empty.GetText(LangPrnt_Persian));
    EXPECT_STREQ("", empty.GetText(LangPrnt_Arabic));
    EXPECT_STREQ("", empty.GetText(LangPrnt_English));
}

// Persian and Arabic texts that are fixed (the Persian of the "telling" rows,
// the texts the receipts and screens of other subsystems read).
struct FixedText {
    int entry;
    DefinedLanguagePrint lang;
    const char *text; // UTF-8
};

// Only texts whose exact wording matters stand here; the others are held to the looser script
// check further down. The last two rows keep an English text in the Persian and Arabic fields on
// purpose, which is why that check leaves the entry out.
const FixedText kFixed[] = {
    {MesDis_InvalidBill, LangPrnt_Persian, "قبض نامعتبر است"},
    {MesDis_InvalidBill, LangPrnt_Arabic, "مشروع قانون غير صالح"},
    {MesDis_KharidTxt, LangPrnt_Persian, "خريد"},
    {MesDis_KharidTxt, LangPrnt_Arabic, "الشراء"},
    {MesDis_SandughdarTxt, LangPrnt_Persian, "فروشگاه"},
    {MesDis_SandughdarMenu, LangPrnt_Persian, "فروشگاه"},
    {MesDis_ShorobekarTxt, LangPrnt_Persian, "دريافت پيكربندي"},
    {MesDis_Peikarbandi2Txt, LangPrnt_Persian, "دريافت كليد"},
    {MesDis_DariaftKelidTxt, LangPrnt_Persian, "كليدگذارى"},
    {MesDis_ResetCashierKey, LangPrnt_Persian, "ريست رمز فروشگاه"},
    {MesDis_ResetSupervisorKey, LangPrnt_Persian, "دريافت اطلاعات"},
    {MesDis_ShenaseGhabzTxt, LangPrnt_Persian, "شناسه قبض:"},
    {MesDis_ShenaseGhabzTxt, LangPrnt_Arabic, "رمز الفاتورة:"},
    {MesDis_ShenasePardakhtTxt, LangPrnt_Persian, "شناسه پرداخت:"},
    {MesDis_ShenasePardakhtTxt, LangPrnt_Arabic, "رمز الدفع:"},
    {MesDis_ResidFroshandeTxt, LangPrnt_Persian, "رسيد فروشنده؟"},
    {MesDis_VorudTedadTxt, LangPrnt_Persian, "داراي اشكال است"},
    {MesDis_Rial, LangPrnt_Persian, "ريال"},
    {MesDis_Rial, LangPrnt_Arabic, "ريال"},
    {MesDis_EMessageRCPartialDispense, LangPrnt_Persian, "Partial dispense"},
    {MesDis_EMessageRCPartialDispense, LangPrnt_Arabic, "Partial dispense"},
};

TEST_F(CatalogueTest, FixedPersianAndArabicTexts)
{
    // Both sides are code points by now, so a row does not have to say which encoding its entry
    // uses.
    for (const FixedText &f : kFixed)
        EXPECT_EQ(terminal_spelling(f.text), decoded(f.entry, f.lang)) << "entry " << f.entry << " language " << f.lang;
}

TEST_F(CatalogueTest, FixedForms)
{
    // These three have no text in any language: an empty string, unlike the single blank used for
    // second halves.
    for (int n : {MesDis_ETCTxt, MesDis_typeLastReportMenu, MesDis_localNetSettingMenu}) {
        EXPECT_STREQ("", entry(n).persian) << n;
        EXPECT_STREQ("", entry(n).arabic) << n;
        EXPECT_STREQ("", entry(n).english) << n;
    }
    // Second halves whose English sentence stands in the first half.
    for (int n : {54, 56, 58, 66, 68, 102, 111, 113, 122, 124, 129, 132, 151}) EXPECT_STREQ(" ", entry(n).english) << n;
    // In these two entries the Arabic sentence fits in the first half, so the second is a blank.
    // The script check has to skip both for that reason.
    EXPECT_STREQ(" ", entry(MesDis_EMessageRCTransactionCanceled2).arabic);
    EXPECT_STREQ(" ", entry(MesDis_EMessageRCNoActionTaken2).arabic);
    // The second half of the Persian traffic-police caption only.
    EXPECT_STREQ("", entry(MesDis_GhabzRahnamayiRanandegi_2).english);
    EXPECT_STREQ("", entry(MesDis_GhabzRahnamayiRanandegi_2).arabic);
    // Only the Persian caption is split over two entries. Its second half must not be empty, or
    // the caption would lose its end.
    EXPECT_STRNE("", entry(MesDis_GhabzRahnamayiRanandegi_2).persian);
    // The Persian text in the Arabic field too.
    for (int n : {7, 8, 9, 18, 57, 58, 88, 89, 90, 161, 163, 168, 169, 176, 177, 178, 179, 180,
                  static_cast<int>(MesDis_reminded_Ramz_chance)})
        EXPECT_STREQ(entry(n).persian, entry(n).arabic) << n;
    // The top-up card brand in Persian script, then the word for card.
    EXPECT_EQ(terminal_spelling("دراویک کارت"), decoded(MesDis_DravikMenu, LangPrnt_Persian));
    // Soft-key captions five blanks apart.
    EXPECT_STREQ("Confirmation     Refuse", entry(MesDis_TaeedyaradTxt).english);
}

// Guards the texts that have no fixed wording. Each must hold at least one Arabic-script letter,
// which finds empty or untranslated fields, and no sign from U+0080 to U+00FF, which finds bytes
// in the wrong encoding. The exceptions skipped in the loop are the blank, empty or English forms
// that the tests above pin down one by one.
TEST_F(CatalogueTest, EveryOpenPersianAndArabicTextIsWrittenInArabicScript)
{
    const std::set<int> emptyEverywhere = {MesDis_ETCTxt, MesDis_typeLastReportMenu, MesDis_localNetSettingMenu};
    for (int n = 0; n < MesDis_MessageCount; ++n) {
        if (emptyEverywhere.count(n) || n == MesDis_EMessageRCPartialDispense) continue;
        for (DefinedLanguagePrint lang : {LangPrnt_Persian, LangPrnt_Arabic}) {
            // Arabic only: the Persian text of these three entries is still checked.
            if (lang == LangPrnt_Arabic &&
                (n == MesDis_EMessageRCTransactionCanceled2 || n == MesDis_EMessageRCNoActionTaken2 ||
                 n == MesDis_GhabzRahnamayiRanandegi_2))
                continue;
            const std::u32string text = decoded(n, lang);
            // Both conditions are needed. The UTF-8 alef, D8 A7, read as Windows-1256 gives the
            // letter tah and the section sign U+00A7, so the letter check alone would accept it.
            bool letters = false, latin1 = false;
            for (char32_t c : text) {
                letters = letters || arabic_letter(c);
                // Windows-1256 bytes of a text left in UTF-8 by mistake would
                // read back as Latin-1 signs.
                latin1 = latin1 || (c >= 0x80 && c <= 0xFF);
            }
            EXPECT_TRUE(letters) << "entry " << n << " language " << lang << " has no Arabic-script letter";
            EXPECT_FALSE(latin1) << "entry " << n << " language " << lang;
        }
    }
}

TEST_F(CatalogueTest, Utf8EntriesAreExactlyTheMarkedOnesAndValid)
{
    // These are plain positions in the catalogue, as are the number lists in FixedForms. A message
    // inserted in the middle moves the later ones, and the lists must then be moved with it.
    const std::set<int> utf8 = {0, 63, 82, 83, 88, 89, 90, 107, 136, 168};
    for (int n = 0; n < MesDis_MessageCount; ++n) {
        // Checked both ways: a listed entry without the mark fails, and so does a marked entry
        // that is not listed.
        EXPECT_EQ(utf8.count(n) == 1, Catalogue::isUtf8(n)) << n;
        if (!utf8.count(n)) continue;
        for (DefinedLanguagePrint lang : {LangPrnt_Persian, LangPrnt_Arabic, LangPrnt_English}) {
            bool ok = false;
            // Strict decoding matters here: Windows-1256 bytes in an entry marked as UTF-8 would
            // normally break the sequence rules and clear ok.
            const std::u32string text = decode_strict_utf8(entry(n).GetText(lang), &ok);
            EXPECT_TRUE(ok) << "entry " << n << " language " << lang;
            // Spelt as the Windows-1256 texts are.
            for (char32_t c : text) EXPECT_TRUE(c != 0x06CC && c != 0x06A9 && (c < 0x06F0 || c > 0x06F9)) << n;
        }
    }
    // Numbers just outside the catalogue at either end are answered with false, so isUtf8 may be
    // asked about an unchecked number. MesDis_MessageCount is itself the first invalid one.
    EXPECT_FALSE(Catalogue::isUtf8(-1));
    EXPECT_FALSE(Catalogue::isUtf8(MesDis_MessageCount));
}

// The fee text serves as a printf-style format for one unsigned number. A second conversion would
// ask for an argument that is not passed, and a missing one would drop the fee from the screen.
TEST_F(CatalogueTest, OnlyTheFeeTextFormatsAndWithOneUnsignedNumber)
{
    for (int n = 0; n < MesDis_MessageCount; ++n) {
        for (DefinedLanguagePrint lang : {LangPrnt_Persian, LangPrnt_Arabic, LangPrnt_English}) {
            const std::string t = entry(n).GetText(lang);
            if (n == MesDis_balance_feeTxt) {
                const size_t at = t.find("%u");
                // Fatal, because npos + 1 wraps round to 0 and the searches below would then say
                // nothing about a second percent sign.
                ASSERT_NE(std::string::npos, at) << lang;
                // The search starts just after the sign that was found, so it reports only a
                // further one. The next check makes sure that none stands before it.
                EXPECT_EQ(std::string::npos, t.find('%', at + 1)) << lang;
                EXPECT_EQ(at, t.find('%')) << lang;
            } else {
                // Even a doubled "%%" is refused, so these texts read the same whether or not they
                // pass through a formatting call.
                EXPECT_EQ(std::string::npos, t.find('%')) << "entry " << n << " language " << lang;
            }
        }
    }
}

struct LabelCase {
    int id;
    const char *english;
    const char *farsi; // UTF-8
};

// The English form is a Latin transliteration of the Persian label, not a translation. Closing
// colons and blanks are part of the label, as in "shomare peigiri ", and they differ from row to
// row.
const LabelCase kLabelCases[] = {
    {shomare_jaygah, "shomare jaygah", "شماره جايگاه: "},  {cardpazirande, "card pazirande", "كارت پذيرنده: "},
    {shomare_paiane, "shomare paiane", "شماره پايانه"},    {shomare_forushgah, "shomare forushgah", "پذيرنده:"},
    {saat, "saat", "ساعت:"},                               {shomarkart, "shomare kart", "كارت:"},
    {shomartaeed, "shomare taeed", "شماره تاييد:"},        {shomarerja, "shomare erja", "ارجاع:"},
    {dastegardesh, "daste gardesh", "دسته گردش:"},         {shomarpeigiri, "shomare peigiri ", "شماره پيگيرى:"},
    {martabeestefade, "martabe estefade", "مرتبه استفاده: "}, {mablagh, "mablagh", "مبلغ: "},
    {mablaghkharid, "mablagh kharid", "مبلغ خريد:"},       {codeposti, "codeposti", "كد پستى: "},
    {telefon, "telefon", "تلفن: "},
};

// Uses no fixture, as the labels come from getMessage and not from the display catalogue. The
// first check has to stay ahead of the loop: it reads the language the table starts with, and any
// earlier setLanguage call in the same process could change that.
TEST(ReceiptLabels, BothFormsOfEveryLabel)
{
    // The Persian form until a caller chooses.
    EXPECT_EQ(terminal_spelling("شماره جايگاه: "), decode_cp1256(getMessage(shomare_jaygah)));
    for (const LabelCase &c : kLabelCases) {
        // The language is one setting for the whole table, so it is switched before each read.
        // Every round ends on Farsi, which leaves the table as it was at the start.
        setLanguage(EEnglish);
        EXPECT_STREQ(c.english, getMessage(c.id)) << c.id;
        setLanguage(EFarsi);
        EXPECT_EQ(terminal_spelling(c.farsi), decode_cp1256(getMessage(c.id))) << c.id;
    }
    // Ids without a label, on either side of the fifteen above, give an empty string and not null,
    // so the result can go straight to string functions.
    EXPECT_STREQ("", getMessage(15));
    EXPECT_STREQ("", getMessage(-1));
}

} // namespace
