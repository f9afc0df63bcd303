// payterm: the terminal's application. It starts the platform, brings the
// terminal up and runs the main loop for ever; there is no orderly exit.
#include "ecrgate.h"
#include "ecrpayment.h"
#include "ecrserver.h"
#include "kioskhandlers.h"
#include "mainloop.h"
#include "minikiosk.h"
#include "pos_sys.h"
#include "programstart.h"

int main(int argc, char **argv) {
    application_init(&argc, &argv);
    // The kiosk link lives for the whole run.
    miniKiosk kiosk;
    // The kiosk's "On" runs the card flow's purchase.
    kioskhandlers::setOnlinePayment(taskPayValue_miniKiosk);
    payterm_start(&kiosk);
    // The ECR server thread shares this gate with the loop; the busy flag
    // starts clear.
    EcrGate gate;
    static EcrServerArgs server{&gate, ecr_configuredPort()};
    ecr_startServer(&server);
    MainLoopState state;
    state.gate = &gate;
    state.kiosk = &kiosk;
    state.time_reversal = 0;
    mainLoop_run(state);
}
