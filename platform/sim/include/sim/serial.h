// Control of the simulated serial port 0 (the kiosk line), for in-process
// tests and the control socket.
//
// portOpen(0, "115200,8,n,1") makes a pseudo-terminal: its slave side, in raw
// mode, is the kiosk's end of the line, and its path is written to the file
// "serial0" of the state folder for a kiosk emulator to open. The simulator
// holds the slave open itself, so a kiosk may come and go without the line
// hanging up. Bytes the terminal writes while no kiosk has the line open
// wait in the line's queue (what does not fit is lost); a kiosk that opens
// the line drops them first, as a kiosk that starts up does.
//
// Tests in the process have a far end of their own besides: chunks of bytes
// that arrive at a given terminal time (so a test on the virtual clock sees
// its byte time-outs), and a record of every byte the terminal wrote.
//
// The setting serial0_open=fail makes portOpen fail.
#ifndef PAYTERM_SIM_SERIAL_H
#define PAYTERM_SIM_SERIAL_H

#include <cstdint>
#include <string>

namespace sim {

struct SerialStatus {
    bool open = false;
    std::string path;         // the pseudo-terminal's slave; empty while closed
    uint64_t received = 0;    // bytes handed to the terminal by portRecv
    uint64_t sent = 0;        // bytes the terminal's portSends wrote to the line
    uint64_t dropped = 0;     // bytes written that the line could not take
    uint64_t failedSends = 0; // portSends calls that failed
    unsigned failArmed = 0;   // portSends calls still to fail
};
SerialStatus serial_status();

// The far end sends `bytes`: they arrive `after_ms` terminal milliseconds
// from now (0: at once), after the chunks sent before them.
void serial_far_send(const std::string &bytes, uint32_t after_ms = 0);
// Every byte the terminal wrote since the last call (the latest 64 KiB).
std::string serial_far_take();

// The next `count` calls of portSends fail and write nothing.
void serial_fail_send(unsigned count);

// Closes the port, drops the far end's chunks and record, and clears the
// counts and the armed failures.
void reset_serial();

} // namespace sim

#endif
