#include "swconnection.h"

#include <cstdio>

#include "connectionconfig.h"
#include "errors.h"
#include "hdlc.h"
#include "netfunctions.h"

namespace {
purse::offsw::testing::Transport g_transport = nullptr;
}

int32_t SwConnection::sendViaTCP(uint8_t *dataBuffer, uint32_t sendlength) {
    std::printf("\r\nsendViaTCP");
    std::fflush(stdout);
    if (dataBuffer == nullptr || sendlength + 2 > kFrameCapacity)
        return EEr_NET_Send; // nothing left the terminal
    if (g_transport != nullptr)
        return g_transport(dataBuffer, sendlength, kFrameCapacity);
    // The e-purse frames live in 2000-byte buffers: the link is told so, and
    // refuses a longer reply instead of writing past them.
    return net_serverTransaction_buffer(dataBuffer, static_cast<int>(sendlength), kFrameCapacity,
                                        1);
}

namespace purse {
namespace offsw {

int32_t exchangeFrame(uint8_t *frame, uint32_t packedLength, uint32_t type) {
    ConnectionConfig connection(static_cast<int>(type));
    const uint32_t sent = packedLength + 5; // routing header and message
    switch (connection.connectiontype) {
    case 1: {
        // The call goes to this row's numbers, not to the card host's the
        // modem keeps loaded; those are put back for the card flows after.
        modem_hdlc_setDialRecord(static_cast<int>(type));
        const int r = modem_hdlc_transaction(frame + 2, static_cast<int>(sent));
        if (r >= 1)
            modem_hdlc_hangup();
        modem_hdlc_setDialRecord(2);
        return r < 1 ? -1 : r + 2;
    }
    case 2:
    case 3: {
        if (connection.connectiontype == 3 && connect_ppp() != 0)
            std::printf("\r\nPPP could not be brought up; trying all the same\r\n");
        const int32_t r = SwConnection().sendViaTCP(frame, sent);
        net_serverDisconnect(type);
        return r < 1 ? -1 : r + 2;
    }
    default:
        // No link is defined for another connection type: nothing is sent.
        return -1;
    }
}

namespace testing {
void setTransport(Transport transport) {
    g_transport = transport;
}
} // namespace testing

} // namespace offsw
} // namespace purse
