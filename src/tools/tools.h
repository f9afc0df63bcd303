// helper::Tools: keypad entry loops, number formatting, and the date and
// card-word helpers of the application layer. The class has no state;
// instances are made on the stack around each use.
#ifndef PAYTERM_TOOLS_TOOLS_H
#define PAYTERM_TOOLS_TOOLS_H

#include <cstdint>

#include "datetime.h"

namespace helper {

class Tools {
public:
    Tools() {}
    ~Tools() {}

    // ---- Date and time (tools_datetime.cpp) ----

    // The current Jalali date-time (year offset from 1380) from the terminal
    // clock. 0; -2 for a null pointer; -500 when the clock holds no valid
    // date (the result is then left empty).
    int getCurrentTime(DateTime *jal_DateTime);
    // Jalali day number of dt1 minus that of dt2 (both valid Jalali dates).
    int dateDiffToDay(const DateTime &dt1, const DateTime &dt2);
    // The Jalali ISO 8601 text of the database columns (buffer of 32 bytes).
    static int toStringxxxx(const DateTime &dt, char *buffer);
    // The JJMMDD text (the year less 1300) into a buffer of 32 bytes.
    static int toStringxx(const DateTime &dt, char *buffer);

    // Card words of the e-purse card layout:
    //   16-bit date: day 0-4, month 5-8, year offset 9-14, bit 15 zero;
    //   16-bit time: second 0-5, minute 6-11, the low four bits of the hour 12-15;
    //   32-bit date-time: the date in bits 0-15, the time in bits 16-31.
    // The make_ members pack any DateTime; -20 for a null pointer.
    int make_date1(const DateTime *dt, uint16_t *ndate);
    int make_time(const DateTime *dt, uint16_t *ndt);
    // Unpacks a 32-bit card date-time; 0; -2 for a null pointer.
    int get_datetime(uint32_t ndt, DateTime *dt);
    // Unpacks a 16-bit date word (year from bits 9-15); 0; -2 for a null pointer.
    int get_date(uint16_t date, DateTime *dt);
    // 32-bit word: second 0-5, minute 6-11, hour 12-16, day 17-21, month
    // 22-25, year offset 26-31.
    int make_datetime(const DateTime *dt, uint32_t *ndt);
    // Gregorian year (offset + 2000) x 512 + month x 32 + day, kept to 16 bits.
    int make_date(const DateTime *dt, uint16_t *ndate);

    // ---- Keypad entry and formatting (tools_entry.cpp) ----
    // Results: 0, -50 on Esc (EEr_OperationCanceled), -125 after 20 s without
    // a key (EEr_OperationTimedOut), -40 on failure (EEr_OperationFailed).

    // Digit-string entry under the prompt of an entry option, continuing
    // after the text the buffer already holds (at most bufferLength digits;
    // the buffer holds bufferLength + 1 bytes).
    int32_t helper_getString(uint8_t strOption, uint8_t *fare_str, uint32_t bufferLength,
                             bool clearScreen);
    // Draws the prompt of an option and the value typed so far.
    void task_display_MessageWithNumber(uint8_t MessageOption, const uint8_t *fare_str);
    // Persian text entry on the numeric keypad; edits fare_str (UTF-8) in
    // place within its bufferSize bytes, terminator included: a letter that
    // does not fit is refused with a beep.
    int32_t helper_getStringPersian(char *fare_str, const char *title, uint32_t bufferSize);
    // Number entry starting from initialValue, no time-out; 0 or -50.
    int32_t getUint32(uint8_t strOption, uint32_t &initialValue);
    // Digit entry without time-out; 0 or -50.
    int32_t getData(uint8_t strOption, uint8_t *fare_str, uint32_t bufferLength);
    // Draws the value of getUint32 and getData.
    void displayData(uint8_t MessageOption, const uint8_t *fare_str);
    // Digits with thousands separators (result cleared over 16 bytes first).
    void helper_print_number(char *result, const char *str);
    // Check of an Iranian national identification number.
    bool checkmellicode(const char *MelliCode);
    // Asks a new password twice; 0 when both entries match, else -40.
    int32_t task_askChangePassword(char *passwd1, char *passwd2);

    // ---- Declarations added by the keypad-entry owner go below this line ----
};

} // namespace helper

#endif
