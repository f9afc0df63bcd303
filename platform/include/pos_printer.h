/* Thermal printer: one dot row after another, 1 bit a dot.
 *
 * The printer takes a DirectFB surface and prints its first `rows` dot rows
 * (dark dots ink, light dots paper), each as wide as the printer's width.
 * After every block printed it is busy for a few status reads while the
 * paper moves; a hand-off made while it is hot or out of paper does not
 * print. A printer at fault reports its fault bits, not busy.
 *
 * Status word bits (printer_status.status):
 *   0x00000001  busy: the last block is still printing
 *   0x00000002  print head too hot
 *   0x00000004  no paper
 *   0x40000000  paper feed forced by the feed key
 * 0 is ready.
 *
 * Results: 0 (or a descriptor) on success, -1 on failure.
 */
#ifndef PAYTERM_POS_PRINTER_H
#define PAYTERM_POS_PRINTER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PRINTER_STATUS_BUSY 0x00000001u
#define PRINTER_STATUS_HIGH_TEMP 0x00000002u
#define PRINTER_STATUS_NO_PAPER 0x00000004u
#define PRINTER_STATUS_FORCE_FEED 0x40000000u

typedef struct printer_param {
    int ro_width;          /* dots a line */
    int ro_bits_per_pixel; /* 1 */
    int rw_gray;           /* darkness */
    int rw_hi_temp;        /* head temperature limits, degrees */
    int rw_lo_temp;
} printer_param_t;

typedef struct printer_status {
    uint32_t status; /* the status word above */
    int voltage;     /* millivolts */
    int temperature; /* head temperature, degrees */
} printer_status_t;

struct _IDirectFBSurface;

/* Opens the printer device ("/dev/printer0"); `flags` as for open(2). A
 * descriptor, or -1 when the device cannot be opened. */
int printer_open(const char *filename, int flags);
int printer_close(int fd);
/* -1 for a descriptor that is not open or a null record. */
int printer_get_param(int fd, printer_param_t *param);
int printer_get_status(int fd, printer_status_t *status);
/* Prints dot rows 0 to rows-1 of the surface. -1 for a descriptor that is
 * not open, a null surface, or `rows` outside 0 to the surface's height.
 * A block handed while the printer is hot or out of paper is accepted (0)
 * and lost; the status word tells. */
int print_surface(int fd, struct _IDirectFBSurface *surface, int rows);

/* ---- the draw record ----
 *
 * The terminal's print engine tells what it draws, so that a printout can be
 * read back as text as well as looked at. The terminal maker's SDK has no
 * such call: it is declared weak and the engine skips it when it is absent.
 * Each entry belongs to the block of the next hand-off (a logo: to the block
 * just handed); a CLEAR drops the entries not handed yet; END closes the
 * printout. */
enum printer_note_op {
    PRINTER_NOTE_TEXT = 1,  /* one line of text */
    PRINTER_NOTE_RULE = 2,  /* a horizontal bar */
    PRINTER_NOTE_VLINE = 3, /* a vertical bar */
    PRINTER_NOTE_LOGO = 4,  /* an image handed as a block of its own */
    PRINTER_NOTE_CLEAR = 5, /* the page was cleared (flag INVERSE: black) */
    PRINTER_NOTE_END = 6,   /* the printout is complete */
};

enum printer_note_align {
    PRINTER_NOTE_LEFT = 0,
    PRINTER_NOTE_CENTER = 1,
    PRINTER_NOTE_RIGHT = 2,
};

#define PRINTER_NOTE_CUT 0x1u     /* the text (a logo: its picture) was cut to fit a limit */
#define PRINTER_NOTE_BELOW 0x2u   /* the drawing reaches past the page's last row */
#define PRINTER_NOTE_WIDE 0x4u    /* the drawing reaches past the paper's edges */
#define PRINTER_NOTE_INVERSE 0x8u /* white on black */

typedef struct printer_note_entry {
    int op;              /* printer_note_op */
    int x, y;            /* top left dot on the page */
    int width, height;   /* dots */
    const char *font;    /* TrueType file, or null */
    int size;            /* font height */
    int align;           /* printer_note_align */
    const char *logical; /* UTF-8 text as the program holds it (a logo: its file) */
    const char *visual;  /* UTF-8 text as drawn */
    unsigned int flags;  /* PRINTER_NOTE_* flags */
} printer_note_entry;

void printer_note(int fd, const printer_note_entry *entry) __attribute__((weak));

#ifdef __cplusplus
}
#endif

#endif
