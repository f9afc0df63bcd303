// Fixed Windows-1256 texts of the purse screens and printouts (each given
// here in UTF-8 beside its bytes).
#ifndef PAYTERM_PURSE_LOGIC_PURSETEXTS_H
#define PAYTERM_PURSE_LOGIC_PURSETEXTS_H

namespace purse {
namespace texts {

// first header line of every purse printout: the service's name: "پول خرد الكترونيكي"
constexpr const char *kServiceName = "\x81\xE6\xE1\x20\xCE\xD1\xCF\x20\xC7\xE1\xDF\xCA\xD1\xE6\xE4\xED\xDF\xED";
// purchase receipt and report title: successful purchase: "خريد موفقيت آميز"
constexpr const char *kPurchaseTitle = "\xCE\xD1\xED\xCF\x20\xE3\xE6\xDD\xDE\xED\xCA\x20\xC2\xE3\xED\xD2";
// charge receipt and report title: purse charge: "خريد شارژ پول خرد"
constexpr const char *kChargeTitle = "\xCE\xD1\xED\xCF\x20\xD4\xC7\xD1\x8E\x20\x81\xE6\xE1\x20\xCE\xD1\xCF";
// purchase settlement printout title: "تسويه دخل الكترونيكي"
constexpr const char *kSaleSettelmentTitle = "\xCA\xD3\xE6\xED\xE5\x20\xCF\xCE\xE1\x20\xC7\xE1\xDF\xCA\xD1\xE6\xE4\xED\xDF\xED";
// charge settlement printout title: "تسويه كارت شارژ"
constexpr const char *kChargeSettelmentTitle = "\xCA\xD3\xE6\xED\xE5\x20\xDF\xC7\xD1\xCA\x20\xD4\xC7\xD1\x8E";
// amount label: "مبلغ خريد:"
constexpr const char *kAmountLabel = "\xE3\xC8\xE1\xDB\x20\xCE\xD1\xED\xCF\x3A";
// the currency word: "ريال"
constexpr const char *kRial = "\xD1\xED\xC7\xE1";
// score total label: "مجموع امتياز"
constexpr const char *kScoreLabel = "\xE3\xCC\xE3\xE6\xDA\x20\xC7\xE3\xCA\xED\xC7\xD2";
// charge card number label: "شماره كارت شارژ:"
constexpr const char *kChargeCardLabel = "\xD4\xE3\xC7\xD1\xE5\x20\xDF\xC7\xD1\xCA\x20\xD4\xC7\xD1\x8E\x3A";
// card balance label of the charge receipt: "موجودى"
constexpr const char *kCardBalanceLabel = "\xE3\xE6\xCC\xE6\xCF\xEC";
// purchase total label: "مجموع مبلغ خريد"
constexpr const char *kPurchaseTotalLabel = "\xE3\xCC\xE3\xE6\xDA\x20\xE3\xC8\xE1\xDB\x20\xCE\xD1\xED\xCF";
// charge total label: "مجموع شارژ"
constexpr const char *kChargeTotalLabel = "\xE3\xCC\xE3\xE6\xDA\x20\xD4\xC7\xD1\x8E";
// transaction count label: "تعداد تراكنش"
constexpr const char *kCountLabel = "\xCA\xDA\xCF\xC7\xCF\x20\xCA\xD1\xC7\xDF\xE4\xD4";
// use count label: "دفعات استفاده:"
constexpr const char *kUseCountLabel = "\xCF\xDD\xDA\xC7\xCA\x20\xC7\xD3\xCA\xDD\xC7\xCF\xE5\x3A";
// remaining charge credit label: "مانده كارت شارژ:"
constexpr const char *kRemainChargeLabel = "\xE3\xC7\xE4\xCF\xE5\x20\xDF\xC7\xD1\xCA\x20\xD4\xC7\xD1\x8E\x3A";
// balance label of the balance screens: "موجودي:"
constexpr const char *kBalanceLabel = "\xE3\xE6\xCC\xE6\xCF\xED\x3A";
// Closing rule of every printout: 38 '-'.
constexpr const char *kClosingRule = "--------------------------------------";

} // namespace texts
} // namespace purse

#endif
