// The simulated TMS service, for in-process tests and the control socket.
// Packages are kept in tms_dir(); every download, staging and end of task is
// a line of its record (tms_dir()/record):
//   download tid=<id> name=<name> size=<bytes> verified=yes|no
//   download tid=<id> none                 (nothing new)
//   download tid=<id> failed=<code>        (no package announced)
//   staged name=<name>
//   task removed
#ifndef PAYTERM_SIM_TMS_H
#define PAYTERM_SIM_TMS_H

#include <string>
#include <vector>

namespace sim {

enum class TmsCall { download, update };
// The next calls of `call` return `code` without doing anything; 0 clears.
void tms_fail(TmsCall call, int code);

std::string tms_dir();
// The record's lines, oldest first.
std::vector<std::string> tms_record();
// The language last set with tmsSetDispLang (-1 when never).
int tms_display_language();

// Faults cleared, nothing pending, the record and kept packages removed.
void reset_tms();

} // namespace sim

#endif
