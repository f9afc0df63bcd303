// The cashier's local network entries: the terminal's own Ethernet address,
// mask, gateway and name servers through the platform's network
// configuration, a DHCP item that does nothing, and a status screen.
//
// Each entry runs after its menu wrote the title at line 2 and returns 0,
// -50 on Esc, -125 after 20 s without a key, or the platform's code when the
// configuration cannot be read. An address is taken only as four numbers
// 0-255; anything else beeps and nothing changes. Esc and time-outs change
// nothing.
#ifndef PAYTERM_APP_SETTINGS_LOCALNET_LOCALNET_H
#define PAYTERM_APP_SETTINGS_LOCALNET_LOCALNET_H

#include <cstdint>

// The local address. A confirmed address first applies the default static
// setting (its address and gateway are the settings network / defaultip and
// network / defaultgateway), then writes the configuration with selectors
// 2, 0, 1, 4 and 4: a first write the platform refuses ends the entry with
// its code; the results of the others are logged.
int32_t task_cashsetting_ip();
// One address each, written with selector 2 (its result logged).
int32_t task_cashsetting_sub();
int32_t task_cashsetting_gateWay();
int32_t task_cashsetting_DNS1();
int32_t task_cashsetting_DNS2();
// Always 0; changes nothing.
int32_t task_cashsetting_DHCP();
// The five addresses for up to 2 s (0.0.0.0 each when the configuration
// cannot be read): 0 for Enter or Esc, else the key read (0 when none).
int32_t task_cashsetting_pollStatus();

// The address of a dotted text, the first number in the lowest byte; 0 when
// the text does not start with four numbers 0-255 joined by dots.
uint32_t IPToUInt(const char *text);

#endif
