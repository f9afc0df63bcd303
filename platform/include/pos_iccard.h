/* Contact smart-card slots: the user-card slot and the two SAM slots.
 *
 * Each slot is a device node: ICC_DEVICE_USER ("/dev/usercard"),
 * ICC_DEVICE_SAM1 ("/dev/samcard1") and ICC_DEVICE_SAM2 ("/dev/samcard2").
 * A slot is opened once (a second open of the same node fails until it is
 * closed), then powered up when a card is in it; commands go to the powered
 * card one at a time. Pulling the card powers it down.
 *
 * Command frames are passed through unchanged; the reply comes back as the
 * card sent it: data, then the two status bytes SW1 SW2.
 * Results: 0 on success, a negative ICC_ERR_* code on failure, unless noted.
 */
#ifndef PAYTERM_POS_ICCARD_H
#define PAYTERM_POS_ICCARD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ICC_DEVICE_USER "/dev/usercard"
#define ICC_DEVICE_SAM1 "/dev/samcard1"
#define ICC_DEVICE_SAM2 "/dev/samcard2"

#define ICC_OK 0
#define ICC_ERR_PARAM -1    /* null pointer, bad length or argument, unknown device node */
#define ICC_ERR_HANDLE -2   /* not the handle of an open slot */
#define ICC_ERR_BUSY -3     /* the slot is already open */
#define ICC_ERR_NOCARD -4   /* no card in the slot */
#define ICC_ERR_POWER -5    /* the card is not powered up */
#define ICC_ERR_OVERFLOW -6 /* the answer does not fit the caller's buffer */
#define ICC_ERR_MUTE -7     /* the card gave no answer (pulled during the command) */

/* Opens the slot of `device`: a handle (>= 0), or a negative code. */
int iccard_open_cardslot(const char *device);

/* Powers the card down and closes the slot. */
int iccard_close_cardslot(int handle);

/* 0 when a card is in the slot, ICC_ERR_NOCARD when none is. */
int iccard_check_card_in_slot(int handle);

/* Powers the card up and reads its answer to reset.
 * `voltage`: 1 (1.8 V), 2 (3 V) or 3 (5 V); `mode`: 0 or 1 (the maker's
 * protocol option; both behave alike here). `*atr_length` holds the capacity
 * of `atr` on input and the answer's length on output; an answer that does
 * not fit is ICC_ERR_OVERFLOW (nothing is copied, the card stays down). */
int iccard_power_up(int handle, int voltage, int mode, uint32_t *atr_length, uint8_t *atr);

/* Powers the card down (0 also when it already was). */
int iccard_power_down(int handle);

/* Sends one command frame of `command_length` bytes (1 to 300) to the
 * powered card and returns its answer in `reply`. `*reply_length` holds the
 * capacity of `reply` on input and the answer's length on output. An answer
 * that does not fit is ICC_ERR_OVERFLOW and `*reply_length` becomes 0. A card
 * pulled before it answered is ICC_ERR_MUTE. */
int iccard_exchange_apdu(int handle, uint32_t command_length, const uint8_t *command, uint32_t *reply_length,
                         uint8_t *reply);

#ifdef __cplusplus
}
#endif

#endif
