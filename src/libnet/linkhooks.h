// The host links' fault-injection point for crash tests.
#ifndef LIBNET_LINKHOOKS_H
#define LIBNET_LINKHOOKS_H

namespace libnet {

namespace testing {

// Called on the worker just before the first byte of a request is handed to
// the link (TCP, TLS or modem). A crash test ends the process there.
typedef void (*FirstWriteHook)();
void setFirstWriteHook(FirstWriteHook hook);

} // namespace testing
} // namespace libnet

#endif
