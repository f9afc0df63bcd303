/* Magnetic-stripe reader.
 *
 * A swipe gives one record of the three tracks. The reader's descriptor is a
 * real file descriptor that select() and poll() report readable while a
 * swiped card waits to be read; the program closes it with close().
 *
 * Results: 0 or a byte count on success, a negative value on failure.
 */
#ifndef PAYTERM_POS_MAG_H
#define PAYTERM_POS_MAG_H

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of a track's text in its record. A track that fills them is not
 * terminated. */
#define MAG_TRACK_DATA_SIZE 244

typedef struct {
    int trackno; /* 1, 2 or 3 */
    int status;  /* 0: the track was read; -1: nothing on it */
    int size;    /* characters in `data` */
    char data[MAG_TRACK_DATA_SIZE];
} magcard_info;

/* The three tracks of one swipe, track 1 first: 768 bytes. */
typedef struct {
    magcard_info track[3];
} user_magcard_info;

/* Opens the reader device `path` ("/dev/magcard0"); `bufsize` is the
 * driver's buffer and has no effect here. A new descriptor on every call,
 * or -1. */
int magstripe_open(const char *path, int bufsize);

/* Takes the oldest swiped card into `info`, waiting at most `timeout_ms`
 * for one. The bytes read: 768 for a whole record, fewer for a card the
 * reader read short (the rest of the record is then left as it was); 0 when
 * no card came in time; -1 for a descriptor that is not the reader's or a
 * null record. */
int magstripe_read_timeout(int fd, user_magcard_info *info, int timeout_ms);

/* Drops every card waiting in the reader. 0. */
int magReset(void);

#ifdef __cplusplus
}
#endif

#endif
