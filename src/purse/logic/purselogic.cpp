#include "purselogic.h"

#include "terminalid.h"

namespace purse {

uint8_t (&PurseLogic::posID)[4] = terminalId;

} // namespace purse
