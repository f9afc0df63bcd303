/* The Linux USB HID transport of the key device: its hiddev nodes, output
 * reports out and input reports in, one byte a usage. */
#ifndef TALLOW_USBHID_H
#define TALLOW_USBHID_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The nodes scanned: "/dev/usb/hiddev0" to "/dev/usb/hiddev254". */
#define USB_HID_NODE_FORMAT "/dev/usb/hiddev%d"
#define USB_HID_NODE_COUNT 255

/* Opens the first node whose device carries `vendor` and `product`
 * read-write and returns its descriptor; its path goes into `pathOut` (at
 * most pathSize - 1 characters and a terminator) when one is given. Every
 * other node opened on the way is closed again. -1 when none matches (or the
 * failing open's result for the last node). */
int usb_hid_open(uint16_t vendor, uint16_t product, char *pathOut, int pathSize);

/* Closes a descriptor that is not negative (close's result); a negative one
 * is returned as it is. */
int usb_hid_close(int fd);

/* One output report `reportId` carrying `count` bytes, one usage each:
 * `count`, or the negative result of the call that failed. */
int usb_hid_send_output_report(int fd, int reportId, const uint8_t *bytes, int count);

/* Waits at most 1 ms for an input report and reads up to `count` bytes of it:
 * the bytes read, 0 when none was waiting, or the negative result of the call
 * that failed. The report id is the first input report's; `reportId` is not
 * used. */
int usb_hid_read_input_report(int fd, int reportId, uint8_t *buffer, int count);

/* Prints the device's product name ("Product Name:%s\r\n"). */
void hid_disp_informatino(int fd);

#ifdef __cplusplus
}
#endif

#endif
