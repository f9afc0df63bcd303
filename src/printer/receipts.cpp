// The customer receipt of a finished request: logo, merchant block, the body
// of its message type, footer; one printout.
#include "receipts.h"

#include <cstdio>

#include "iso8583.h"
#include "private/receipt_lines.h"
#include "receiptframe.h"
#include "terminalprintouts.h"

using Dfb::NewPrinter;
using namespace receipt;

namespace {

// A purchase with this subtype is a toll payment.
constexpr int32_t kSubtypeToll = 28;

// Whether the page is cleared after the body of this type.
bool clearsAfterBody(int type) {
    switch (type) {
    case EMessageType_BalanceInquiry:
    case EMessageType_Sale:
    case EMessageType_BillPayment:
    case EMessageType_PrepaidCardSale:
    case EMessageType_TopUp:
    case EMessageType_ReversalSale:
    case EMessageType_ReversalBill:
    case EMessageType_ReversalPrepaid:
    case EMessageType_ReversalTopUp:
        return true;
    default:
        return false;
    }
}

// Purchase and toll failures are folded into kFrameFailed, while the other bodies pass their own
// result through. print_Receipt tests the value just for non-zero and answers kBodyFailed, so the
// difference does not reach its caller.
int body(_ISO8583Packet_ *p) {
    switch (p->message_type) {
    case EMessageType_Sale:
        if (p->message_subtype == kSubtypeToll)
            return print_Receipt_payETC(p) != 0 ? kFrameFailed : 0;
        return print_Receipt_sale(p) != 0 ? kFrameFailed : 0;
    case EMessageType_BillPayment:
    case EMessageType_SpecialSale:
        return print_receipt_billPayment(p);
    case EMessageType_PrepaidCardSale:
        return print_receipt_prepaidCardSale(p);
    case EMessageType_TopUp:
        return print_Receipt_topup(p);
    case EMessageType_BalanceInquiry:
        return print_receipt_balanceInquiry(p);
    case EMessageType_ReversalSale:
    case EMessageType_ReversalBill:
    case EMessageType_ReversalPrepaid:
    case EMessageType_ReversalTopUp:
        return print_receipt_reversal(p);
    default:
        return -1;
    }
}

} // namespace

int print_Receipt(_ISO8583Packet_ *p) {
    if (p == nullptr)
        return kBodyFailed;
    std::printf("\r\n print_Receipt-> message_type : %u", p->message_type);
    std::fflush(stdout);
    // Opened before the logo and held until return, so the PrintJob a body opens for itself falls
    // inside this one and the receipt comes out as a single printout.
    Dfb::PrintJob job;
    const int32_t logo = NewPrinter::printerLogo(kLogo);
    NewPrinter::setFontSize(24, false);
    if (logo != 0)
        return kFrameFailed;
    fillReceiptState(p);

    int result = 0;
    // The configuration notice is printed ahead of the merchant block, where the other bodies come
    // after it. Its result is tested further down, so a failed notice is still followed by the
    // merchant block but not by the footer.
    const bool configuration = p->message_type == EMessageType_Config;
    if (configuration)
        result = print_Receipt_config(p);
    if (p->message_type == EMessageType_Login) {
        print_Receipt_Getconfig(p);
        return 0;
    }
    print_MerchantName();
    if (!configuration)
        result = body(p);
    // Comes before the result test, so the page is cleared even when the body stopped early,
    // possibly in the middle of a white-on-black band.
    if (clearsAfterBody(p->message_type))
        NewPrinter::printerInit(0);
    if (result != 0) {
        std::printf("\nSomethin went wrong!!");
        std::fflush(stdout);
        return kBodyFailed;
    }
    return print_footer() != 0 ? kFrameFailed : 0;
}

int print_Receipt_tms(_ISO8583Packet_ *p) {
    (void)p;
    std::printf("\r\n INSIDE print_Receipt_tms(p) FUNCTION  \r");
    std::fflush(stdout);
    Dfb::PrintJob job;
    // Argument 1 draws white on black; printerStart hands the band over before printerInit(0)
    // returns to normal drawing.
    NewPrinter::printerInit(1);
    NewPrinter::uPrinterLn(DSTF_CENTER, "%s", "Get Configuration");
    NewPrinter::printerStart();
    NewPrinter::printerInit(0);
    return 0;
}
