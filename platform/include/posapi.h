/* Everything the terminal's system services offer: clock, identity, sound,
 * keypad, display, printer, PIN pad, network, modem, card reader and serial
 * port. */
#ifndef PAYTERM_POSAPI_H
#define PAYTERM_POSAPI_H

#include "pos_sys.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "ped.h"
#include "pos_net.h"
#include "pos_modem.h"
#include "pos_mag.h"
#include "pos_printer.h"
#include "pos_port.h"

#endif
