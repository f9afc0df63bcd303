// The date and card-word members of helper::Tools.
#include <cstdio>
#include <cstring>

#include "errors.h"
#include "pos_sys.h"
#include "tools.h"

namespace helper {

namespace {

// Decodes two decimal digits packed one per nibble: 0x59 gives 5 * 10 + 9 = 59. A nibble above 9,
// as in 0x5A, gives -1, which no valid byte can produce.
int from_bcd(unsigned char b) {
    if ((b >> 4) > 9 || (b & 0x0F) > 9) {
        return -1;
    }
    return (b >> 4) * 10 + (b & 0x0F);
}

} // namespace

int Tools::getCurrentTime(DateTime *jal_DateTime) {
    if (!jal_DateTime) {
        std::printf("\n invalid pointer for time");
        return EEr_InvalidPointer;
    }
    // Emptied before the clock is read, so every later failure return leaves the caller an empty
    // date instead of an old one.
    dt_reset(jal_DateTime);
    unsigned char raw[7] = {0};
    if (sysGetTime(raw) != 0) {
        return EEr_OperationFailed;
    }
    std::printf(" time get from pos is ");
    for (unsigned char b : raw) {
        std::printf("%d ", b);
    }
    std::printf("\n");
    int v[6];
    // Six of the seven bytes are decoded; the last is only printed.
    for (int i = 0; i < 6; ++i) {
        v[i] = from_bcd(raw[i]);
    }
    // A clock that holds no valid date is reported, never handed on as a
    // zero date.
    DateTime gre;
    dt_reset(&gre);
    DateTime jal;
    // The order matters: the conversion fills jal, so the time can be set only after it. The
    // caller's record is written once all steps have succeeded.
    if (v[0] < 0 || v[1] < 0 || v[2] < 0 || dt_set_date(v[0], v[1], v[2], &gre) < 0 ||
        dt_gregorian_to_jalali(&gre, &jal) < 0 || dt_set_time(v[3], v[4], v[5], &jal) < 0) {
        return EEr_DT_InvalidDate;
    }
    *jal_DateTime = jal;
    return 0;
}

int Tools::dateDiffToDay(const DateTime &dt1, const DateTime &dt2) {
    // Going through day numbers takes care of month and year ends; the result is negative when dt1
    // is the earlier date.
    return dt_jalali_to_daynum(&dt1) - dt_jalali_to_daynum(&dt2);
}

int Tools::toStringxxxx(const DateTime &dt, char *buffer) {
    dt_to_string(&dt, EFMT_DT_ISO_8601_J, buffer, 32);
    return 0;
}

int Tools::toStringxx(const DateTime &dt, char *buffer) {
    dt_to_string(&dt, EFMT_DT_JJMMDD, buffer, 32);
    return 0;
}

// Day 15, month 7, year offset 3 pack to 15 + 224 + 1536 = 1775. Fields are not masked, so bit 15
// stays zero only for offsets up to 63.
int Tools::make_date1(const DateTime *dt, uint16_t *ndate) {
    if (!dt || !ndate) {
        return EEr_InvalidFormat;
    }
    *ndate = static_cast<uint16_t>(dt->day | (dt->month << 5) | (dt->year << 9));
    return 0;
}

int Tools::make_time(const DateTime *dt, uint16_t *ndt) {
    if (!dt || !ndt) {
        return EEr_InvalidFormat;
    }
    // The card keeps four bits of the hour: 16 to 23 lose their top bit.
    *ndt = static_cast<uint16_t>(dt->second | (dt->minute << 6) | ((dt->hour & 0x0Fu) << 12));
    return 0;
}

int Tools::get_datetime(uint32_t ndt, DateTime *dt) {
    if (!dt) {
        return EEr_InvalidPointer;
    }
    dt_set_date(static_cast<int>((ndt >> 9) & 0x3F), static_cast<int>((ndt >> 5) & 0x0F),
                static_cast<int>(ndt & 0x1F), dt);
    // An hour of 21 packed by make_time comes back as 5.
    dt_set_time(static_cast<int>((ndt >> 28) & 0x0F), static_cast<int>((ndt >> 22) & 0x3F),
                static_cast<int>((ndt >> 16) & 0x3F), dt);
    return 0;
}

int Tools::get_date(uint16_t date, DateTime *dt) {
    if (!dt) {
        return EEr_InvalidPointer;
    }
    dt_set_date((date >> 9) & 0x7F, (date >> 5) & 0x0F, date & 0x1F, dt);
    return 0;
}

// The hour has five bits here, which moves the date fields up, so get_datetime cannot read this
// word.
int Tools::make_datetime(const DateTime *dt, uint32_t *ndt) {
    if (!dt || !ndt) {
        return EEr_InvalidFormat;
    }
    *ndt = static_cast<uint32_t>(dt->second) | (static_cast<uint32_t>(dt->minute) << 6) |
           (static_cast<uint32_t>(dt->hour) << 12) | (static_cast<uint32_t>(dt->day) << 17) |
           (static_cast<uint32_t>(dt->month) << 22) | (static_cast<uint32_t>(dt->year) << 26);
    return 0;
}

int Tools::make_date(const DateTime *dt, uint16_t *ndate) {
    if (!dt || !ndate) {
        return EEr_InvalidFormat;
    }
    // Only the year modulo 128 survives the cut: offset 24, month 3, day 5 gives 104 * 512 + 96 +
    // 5 = 53349.
    unsigned v = (dt->year + 2000u) * 512u + dt->month * 32u + dt->day;
    *ndate = static_cast<uint16_t>(v & 0xFFFFu);
    return 0;
}

} // namespace helper
