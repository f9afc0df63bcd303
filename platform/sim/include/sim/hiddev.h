// The wire between the hiddev stand-in (platform/sim/hiddev, which plays the
// kernel's USB HID driver inside the loading program) and the devices behind
// its nodes, served by the simulator on the socket "keydevice.sock" of the
// state folder (SOCK_SEQPACKET, one message a datagram):
//
//   client -> device  'H' N           hello: open node /dev/usb/hiddevN
//   device -> client  'D' VV PP name  the node's vendor and product
//                                     (little-endian) and product name
//   device -> client  'N'             nothing at that node; the connection ends
//   client -> device  'O' + 64 bytes  one output report
//   device -> client  'I' + 64 bytes  one input report
//
// A connection is one open node: closing it closes the node.
#ifndef PAYTERM_SIM_HIDDEV_H
#define PAYTERM_SIM_HIDDEV_H

#include <cstddef>
#include <string>

#include "sim/core.h"

namespace sim::hiddev {

constexpr char kHello = 'H';
constexpr char kInfo = 'D';
constexpr char kNone = 'N';
constexpr char kOutput = 'O';
constexpr char kInput = 'I';
constexpr std::size_t kReportSize = 64;
// Nodes /dev/usb/hiddev0 to /dev/usb/hiddev254.
constexpr int kNodeCount = 255;

inline std::string socket_path() { return state_path("keydevice.sock"); }

} // namespace sim::hiddev

#endif
