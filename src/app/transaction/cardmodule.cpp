// The card-payment module's state.
#include "cardmodule.h"

int ifd = -1;
ISO8583Packet *packet = nullptr;
ISO8583Packet *packetAdvice = nullptr;
Advice *clsAdvice = nullptr;
char *tr2 = nullptr;
char *cardid = nullptr;
DateTime *jal_DateTime = nullptr;
DateTime *gre_DateTime = nullptr;
DateTime *lastLogin_DateTime = nullptr;

bool flagReversalNeed = false;
bool flagReversalPrintNeed = false;
bool flagSettlementNeed = false;
bool flagPaperFinished = false;
bool flagReversalConnectionNeed = true;
bool flagLastLoginChange = true;

int32_t card_action = ETransaction_None;

helper::shared_ptr<helper::TaskPool::AsyncTask> adviceAsyncTask;
uint8_t adviceAsyncFrame[kAdviceAsyncFrameSize];
uint32_t adviceAsyncLength = 0;

uint32_t lastTimeAdv = 0;
// No wait at first, then steps of 18 s up to 72 s, then doubled to 144 s and 288 s. A list shorter
// than kReversalTimeSteps would be filled up with zeros, which mean no wait.
const uint32_t reversalTime[kReversalTimeSteps] = {0, 18000, 36000, 54000, 72000, 144000, 288000};

const char base64_chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// flagReversalConnectionNeed and flagLastLoginChange are left alone, so their values carry over
// from one flow to the next.
void taskMagneticCard_clearFlowFlags() {
    flagReversalNeed = false;
    flagReversalPrintNeed = false;
    flagSettlementNeed = false;
    flagPaperFinished = false;
}
