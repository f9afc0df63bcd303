// The kiosk's fixed Windows-1256 texts: the bakery receipt's labels and
// rows, the footer of every kiosk printout, and the screens drawn with
// lcdDisplayPersian. Written in UTF-8 in kiosktexts.cpp.in and turned into
// Windows-1256 at build time.
#ifndef PAYTERM_APP_KIOSK_KIOSKTEXTS_H
#define PAYTERM_APP_KIOSK_KIOSKTEXTS_H

namespace kiosktexts {

// ---- bakery receipt ----
extern const char *const kUserCode;       // "كد كاربر: "
extern const char *const kFactorNumber;   // "شماره قبض: "
extern const char *const kQueue;          // "نوبت در صف: "
extern const char *const kSingleQueue;    // "تكي"
extern const char *const kMultiQueue;     // "چندتايي"
extern const char *const kDate;           // "تاريخ: "
extern const char *const kTime;           // "زمان: "
extern const char *const kYourPurchase;   // "خريد شما"
extern const char *const kLineTotal;      // "مبلغ كل"
extern const char *const kUnitPrice;      // "في"
extern const char *const kCount;          // "تعداد"
extern const char *const kTotalPrice;     // "قيمت كل: "
extern const char *const kToman;          // "تومان"
extern const char *const kPayment;        // "پرداخت"
extern const char *const kPayOnline;      // "شتابي"
extern const char *const kPayBreadCard;   // "با كارت نان"
extern const char *const kPayCash;        // "نقدي"
extern const char *const kCustomerCopy;   // "رسيد مشتري"
extern const char *const kBakerCopy;      // "رسيد نانوا"
extern const char *const kBakerCode;      // "كد نانوا: "
extern const char *const kDayCode;        // "كد روز: "

// ---- footer of every kiosk printout ----
extern const char *const kFooterUnion;    // "زير نظر اتحاديه و فرمانداري"
extern const char *const kFooterProvince; // "استان تهران"

// ---- screens ----
extern const char *const kRial;           // "ريال"
extern const char *const kKiosk;          // "كيوسك"
extern const char *const kOnlinePayment;  // "پرداخت آنلاين"
extern const char *const kOfflinePayment; // "پرداخت آفلاين"
extern const char *const kSendDate;       // "ارسال تاريخ"
extern const char *const kDataError;      // "خطا در داده"
extern const char *const kReceiveTimeout; // "وقفه در دريافت داده"
extern const char *const kSecurityError;  // "خطاي امنيتي"
extern const char *const kParseError;     // "خطا در تجزيه پيام"
extern const char *const kBadSender;      // "فرستنده نامعتبر"
extern const char *const kDuplicate;      // "پيام تكراري"
extern const char *const kBadCommand;     // "دستور نا معتبر"

} // namespace kiosktexts

#endif
