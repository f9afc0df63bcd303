// The kiosk and the ECR never share the terminal: an ECR request made while
// a kiosk payment runs is granted only after the kiosk's reply went out, and
// a kiosk request that arrives while the ECR holds the terminal waits in the
// port until it is released. The loop runs on its own thread, the ECR on the
// test's, in real time under a time scale.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "apptest.h"
#include "globalparams.h"
#include "kioskhandlers.h"
#include "magneticcard.h"
#include "mainloop.h"
#include "minikiosk.h"
#include "sim/serial.h"

namespace {

std::atomic<bool> g_ecrHolds{false};
std::atomic<bool> g_paying{false};
std::atomic<int> g_payments{0};
std::atomic<bool> g_overlap{false};

// The online payment of the kiosk: it takes a while, and notes whether the
// ECR held the terminal at any moment of it.
int slowPayment(const char *, int, char *res, std::size_t resSize) {
    g_paying = true;
    if (g_ecrHolds)
        g_overlap = true;
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (g_ecrHolds)
            g_overlap = true;
    }
    std::snprintf(res, resSize, "%s", "013RS0010PD0011");
    ++g_payments;
    g_paying = false;
    return 0;
}

const char kFrame[] = ":PKOn009AM00415000000\r\n";

template <class Done> bool waitFor(Done done, int ms = 5000) {
    for (int waited = 0; waited < ms; ++waited) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

class KioskAndEcr : public ::testing::Test {
  protected:
    void SetUp() override {
        g_ecrHolds = false;
        g_paying = false;
        g_payments = 0;
        g_overlap = false;
        apptest::englishScreen();
        apptest::cleanDevices();
        apptest::workingFiles();
        ASSERT_EQ(0, taskMagneticCard_init());
        global_param()->runtime.Flags.clear();
        sim::reset_serial();
        ASSERT_TRUE(kiosk.openPort());
        kioskhandlers::setOnlinePayment(slowPayment);
        ASSERT_TRUE(sim::set_time_scale(0.01));
        state.gate = &gate;
        state.kiosk = &kiosk;
        loop = std::thread([this] {
            while (!stop)
                mainLoop_pass(state);
        });
    }
    void TearDown() override {
        stop = true;
        if (gate.busy())
            gate.release();
        loop.join();
        sim::set_time_scale(1);
        kioskhandlers::setOnlinePayment(nullptr);
        sim::reset_serial();
    }
    // The ECR's own payment: the terminal held for a while.
    void ecrPayment() {
        g_ecrHolds = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        g_ecrHolds = false;
    }

    miniKiosk kiosk;
    EcrGate gate;
    MainLoopState state;
    std::atomic<bool> stop{false};
    std::thread loop;
};

TEST_F(KioskAndEcr, AnEcrRequestDuringAKioskPaymentRunsAfterItsReply) {
    sim::serial_far_send(kFrame);
    ASSERT_TRUE(waitFor([] { return g_paying.load(); }));
    gate.requestPause();
    // Granted: the payment is over and its reply is on the line.
    EXPECT_FALSE(g_paying);
    EXPECT_EQ(1, g_payments);
    EXPECT_GT(sim::serial_status().sent, 0u);
    ecrPayment();
    gate.release();
    EXPECT_FALSE(g_overlap);
}

TEST_F(KioskAndEcr, AKioskRequestDuringAnEcrPaymentWaitsInThePort) {
    gate.requestPause();
    g_ecrHolds = true;
    sim::serial_far_send(kFrame);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(0, g_payments) << "served while the ECR held the terminal";
    EXPECT_EQ(0u, sim::serial_status().received) << "not even read";
    g_ecrHolds = false;
    gate.release();
    ASSERT_TRUE(waitFor([] { return g_payments.load() == 1; }));
    ASSERT_TRUE(waitFor([] { return sim::serial_status().sent > 0; }));
    EXPECT_FALSE(g_overlap);
}

} // namespace
