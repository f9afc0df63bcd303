#include "terminalid.h"

namespace purse {

uint8_t terminalId[4] = {0, 0, 0, 0};

} // namespace purse
