/* The packed date-time word and the Gregorian and Jalali calendars.
 *
 * Every date and time of the terminal travels as one 32-bit DateTime. The
 * word does not record its calendar: each function is Gregorian or Jalali by
 * its name. The all-zero word is the empty value and is not a valid date.
 *
 * Day numbers: Gregorian days count from 1 January 1600 (1 January 2000 is
 * 146097); Jalali days count from 1 Farvardin 979 (1 Farvardin 1380 is
 * 146463). A Gregorian day number is the Jalali one of the same day plus 79.
 *
 * Results: 0 (or a value) on success; EEr_DT_InvalidDate (-500) for an
 * invalid input, -2 for a null pointer, -10 for a text buffer or input text
 * that is too short, -20 for a format outside TDateTime_Formats or an
 * out-of-range count. */
#ifndef KXLIB_DATETIME_H
#define KXLIB_DATETIME_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _DateTime_ {
    unsigned int year : 6;   /* Gregorian year - 2000, or Jalali year - 1380 */
    unsigned int month : 4;  /* 1 to 12 */
    unsigned int day : 5;    /* 1 to 31 */
    unsigned int hour : 5;   /* 0 to 23; 24 marks the end of a day */
    unsigned int minute : 6; /* 0 to 59 */
    unsigned int second : 6; /* 0 to 59 */
} DateTime;

/* One 32-bit word on every target: records and card words store it whole. */
#ifdef __cplusplus
static_assert(sizeof(DateTime) == 4, "DateTime is one 32-bit word");
#else
_Static_assert(sizeof(DateTime) == 4, "DateTime is one 32-bit word");
#endif

typedef enum _TDateTime_Formats_ {
    EFMT_DT_YYYYMMDD_HHmmSS = 0, /* 20240320-081500 */
    EFMT_DT_YYMMDD_HHmmSS = 1,   /* 240320-081500 */
    EFMT_DT_YYYYMMDD = 2,        /* 20240320 */
    EFMT_DT_YYMMDD = 3,          /* 240320 */
    EFMT_DT_JJJJMMDD_HHmmSS = 4, /* 14030101-081500 */
    EFMT_DT_JJMMDD_HHmmSS = 5,   /* 1030101-081500: the year less 1300 */
    EFMT_DT_JJJJMMDD = 6,        /* 14030101 */
    EFMT_DT_JJMMDD = 7,          /* 1030101 */
    EFMT_DT_ISO_8601 = 8,        /* 2024-03-20T08:15:00 */
    EFMT_DT_ISO_8601_J = 9,      /* 1403-01-01T08:15:00, the database form */
    EFMT_DT_HHmmSS = 10,         /* 081500 */
    EFMT_DT_HHmm = 11            /* 0815 */
} TDateTime_Formats;

extern const unsigned char g_days_in_month[12];
extern const unsigned char j_days_in_month[12];
#define KDayInSec 86400
#define KIRSTSeconds 12600 /* Iran Standard Time: UTC + 3 h 30 min */

void dt_reset(DateTime *dt);
/* 1 valid, 0 not valid, -2 null. Valid: offset <= 63, month 1-12, day 1-31,
 * hour <= 24, minute and second <= 59. */
int dt_is_valid(const DateTime *dt);
/* year >= 2000 loses 2000, else >= 1380 loses 1380, else is the offset. */
int dt_set_date(int year, int month, int day, DateTime *dt);
int dt_set_time(int hour, int minute, int second, DateTime *dt);
int dt_set(int year, int month, int day, int hour, int minute, int sec, DateTime *dt);
int dt_cpy(DateTime *des, const DateTime *src);
int dt_cpy_date(DateTime *des, const DateTime *src);
int dt_cpy_time(DateTime *des, const DateTime *src);
/* 1 when dt1 is later, -1 when earlier, 0 when equal; no validity check. */
int dt_cmp(const DateTime *dt1, const DateTime *dt2);

int dt_gregorian_year(const DateTime *dt);
int dt_jalali_year(const DateTime *dt);
int dt_gregorian_to_daynum(const DateTime *dt);
int dt_jalali_to_daynum(const DateTime *dt);
/* Write year, month and day of the day number; the time fields stay. A day
 * whose year the word cannot hold (before 2000/1380, after 2063/1443) is -500
 * and nothing is written. */
int dt_gregorian_from_daynum(unsigned int day_num, DateTime *dt);
int dt_jalali_from_daynum(unsigned int day_num, DateTime *dt);

/* A negative sum that is a whole number of days ends on 24:00:00 of the day
 * before. Adding 0 changes nothing and returns 0. */
int dt_gregorian_add_seconds(int seconds, DateTime *dt);
int dt_jalali_add_seconds(int seconds, DateTime *dt);
/* dt1 - dt2 in seconds. */
int dt_gregorian_diff(const DateTime *dt1, const DateTime *dt2);
int dt_jalali_diff(const DateTime *dt1, const DateTime *dt2);
/* Splits a duration into the fields (see the implementation for the rule). */
int dt_from_seconds(unsigned int seconds, DateTime *dt);

int dt_to_string(const DateTime *dt, TDateTime_Formats fmt, char *string, unsigned int max_length);
int dt_from_string(const char *string, TDateTime_Formats fmt, DateTime *dt);

int dt_jalali_to_gregorian(const DateTime *jal, DateTime *gre);
int dt_gregorian_to_jalali(const DateTime *gre, DateTime *jal);
/* Gregorian UTC to Jalali Iran time and back. Summer time (one hour more) is
 * decided by the Jalali month alone: months 1 to 6. */
int dt_gmt_to_irst(const DateTime *gmt, DateTime *irst);
int dt_irst_to_gmt(const DateTime *irst, DateTime *gmt);

#ifdef __cplusplus
}
#endif

#endif
