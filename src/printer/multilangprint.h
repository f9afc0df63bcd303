// The print catalogue: every fixed text of the receipts in Persian, Arabic
// and English, and the response-code texts. Filled once at start-up; a
// receipt reads MessagesForPrint[row].GetText(GlobalDefinitions::curLangPrint)
// and passes the text as an argument, never as the format.
//
// Encodings: Persian and Arabic texts are Windows-1256 (print them with
// printerTXT) except rows MSGP_NaMovafaghForushande, MSGP_Advertisment and
// MSGP_BillAlreadyPaid, which are UTF-8 (uPrinter, uPrinterLn). English texts
// are ASCII, except the rows whose English column holds Persian (2, 9, 19,
// 21, 22, 30, 31, 32, 53, 54, 55, 62, 63, 64, 67): those are UTF-8, so every
// English text prints through the UTF-8 operations. Trailing blanks are part
// of the texts.
//
// The issuer rows (MSGP_Issuer1 to MSGP_Issuer36), the company, payment
// system, city card and e-purse brand names (rows 44, 53, 62, 64, 105) and
// the call-centre number in rows 41, 51 and 52 are the deployment's, built
// in from src/printer/texts/deployment.txt.
#ifndef PAYTERM_PRINTER_MULTILANGPRINT_H
#define PAYTERM_PRINTER_MULTILANGPRINT_H

#include "multilanguagemessage.h"

enum DefinedMessageForPrint {
    MSGP_AmaliatMovafagh = 0,
    MSGP_ShomareJaygah = 1,
    MSGP_CardPazirandeh = 2,
    MSGP_ShomarePayaneh = 3,
    MSGP_ShomareForoshgah = 4,
    MSGP_Tarikh = 5,
    MSGP_Saat = 6,
    MSGP_ShomareKart = 7,
    MSGP_MojudiHesab = 8,
    MSGP_ShomareTaeed = 9,
    MSGP_ShomareErja = 10,
    MSGP_DasteGardesh = 11,
    MSGP_ShomarePeigiri = 12,
    MSGP_MartabeEstefade = 13,
    MSGP_Mablagh = 14,
    MSGP_MablaghKharid = 15,
    MSGP_CodePosti = 16,
    MSGP_Address = 17,
    MSGP_Telephone = 18,
    MSGP_MablaghEsmi = 19,
    MSGP_MablaghVaghee = 20,
    MSGP_MablaghSadage = 21,
    MSGP_MablaghKeraie = 22,
    MSGP_MablaghSharg = 23,
    MSGP_NaMovafagh = 24,
    MSGP_NaMovafaghForushande = 25,
    MSGP_NaMovafaghKharidar = 26,
    MSGP_Emza = 27,
    MSGP_Kharidar = 28,
    MSGP_Tms = 29,
    MSGP_TmsTelephone = 30,
    MSGP_TelephoneMarkaz = 31,
    MSGP_TmsTarikh = 32,
    MSGP_GozareshMojudi = 33,
    MSGP_Mande = 34,
    MSGP_Tekrari = 35,
    MSGP_GhabeleBardasht1 = 36,
    MSGP_MessageMostarad1 = 37,
    MSGP_MessageMostarad2 = 38,
    MSGP_MessageMostarad3 = 39,
    MSGP_MessageMostarad4 = 40,
    MSGP_MessageMostarad5 = 41,
    MSGP_MessageMostarad6 = 42,
    MSGP_AmaliatNaMovafaghHoshdar = 43,
    MSGP_MunrikCart = 44,
    MSGP_EmdadMoshtari = 45,
    MSGP_CodeSharjaani = 46,
    MSGP_Sharjaani = 47,
    MSGP_ResidMoshtari = 48,
    MSGP_ResidMojadadPazirande = 49,
    MSGP_ResidMojadadMoshtari = 50,
    MSGP_Pasokhguee2 = 51,
    MSGP_pasokhguee = 52,
    MSGP_glenvo = 53,
    MSGP_feli = 54,
    MSGP_ghabli = 55,
    MSGP_serialsharg = 56,
    MSGP_pinsharg = 57,
    MSGP_pardakhtghabz = 58,
    MSGP_pardakhtkhas = 59,
    MSGP_shomare_serial = 60,
    MSGP_hoshdar = 61,
    MSGP_samanetuvek = 62,
    MSGP_etelaattarakoneshebanki = 63,
    MSGP_braskocart = 64,
    MSGP_residmojadadmoshtari = 65,
    MSGP_residmojaddadpazirande = 66,
    MSGP_tedad = 67,
    MSGP_bank = 68,
    // Issuing banks by position (issuer 1 to 36), named by the deployment.
    MSGP_Issuer1 = 69,
    MSGP_Issuer2 = 70,
    MSGP_Issuer3 = 71,
    MSGP_Issuer4 = 72,
    MSGP_Issuer5 = 73,
    MSGP_Issuer6 = 74,
    MSGP_Issuer7 = 75,
    MSGP_Issuer8 = 76,
    MSGP_Issuer9 = 77,
    MSGP_Issuer10 = 78,
    MSGP_Issuer11 = 79,
    MSGP_Issuer12 = 80,
    MSGP_Issuer13 = 81,
    MSGP_Issuer14 = 82,
    MSGP_Issuer15 = 83,
    MSGP_Issuer16 = 84,
    MSGP_Issuer17 = 85,
    MSGP_Issuer18 = 86,
    MSGP_Issuer19 = 87,
    MSGP_Issuer20 = 88,
    MSGP_Issuer21 = 89,
    MSGP_Issuer22 = 90,
    MSGP_Issuer23 = 91,
    MSGP_Issuer24 = 92,
    MSGP_Issuer25 = 93,
    MSGP_Issuer26 = 94,
    MSGP_Issuer27 = 95,
    MSGP_Issuer28 = 96,
    MSGP_Issuer29 = 97,
    MSGP_Issuer30 = 98,
    MSGP_Issuer31 = 99,
    MSGP_Issuer32 = 100,
    MSGP_Issuer33 = 101,
    MSGP_Issuer34 = 102,
    MSGP_Issuer35 = 103,
    MSGP_Issuer36 = 104,
    MSGP_Advertisment = 105,
    MSGP_TopupDocument = 106,
    MSGP_DebitCard = 107,
    MSGP_CreditCard = 108,
    MSGP_PrepaidCard = 109,
    MSGP_UnsuccessfulOperation = 110,
    MSGP_InsufficentBalance = 111,
    MSGP_InvalidPIN = 112,
    MSGP_InvalidCard = 113,
    MSGP_BillAlreadyPaid = 114,
    MSGP_InvalidTransaction = 115,
    MSGP_ErrorCode = 116,
    MSGP_BalanceFee = 117,
    MSGP_TotalReport = 118,
    MSGP_AllReport = 119,
    MSGP_From = 120,
    MSGP_To = 121,
    MSGP_Type = 122,
    MSGP_Count = 123,
    MSGP_Price = 124,
    MSGP_BuyCharge = 125,
    MSGP_BuyTopup = 126,
    MSGP_SpecialPay = 127,
    MSGP_AllReport_Header = 128,
    MSGP_AllReport_Count = 129,
    MSGP_HeaderBill = 130,
    MSGP_HeaderCharge = 131,
    MSGP_HeaderTopup = 132,
    MSGP_HeaderSpecial = 133,
    MSGP_MessageCount = 134
};

enum DefinedResponseCodeForPrint {
    ResCode_1 = 0,
    ResCode_3 = 1,
    ResCode_4 = 2,
    ResCode_5 = 3,
    ResCode_7 = 4,
    ResCode_8 = 5,
    ResCode_12 = 6,
    ResCode_14 = 7,
    ResCode_15 = 8,
    ResCode_16 = 9,
    ResCode_19 = 10,
    ResCode_23 = 11,
    ResCode_25 = 12,
    ResCode_30 = 13,
    ResCode_31 = 14,
    ResCode_33 = 15,
    ResCode_36 = 16,
    ResCode_38 = 17,
    ResCode_39 = 18,
    ResCode_40 = 19,
    ResCode_41 = 20,
    ResCode_42 = 21,
    ResCode_44 = 22,
    ResCode_51 = 23,
    ResCode_52 = 24,
    ResCode_53 = 25,
    ResCode_54 = 26,
    ResCode_55 = 27,
    ResCode_56 = 28,
    ResCode_57 = 29,
    ResCode_58 = 30,
    ResCode_59 = 31,
    ResCode_61 = 32,
    ResCode_62 = 33,
    ResCode_65 = 34,
    ResCode_67 = 35,
    ResCode_75 = 36,
    ResCode_90 = 37,
    ResCode_92 = 38,
    ResCode_default = 39,
    ResCode_Count = 40
};

class clsMultiLangPrint {
  public:
    clsMultiLangPrint() = delete;

    // Empty texts until initilizeMessageForPrint fills them; constant after.
    static ST_MultiLanguageMessage MessagesForPrint[MSGP_MessageCount];
    static ST_MultiLanguageMessage ResponseCodeForPrint[ResCode_Count];

    // Points every entry of both tables at its texts. Start-up calls it once,
    // before the first receipt and before other threads start.
    static void initilizeMessageForPrint();
};

#endif
