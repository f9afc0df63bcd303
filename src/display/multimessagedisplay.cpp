/*
 * Draws the terminal's message boxes and the texts for response codes on the LCD. Texts come from
 * a catalogue indexed by entry number, with a parallel flag per entry that selects the output
 * function for its encoding; some boxes use fixed Persian texts instead.
 * initilizeMessageForDisplay has to fill both arrays before anything is drawn. After that,
 * show_message maps a message number to its rows and an ending (flip, beep, pause), while
 * task_display_response_message looks a code up in a table and shows the text with the number
 * below it.
 */
#include "multimessagedisplay.h"

#include "balancefee.h"
#include "display_texts.h"
#include "globaldefinitions.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "taskdisplay.h"

// Indexed by the MesDis_ entry number, as is utf8Entry; the two arrays must be filled together, or
// a text would go through the wrong output function.
ST_MultiLanguageMessage clsMultiMessageDisplay::MessagesForDisplay[MesDis_MessageCount];

namespace {

// All false until the catalogue is loaded, and it stays false for an entry without a catalogue
// row, which is then drawn by lcdDisplayMulLang.
bool utf8Entry[MesDis_MessageCount];

// Bit 0 is already set here, the bit show_message has to add to its caller's mode, because the
// response messages pass this value on directly.
constexpr uint32_t kTitleMode = 0x41;
constexpr uint32_t kLeftMode = 0x100;
constexpr int kBeepTone = 6;
constexpr int kBeepMs = 500;

// What a message box does after drawing.
enum Ending {
    // No flip and no wait of its own; the flip at the end of show_message brings the drawing up.
    ENone,
    EFlipBeep1s,     // flip, beep, 1 s
    EFlipBeep2s,     // flip, beep, 2 s
    EFlip1s,         // flip, 1 s
    EFlip2s,         // flip, 2 s
    EFlipStdBeep1s,  // flip, standard beep, 1 s
    // Unlike the other beeping endings it neither flips nor pauses, so the beep is started before
    // show_message does its closing flip.
    EBeep,           // beep only
};

// The language is read on each call, so a change of curLang shows from the next drawing on. The
// entry is used as an index without a check: it must lie from 0 to MesDis_MessageCount - 1.
const char *text_of(int entry)
{
    const char *t = clsMultiMessageDisplay::MessagesForDisplay[entry].GetText(GlobalDefinitions::curLang);
    // Callers hand the result on as a string or even as a format, so a missing translation has to
    // become an empty text and not a null pointer.
    return t != nullptr ? t : "";
}

// One catalogue entry in the display language, through the output function
// its encoding takes. Catalogue texts are data, shown through "%s".
void draw_entry(int col, int line, uint32_t mode, int entry)
{
    // The flag belongs to the entry and not to the language, so the three translations of one
    // entry have to share an encoding.
    if (clsMultiMessageDisplay::isUtf8(entry)) {
        uLcdDisplay(col, line, mode, "%s", text_of(entry));
    } else {
        lcdDisplayMulLang(col, line, mode, text_of(entry));
    }
}

// Bypasses the catalogue and curLang: boxes drawn this way stay Persian whatever the display
// language is.
void draw_persian(int col, int line, uint32_t mode, const char *text)
{
    lcdDisplayPersian(col, line, mode, "%s", text);
}

// In the endings that pause, the flip comes first so that the message can be seen during the wait.
// The wait holds up the caller, so show_message returns only after it, up to 2 s later plus
// whatever time the beep takes.
void finish(Ending ending)
{
    switch (ending) {
    case ENone: break;
    case EFlipBeep1s: lcdFlip(); sysBeef(kBeepTone, kBeepMs); sysDelayMs(1000); break;
    case EFlipBeep2s: lcdFlip(); sysBeef(kBeepTone, kBeepMs); sysDelayMs(2000); break;
    case EFlip1s: lcdFlip(); sysDelayMs(1000); break;
    case EFlip2s: lcdFlip(); sysDelayMs(2000); break;
    case EFlipStdBeep1s: lcdFlip(); sysBeep(); sysDelayMs(1000); break;
    case EBeep: sysBeef(kBeepTone, kBeepMs); break;
    }
}

// Response codes and the entries that tell them: first half on row 2,
// second half (0 for none) on row 4.
struct ResponseText {
    uint8_t code;
    int first;
    // Since 0 means no second half, the catalogue entry numbered 0 cannot be used as one.
    int second;
};

// Searched from top to bottom with the first match winning, so a code belongs here once. Rows are
// grouped by text and not sorted (31 stands before 5), which rules out a binary search. Codes 0,
// 8, 16 and 48 are handled before the search, so a row for one of them would have no effect.
const ResponseText kResponseTexts[] = {
    {1, MesDis_EMessageRCReferIssuer1, MesDis_EMessageRCReferIssuer2},
    {3, MesDis_EMessageRCInvalidMerchant1, MesDis_EMessageRCInvalidMerchant2},
    {31, MesDis_EMessageRCInvalidMerchant1, MesDis_EMessageRCInvalidMerchant2},
    {5, MesDis_EMessageRCTransactionCanceled1, MesDis_EMessageRCTransactionCanceled2},
    {17, MesDis_EMessageRCTransactionCanceled1, MesDis_EMessageRCTransactionCanceled2},
    {64, MesDis_EMessageRCTransactionCanceled1, MesDis_EMessageRCTransactionCanceled2},
    {76, MesDis_EMessageRCTransactionCanceled1, MesDis_EMessageRCTransactionCanceled2},
    {77, MesDis_EMessageRCTransactionCanceled1, MesDis_EMessageRCTransactionCanceled2},
    {6, MesDis_EMessageRCInternalError, 0},
    {9, MesDis_EMessageRCSystemBusy, 0},
    {10, MesDis_EMessageRCPartialDispense, 0},
    {12, MesDis_EMessageRCInvalidTransaction, 0},
    {40, MesDis_EMessageRCInvalidTransaction, 0},
    {13, MesDis_EMessageRCInvalidAmount, 0},
    {14, MesDis_EMessageRCUnknownCardNO, 0},
    {15, MesDis_EMessageRCUnknownIssuer, 0},
    {21, MesDis_EMessageRCNoActionTaken1, MesDis_EMessageRCNoActionTaken2},
    {22, MesDis_EMessageRCSuspectedMalfunction1, MesDis_EMessageRCSuspectedMalfunction2},
    {25, MesDis_EMessageRCnotAvailable, 0},
    {30, MesDis_EMessageRCFormatError, 0},
    {32, MesDis_EMessageRCCompletedPartially, 0},
    {33, MesDis_EMessageRCExpiredCard1, MesDis_EMessageRCExpiredCard2},
    {54, MesDis_EMessageRCExpiredCard1, MesDis_EMessageRCExpiredCard2},
    {36, MesDis_EMessageRCRestrictedCard, 0},
    {62, MesDis_EMessageRCRestrictedCard, 0},
    {38, MesDis_EMessageRCExceedPINTries1, MesDis_EMessageRCExceedPINTries2},
    {75, MesDis_EMessageRCExceedPINTries1, MesDis_EMessageRCExceedPINTries2},
    {39, MesDis_EMessageRCNoCreditAccount, 0},
    {41, MesDis_EMessageRCLostCard, 0},
    {43, MesDis_EMessageRCStolenCard, 0},
    {51, MesDis_EMessageRCNSF, 0},
    {55, MesDis_EMessageRCInvalidPIN, 0},
    {56, MesDis_EMessageRCNoCardRecord, 0},
    {57, MesDis_EMessageRCTransactionNotPermitted, 0},
    {58, MesDis_EMessageRCTransactionNotPermitted, 0},
    {61, MesDis_EMessageRCExceedsApprovalAmount, 0},
    {65, MesDis_EMessageRCExceedWithdrawalFrequency1, MesDis_EMessageRCExceedWithdrawalFrequency2},
    {66, MesDis_EMessageRCNotActiveAccount, 0},
    {67, MesDis_EMessageRCHardCapture, 0},
    {68, MesDis_EMessageRCResponseReceivedToLate, 0},
    {78, MesDis_EMessageRCInactiveCard, 0},
    {79, MesDis_EMessageRCUndefinedAccount, 0},
    {80, MesDis_EMessageRCTransactionNotProcessed, 0},
    {84, MesDis_EMessageRCNoResponseReceived1, MesDis_EMessageRCNoResponseReceived2},
    {90, MesDis_EMessageRCNoResponseReceived1, MesDis_EMessageRCNoResponseReceived2},
    {91, MesDis_EMessageRCNoResponseReceived1, MesDis_EMessageRCNoResponseReceived2},
    {85, MesDis_EMessageRCInvalidOriginatorNumber1, MesDis_EMessageRCInvalidOriginatorNumber2},
    {86, MesDis_EMessageRCnotFirstConfig, 0},
    {92, MesDis_EMessageRCInvalidIssuer, 0},
    {93, MesDis_EMessageRCTransactionNotCompleted, 0},
    {94, MesDis_EMessageRCRepetedTransaction, 0},
    {96, MesDis_EMessageRCInternalSwitchError, 0},
};

} // namespace

// Loads texts and encoding flags in one pass. Running it again merely writes the same catalogue
// values once more.
void clsMultiMessageDisplay::initilizeMessageForDisplay()
{
    for (int i = 0; i < display_texts::kCatalogueRows; ++i) {
        const display_texts::CatalogueRow &row = display_texts::kCatalogue[i];
        // The row names its own slot, so the catalogue may be in any order; if two rows name the
        // same entry, the later one wins. The entry is not range-checked here, so each must be
        // below MesDis_MessageCount.
        MessagesForDisplay[row.entry] = ST_MultiLanguageMessage(row.persian, row.arabic, row.english);
        utf8Entry[row.entry] = row.utf8;
    }
}

bool clsMultiMessageDisplay::isUtf8(int entry)
{
    // The range tests stand first because && stops at the first false one; a negative entry or
    // MesDis_MessageCount itself gives false without touching the array.
    return entry >= 0 && entry < MesDis_MessageCount && utf8Entry[entry];
}

// Draws one box and returns 0 in every case, even for a number without a box, so the result tells
// the caller nothing. The position is only a request: several boxes fix their rows, and some their
// column too. Most boxes draw over what is on the screen; the few that need an empty one clear it
// themselves.
int show_message(int col, int line, uint32_t imode, uint8_t message_number)
{
    // Bit 0 is forced on and the caller's other bits are kept: 0x40 becomes 0x41, and 0x41 stays
    // as it is.
    const uint32_t mode = imode | 1u;
    Ending ending = ENone;

    switch (message_number) {
    case EMessageStr_ghabzKhas: draw_entry(col, line, mode, MesDis_GhabzKhasTxt); break;
    case EMessageStr_ghabzAab: draw_entry(col, line, mode, MesDis_GhabzAabTxt); break;
    case EMessageStr_ghabzBargh: draw_entry(col, line, mode, MesDis_GhabzBarghTxt); break;
    case EMessageStr_ghabzGaaz: draw_entry(col, line, mode, MesDis_GhabzGaazTxt); break;
    case EMessageStr_ghabzPhone: draw_entry(col, line, mode, MesDis_GhabzTelephoneTxt); break;
    case EMessageStr_ghabzMobile: draw_entry(col, line, mode, MesDis_GhabzMobileTxt); break;
    case EMessageStr_ghabzShahrdari: draw_entry(col, line, mode, MesDis_GhabzShahrdariTxt); break;
    case EMessageStr_ghabzRahnamayiRanandegi:
        draw_entry(col, line, mode, MesDis_GhabzRahnamayiRanandegi_1);
        draw_entry(col, line + 2, mode, MesDis_GhabzRahnamayiRanandegi_2);
        break;
    case EMessageStr_mablagh: draw_entry(col, line, mode, MesDis_VorudTxt); break;
    case EMessageStr_ghabz: draw_entry(col, line, mode, MesDis_ShenaseGhabzTxt); break;
    case EMessageStr_pardakht: draw_entry(col, line, mode, MesDis_ShenasePardakhtTxt); break;
    case EMessageStr_vorudtedad: draw_entry(col, line, mode, MesDis_VorudTedadTxt); break;
    case EMessageStr_mojudi: draw_entry(col, line, mode, MesDis_GhabeleBardashtTxt); break;
    case EMessageStr_shomaretelephone:
        draw_entry(col, line, mode, MesDis_TelnumberTxt);
        // A literal zero on the row pair below the prompt, drawn with its own mode in place of the
        // caller's, so imode has no influence on it.
        lcdDisplay(col, line + 2, kLeftMode, "%s", "0");
        break;
    case EMessage_ramz_oboor: draw_entry(col, line, mode, MesDis_RamzOboorTxt); break;
    case EMessage_ramz_namotabar: draw_entry(col, line, mode, MesDis_RamzNamotabarTxt); break;
    case EMessage_kart: draw_persian(col, line, mode, display_texts::kFaCardPrompt); break;
    case EMessage_ramz_kart: draw_entry(col, line, mode, MesDis_RamzKartTxt); break;
    case EMessage_montazer: draw_entry(col, line, mode, MesDis_MontazerTxt); break;
    case EMessage_mojudinakafi: draw_persian(col, line, mode, display_texts::kFaBalanceTooLow); break;
    case EMessage_namovafagh:
        draw_entry(col, line, mode, MesDis_NamovafaghTxt);
        // Only recorded here; the beep and the wait happen in finish, after the switch, once the
        // whole box is drawn.
        ending = EFlipBeep2s;
        break;
    case EMessage_ersal:
        draw_entry(col, line, mode, MesDis_ErsalTxt);
        ending = EFlip2s;
        break;
    case EMessage_daryaft: draw_persian(col, line, mode, display_texts::kFaReceivingFromCenter); break;
    case EMessage_khataertebat:
        draw_entry(col, line, mode, MesDis_KhataErtebatTxt);
        ending = EFlipBeep2s;
        break;
    case EMessage_khataamniat:
        draw_entry(col, line, mode, MesDis_KhataAmniatTxt);
        ending = EFlipBeep1s;
        break;
    case EMessage_gheirefaal: draw_persian(col, line, mode, display_texts::kFaOptionDisabled); break;
    case EMessage_makus: draw_entry(col, line, mode, MesDis_MakusTxt); break;
    case EMessage_tasvie: draw_entry(col, line, mode, MesDis_TasvieTxt); break;
    case EMessage_dobare: draw_persian(col, line, mode, display_texts::kFaTryAgain); break;
    case EMessage_peikarbandi: draw_persian(col, line, mode, display_texts::kFaConfiguring); break;
    case EMessage_residmoshtari: draw_entry(col, line, mode, MesDis_ResidMoshtariTxt1); break;
    case EMessage_movafagh:
        draw_entry(col, line, mode, MesDis_MovafaghTxt);
        ending = EFlipStdBeep1s;
        break;
    case EMessage_faghedeKaghaz: draw_entry(col, line, mode, MesDis_FaghedKaghazTxt); break;
    case EMessage_tarakonesheAkhar: draw_entry(col, line, mode, MesDis_TarakonesheAkharTxt); break;
    case EMessage_kartblit: draw_persian(col, line, mode, display_texts::kFaTicketCard); break;
    case EMessage_bargharariertebat: draw_entry(col, line, mode, MesDis_BargharariErtebatTxt); break;
    case EMessage_dadevojudnadarad:
        // The caller's col and line are ignored: the halves always take column 0, rows 2 and 4.
        draw_entry(0, 2, mode, MesDis_VojudNadarad1Txt);
        draw_entry(0, 4, mode, MesDis_VojudNadarad2Txt);
        ending = EFlip2s;
        break;
    case EMessage_residedovomnamovafagh:
        draw_entry(col, line, mode, MesDis_ResidDovomTxt1);
        draw_entry(col, line + 2, mode, MesDis_ResidDovomTxt2);
        break;
    case EMessage_ghabznadorost:
        draw_entry(col, line, mode, MesDis_GhabzNadorost1Txt);
        draw_entry(col, line + 2, mode, MesDis_GhabzNadorost2Txt);
        ending = EBeep;
        break;
    case EMessage_rial: draw_persian(col, line, mode, display_texts::kFaRial); break;
    case EMessage_resid:
        // Only the column is the caller's; the halves go to rows 4 and 6, and row 2 is not drawn.
        draw_entry(col, 4, mode, MesDis_ChapresidTxt1);
        draw_entry(col, 6, mode, MesDis_ChapresidTxt2);
        break;
    case EMessage_ertebattuvek: draw_persian(col, line, mode, display_texts::kFaPaymentMessageLink); break;
    case EMessage_taeedyarad: draw_entry(col, line, mode, MesDis_TaeedyaradTxt); break;
    case EMessage_taeedyarad1: draw_entry(col, line, mode, MesDis_TaeedyaradTxt1); break;
    case EMessage_kartsarparast: draw_entry(col, line, mode, MesDis_KartSarparastTxt); break;
    case EMessage_ertebatbanki: draw_entry(col, line, mode, MesDis_ErtebatBankiTxt); break;
    case EMessage_shorubecar: draw_entry(col, line, mode, MesDis_ShorobekarTxt); break;
    case EMessage_residfroshande: draw_entry(col, line, mode, MesDis_ResidFroshandeTxt); break;
    case EMessage_ramz_oboor_jadid: draw_entry(col, line, mode, MesDis_RamzOboorJadidTxt); break;
    case EMessage_ramz_oboor_jadid_2: draw_entry(col, line, mode, MesDis_RamzOboorJadidTekrarTxt); break;
    case EMessage_khatasharjaani:
        draw_entry(col, 2, mode, MesDis_KhataSharjTxt);
        ending = EFlipBeep2s;
        break;
    case EMessage_Show_Version:
        draw_entry(col, 2, mode, MesDis_VersionTxt);
        // The version is passed as an argument to "%s", so a percent sign in it would be shown and
        // not read as a format.
        lcdDisplay(col, 4, mode, "%s", Display_getVersionString());
        break;
    case EMessage_printer_fault:
        // Without the clear, earlier drawing would remain around the new text.
        lcdCls();
        draw_persian(col, line, mode, display_texts::kFaPrinterFault);
        ending = EFlipBeep1s;
        break;
    case EMessage_adam_takhsisi_tid:
        lcdCls();
        draw_entry(col, line, mode, MesDis_TakhsisFaultTxt1);
        draw_entry(col, line + 2, mode, MesDis_TakhsisFaultTxt2);
        ending = EFlipBeep1s;
        break;
    case EMessage_khatanumber: draw_persian(col, line, mode, display_texts::kFaErrorNumber); break;
    case EMessage_serverNotfound: draw_persian(col, line, mode, display_texts::kFaNoServerFound); break;
    case EMessage_force_login:
        draw_entry(col, 2, mode, MesDis_ErrForceLogin1Txt);
        draw_entry(col, 4, mode, MesDis_ErrForceLogin2Txt);
        ending = EFlipBeep2s;
        break;
    case EMessage_error_reversal:
        draw_entry(0, 2, mode, MesDis_ReversalFailed1Txt);
        draw_entry(0, 4, mode, MesDis_ReversalFailed2Txt);
        ending = EFlipBeep1s;
        break;
    case EMessage_invalid_crc:
        draw_persian(0, 2, mode, display_texts::kFaCardData);
        draw_persian(0, 4, mode, display_texts::kFaCardDataFaulty);
        ending = EFlipBeep2s;
        break;
    case EMessage_movafagh_notbeep:
        // The same text as EMessage_movafagh with the same 1 s pause, but silent.
        draw_entry(col, line, mode, MesDis_MovafaghTxt);
        ending = EFlip1s;
        break;
    case EMessage_not_print_data:
        lcdCls();
        draw_persian(col, 2, mode, display_texts::kFaNothingToShow1);
        draw_persian(col, 4, mode, display_texts::kFaNothingToShow2);
        ending = EFlipBeep1s;
        break;
    case EMessage_error_advice:
        draw_entry(0, 2, mode, MesDis_AdviceFailed1Txt);
        draw_entry(0, 4, mode, MesDis_AdviceFailed2Txt);
        ending = EFlipBeep1s;
        break;
    case EMessage_billPayed_before:
        draw_entry(col, 4, mode, MesDis_BillPayedBefore1);
        draw_entry(col, 6, mode, MesDis_BillPayedBefore2);
        break;
    case EMessage_force_settelment:
        draw_entry(col, 2, mode, MesDis_ErrForceSettelment1Txt);
        draw_entry(col, 4, mode, MesDis_ErrForceSettelment2Txt);
        ending = EFlipBeep2s;
        break;
    case EMessage_purchase_amount: draw_entry(col, line, mode, MesDis_PurchaseAmount); break;
    case EMessage_sweep_card: draw_entry(col, line, mode, MesDis_SweepCard); break;
    case EMessage_only_customer: draw_entry(col, line, mode, MesDis_OnlyCustomerTxt); break;
    case EMessage_balance_fee: {
        // The fee text is the catalogue's own constant, checked at build and
        // in its tests to hold exactly one "%u" and nothing else to format.
        const char *format = text_of(MesDis_balance_feeTxt);
        // Held as unsigned to match the "%u" in the fee text; changing the type means changing the
        // format in each language.
        const unsigned fee = display_balance_inquiry_fee();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        // The catalogue text is itself the format here, so draw_entry cannot be used: it would
        // show "%u" literally. The encoding flag is not consulted either, so the fee text must be
        // one that uLcdDisplay can show in each language. The warning is switched off for this
        // call alone.
        uLcdDisplay(col, line, mode, format, fee);
#pragma GCC diagnostic pop
        break;
    }
    case EMessage_RRN: draw_entry(col, line, mode, MesDis_RRN); break;
    case EMessage_dadevojudnadaradLCD:
        draw_entry(0, 2, mode, MesDis_VojudNadarad1LCDTxt);
        draw_entry(0, 4, mode, MesDis_VojudNadarad2LCDTxt);
        ending = EFlip2s;
        break;
    case EMessage_StartDate: draw_entry(col, line, mode, MesDis_StartDate); break;
    case EMessage_StopDate: draw_entry(col, line, mode, MesDis_StopDate); break;
    case EMessage_MaxTranCountReached:
        lcdCls();
        draw_entry(0, 2, mode, MesDis_MaxTranCountReached1);
        draw_entry(0, 4, mode, MesDis_MaxTranCountReached2);
        ending = EFlipBeep2s;
        break;
    case EMessage_dadevojudnadarad2:
        draw_entry(0, 2, mode, MesDis_VojudNadaradPrint1Txt);
        draw_entry(0, 4, mode, MesDis_VojudNadaradPrint2Txt);
        ending = EFlip2s;
        break;
    case EMessage_residNanva: draw_persian(col, line, mode, display_texts::kFaBakerReceipt); break;
    case EMessage_receiving: draw_entry(col, line, mode, MesDis_RecevingTxt); break;
    case EMessage_STAN: draw_entry(col, line, mode, MesDis_STAN); break;
    case EMessage_reminded_Ramz_chance: draw_entry(col, line, mode, MesDis_reminded_Ramz_chance); break;
    default: break; // no box of its own: the screen stays as it was
    }

    finish(ending);
    // For ENone and EBeep this is the flip that shows the drawing. After the other endings it
    // repeats the one made before the pause, with nothing new drawn in between.
    lcdFlip();
    return 0;
}

// Shows the text for a response code and, unless it is 0, the number on row 6. It neither clears,
// beeps nor waits, so the caller decides what was on the screen before and how long the message
// stays.
void task_display_response_message(uint8_t rc)
{
    // Three codes share the success text, but only 0 hides the number: 8 shows the text on row 2
    // and " 8 " on row 6.
    if (rc == 0 || rc == 8 || rc == 16) {
        draw_entry(0, 2, kTitleMode, MesDis_EMessageRCSuccessful);
    } else if (rc == 48) {
        draw_entry(0, 4, kTitleMode, MesDis_EMessageRCBillAlreadyPaid);
    } else {
        // Preset to the general text, which stays if the search finds nothing: code 99 has no row,
        // so that text goes to row 4 and " 99 " to row 6.
        int first = MesDis_EMessage_RC_other;
        int second = 0;
        for (const ResponseText &r : kResponseTexts) {
            if (r.code == rc) {
                first = r.first;
                second = r.second;
                break;
            }
        }
        // A two-part text fills rows 2 and 4, while a single one goes to row 4 alone: code 54 uses
        // both rows, code 51 only the lower. Row 6 stays free for the number either way.
        if (second != 0) {
            draw_entry(0, 2, kTitleMode, first);
            draw_entry(0, 4, kTitleMode, second);
        } else {
            draw_entry(0, 4, kTitleMode, first);
        }
    }
    // rc is promoted to int when passed as a variable argument, which is what "%d" expects, so
    // codes up to 255 print as positive numbers.
    if (rc != 0) lcdDisplay(0, 6, kTitleMode, " %d ", rc);
    lcdFlip();
}
