/*
 * Finds a USB HID device by its vendor and product ids among the hiddev nodes and exchanges raw
 * bytes with it through the first field of a report. The open call comes first; its descriptor is
 * the only state the other calls share, and the caller closes it at the end. Sending stages the
 * values one by one and then issues the report, while reading waits, fetches a report and copies
 * its values out.
 */
#include "usbhid.h"

#include <fcntl.h>
#include <linux/hiddev.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <unistd.h>

/* The vendor-defined usage that carries the key device's bytes. */
#define USB_HID_DATA_USAGE 0xFF000001u

int usb_hid_open(uint16_t vendor, uint16_t product, char *pathOut, int pathSize)
{
    int result = -1;
    for (int n = 0; n < USB_HID_NODE_COUNT; ++n) {
        char path[32];
        snprintf(path, sizeof path, USB_HID_NODE_FORMAT, n);
        const int fd = open(path, O_RDWR);
        result = fd;
        if (fd < 0)
            continue;
        struct hiddev_devinfo info;
        memset(&info, 0, sizeof info);
        /* The kernel's id fields are signed 16-bit, so 0xC251 arrives as -15791; the casts bring
           it back before comparing. */
        if (ioctl(fd, HIDIOCGDEVINFO, &info) == 0 && (uint16_t)info.vendor == vendor &&
            (uint16_t)info.product == product) {
            if (pathOut != NULL && pathSize > 0)
                snprintf(pathOut, (size_t)pathSize, "%s", path);
            return fd;
        }
        close(fd);
        /* The number just closed must not be returned if the scan ends here. */
        result = -1;
    }
    return result;
}

int usb_hid_close(int fd)
{
    if (fd < 0)
        return fd;
    return close(fd);
}

int usb_hid_send_output_report(int fd, int reportId, const uint8_t *bytes, int count)
{
    if (bytes == NULL || count < 0)
        return -1;
    int rc = ioctl(fd, HIDIOCINITREPORT, 0);
    if (rc != 0)
        return rc;
    struct hiddev_usage_ref uref;
    for (int i = 0; i < count; ++i) {
        memset(&uref, 0, sizeof uref);
        uref.report_type = HID_REPORT_TYPE_OUTPUT;
        uref.report_id = (unsigned)reportId;
        uref.field_index = 0;
        uref.usage_index = (unsigned)i;
        /* Sign-extends into the 32-bit value: 0xF0 is staged as -16. */
        uref.value = (int8_t)bytes[i];
        rc = ioctl(fd, HIDIOCSUSAGE, &uref);
        /* Breaks instead of returning, so the wipe below also runs after a failure. */
        if (rc < 0)
            break;
    }
    /* The usage values are frame bytes, keys among them. */
    explicit_bzero(&uref, sizeof uref);
    if (rc < 0)
        return rc;
    struct hiddev_report_info rinfo;
    memset(&rinfo, 0, sizeof rinfo);
    rinfo.report_type = HID_REPORT_TYPE_OUTPUT;
    rinfo.report_id = (unsigned)reportId;
    rinfo.num_fields = 1;
    rc = ioctl(fd, HIDIOCGREPORTINFO, &rinfo);
    if (rc < 0)
        return rc;
    /* Until this call the values sit only in the kernel's copy of the report. */
    rc = ioctl(fd, HIDIOCSREPORT, &rinfo);
    if (rc < 0)
        return rc;
    return count;
}

int usb_hid_read_input_report(int fd, int reportId, uint8_t *buffer, int count)
{
    (void)reportId;
    /* FD_SET on a descriptor of FD_SETSIZE or more would write outside the set. */
    if (buffer == NULL || count < 0 || fd < 0 || fd >= FD_SETSIZE)
        return -1;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    struct timeval wait = {0, 1000};
    const int ready = select(fd + 1, &readable, NULL, NULL, &wait);
    if (ready <= 0)
        return ready;

    struct hiddev_report_info rinfo;
    memset(&rinfo, 0, sizeof rinfo);
    rinfo.report_type = HID_REPORT_TYPE_INPUT;
    rinfo.report_id = HID_REPORT_ID_FIRST;
    int rc = ioctl(fd, HIDIOCGREPORT, &rinfo);
    if (rc < 0)
        return rc;

    struct hiddev_usage_ref uref;
    memset(&uref, 0, sizeof uref);
    uref.report_type = HID_REPORT_TYPE_INPUT;
    uref.report_id = HID_REPORT_ID_FIRST;
    uref.field_index = 0;
    uref.usage_index = 0;
    uref.usage_code = USB_HID_DATA_USAGE;
    rc = ioctl(fd, HIDIOCGUCODE, &uref);
    if (rc < 0)
        return rc;
    int n = 0;
    for (; n < count; ++n) {
        uref.usage_index = (unsigned)n;
        /* An index past the field's end fails: 64 bytes asked of 8 usages gives 8. */
        if (ioctl(fd, HIDIOCGUSAGE, &uref) < 0)
            break;
        buffer[n] = (uint8_t)(uref.value & 0xFF);
    }
    explicit_bzero(&uref, sizeof uref);
    return n;
}

void hid_disp_informatino(int fd)
{
    char name[256];
    memset(name, 0, sizeof name);
    /* Requests 255 bytes, keeping the last one for the terminator. */
    if (ioctl(fd, HIDIOCGNAME(sizeof name - 1), name) < 0)
        name[0] = '\0';
    name[sizeof name - 1] = '\0';
    printf("Product Name:%s\r\n", name);
    fflush(stdout);
}
