// The print engine linked as on the terminal, whose SDK has no draw-record
// call: the weak printer_note stays unresolved, the engine skips it, and
// printing works and reports success. The SDK's printer, screen, clock and
// settings calls are stand-ins defined here; nothing of the simulator is
// linked.
#include <gtest/gtest.h>

#include <directfb.h>

#include <cstdarg>
#include <cstdint>

#include "newprinter.h"
#include "pos_printer.h"

namespace {

constexpr int kFd = 7;
int g_blocks = 0;
int g_rows = 0;
uint32_t g_clock = 0;

} // namespace

extern "C" {

int printer_open(const char *, int) {
    return kFd;
}
int printer_close(int) {
    return 0;
}
int printer_get_param(int fd, printer_param_t *p) {
    if (fd != kFd || p == nullptr)
        return -1;
    *p = printer_param_t{384, 1, 3, 70, 0};
    return 0;
}
int printer_get_status(int fd, printer_status_t *s) {
    if (fd != kFd || s == nullptr)
        return -1;
    *s = printer_status_t{0, 8400, 35};
    return 0;
}
int print_surface(int fd, struct _IDirectFBSurface *surface, int rows) {
    if (fd != kFd || surface == nullptr || rows < 0)
        return -1;
    ++g_blocks;
    g_rows += rows;
    return 0;
}
int lcdDisplay(int, int, uint32_t, const char *, ...) {
    return 0;
}
int lcdFlip(void) {
    return 0;
}
uint32_t sysGetTimerCount(void) {
    return g_clock;
}
void sysDelayMs(uint32_t ms) {
    g_clock += ms;
}
int ini_get_string(const char *, const char *, char *, unsigned char) {
    return -1;
}

} // extern "C"

namespace {

using Dfb::NewPrinter;

TEST(EngineWithoutDrawRecord, PrintsAndFailsNothing) {
    ASSERT_TRUE(printer_note == nullptr) << "no draw-record call is linked";
    static char name[] = "payterm";
    static char *args[] = {name, nullptr};
    int argc = 1;
    char **argv = args;
    ASSERT_EQ(DFB_OK, DirectFBInit(&argc, &argv));
    // Headless, as the simulator starts it.
    DirectFBSetOption("system", "dummy");
    for (const char *option : {"no-vt", "no-vt-switch", "no-sighandler", "no-core-sighandler",
                               "no-cursor", "no-deinit-check", "no-banner", "quiet"})
        DirectFBSetOption(option, nullptr);
    // Software drawing only: the OMAP graphics driver of Debian's armhf
    // DirectFB probes absent hardware.
    DirectFBSetOption("disable-module", "omap");

    ASSERT_EQ(0, NewPrinter::initialize());
    {
        Dfb::PrintJob job;
        NewPrinter::printerInit(1);
        EXPECT_EQ(0, NewPrinter::printerTXT(DSTF_CENTER, "%s", "\xD1\xED\xC7\xE1"));
        EXPECT_EQ(0, NewPrinter::printerLine(-1, -1));
        EXPECT_EQ(0, NewPrinter::uPrinterTable({{"a", "b"}}));
        EXPECT_EQ(0, NewPrinter::printerWordWrap("text"));
        EXPECT_EQ(0, NewPrinter::printerStart());
    }
    EXPECT_EQ(1, g_blocks);
    EXPECT_GT(g_rows, 20);
    EXPECT_EQ(0, NewPrinter::printerStatus());
    EXPECT_EQ(-2590, NewPrinter::printerLogo("missing.jpg"));
}

} // namespace
