// Named crash points: the crash tests end the process at one chosen step of
// a transaction, exactly as a power cut or kill -9 would, to show that what
// is on the disk afterwards still adds up.
//
// PAYTERM_CRASH_AT, read once when the program starts, names the point; when
// it is unset (as in every deployment) each point is one string compare
// against an empty name and does nothing. At the named point the process
// writes "crash point <name>" to its standard error (unbuffered, so a test
// sees the point was reached) and kills itself with SIGKILL: no destructor,
// no atexit handler and no stdio flush runs.
#ifndef HELPER_CRASHPOINT_H
#define HELPER_CRASHPOINT_H

namespace helper {
namespace crash {

// True when PAYTERM_CRASH_AT names `point`.
bool armed(const char *point);
// Ends the process when `point` is the named one.
void at(const char *point);

} // namespace crash
} // namespace helper

// A point that does `action` first (only when it is the named point), for a
// crash in the middle of a step, such as after the first byte of a request.
#define PAYTERM_CRASH_AFTER(point, action)                                                                            \
    do {                                                                                                               \
        if (helper::crash::armed(point)) {                                                                             \
            action;                                                                                                    \
            helper::crash::at(point);                                                                                  \
        }                                                                                                              \
    } while (0)

#endif
