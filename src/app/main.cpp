// payterm: the terminal's application. It starts the platform, brings the
// terminal up and runs the main loop for ever; there is no orderly exit.
#include "ecrgate.h"
#include "ecrserver.h"
#include "mainloop.h"
#include "pos_sys.h"
#include "programstart.h"

int main(int argc, char **argv) {
    application_init(&argc, &argv);
    payterm_start();
    // The ECR server thread shares this gate with the loop; the busy flag
    // starts clear.
    EcrGate gate;
    static EcrServerArgs server{&gate, ecr_configuredPort()};
    ecr_startServer(&server);
    MainLoopState state;
    state.gate = &gate;
    state.time_reversal = 0;
    mainLoop_run(state);
}
