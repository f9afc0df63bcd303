// The terminal's printouts about itself: the version and configuration
// printouts (cashier menus), the notices that the merchant information and
// the keys were received (daily logon, registration), and the two printouts
// print_Receipt prints for the management replies it is given (type 81
// configuring, type 82 failure). Each is one printout (the two management
// ones inside print_Receipt's); identity, addresses and versions print as
// stored, through "%s".
#ifndef PAYTERM_PRINTER_TERMINALPRINTOUTS_H
#define PAYTERM_PRINTER_TERMINALPRINTOUTS_H

#include <cstdint>

struct _ISO8583Packet_;

// Address, version and identity of the terminal; no logo. Always 0, also
// when the printer has no paper.
int32_t print_Receipt_Version();

// Logo, address, the merchant-copy setting, version, clock, identity, serial
// number, the card host's connection and the local network's address, mask
// and gateway (left out when they cannot be read). The logo's result when it
// fails (nothing else printed), else the hand-off result of the body.
int32_t print_Receipt_config();

// "Merchant information received" with the terminal and merchant ids as
// stored; the logo's result when it fails, else 0.
int32_t print_Receipt_config_succes();
// "Keys received"; the logo's result when it fails, else 0.
int32_t print_Receipt_doRegister();

// Inside print_Receipt, after its logo, for a registration reply (type 82):
// "Getting Configuration Failed" with the identity, the connection type, the
// receipt's date and time and the reply's response code. Always 0.
int32_t print_Receipt_Getconfig(_ISO8583Packet_ *p);
// Inside print_Receipt for a configuration reply (type 81): the Persian
// configuring notice, white on black, whatever the print language. The
// record is not read. Always 0.
int32_t print_Receipt_config(_ISO8583Packet_ *p);

#endif
