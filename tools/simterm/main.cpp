// simterm: a minimal program on the simulated terminal, for testing the
// control socket from outside: it starts the terminal, then shows each key it
// reads until the exit key comes; the key 'p' prints a block.
//   simterm [EXITKEY]      (default 27, Esc)
// Screen: row 0 "simterm", row 2 "key <code>", row 4 "count <n>".
// Printout of 'p': one block with a bar and the text "simterm <n>" (n the
// key count), noted in the draw record and closed.
// Standard output: "ready" once the control socket listens, "key <code>" for
// each key, "printed <result>" after a block. Exit code 0 after the exit key,
// 3 when no key came for 120 s of terminal time.
#include <directfb.h>
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "posapi.h"
#include "sim/display.h"

namespace {

// One block drawn straight on a surface of the paper's width: a bar over the
// text. Result 0, or the first SDK call that failed as a negative number.
int print_block(int count) {
    static int fd = printer_open("/dev/printer0", O_WRONLY | O_NONBLOCK);
    printer_param_t param{};
    if (fd < 0 || printer_get_param(fd, &param) != 0)
        return -1;
    IDirectFB *d = sim::dfb();
    DFBSurfaceDescription desc{};
    desc.flags = static_cast<DFBSurfaceDescriptionFlags>(DSDESC_WIDTH | DSDESC_HEIGHT);
    desc.width = param.ro_width;
    desc.height = 40;
    IDirectFBSurface *page = nullptr;
    if (d == nullptr || d->CreateSurface(d, &desc, &page) != DFB_OK)
        return -2;
    page->Clear(page, 0xff, 0xff, 0xff, 0xff);
    page->SetColor(page, 0, 0, 0, 0xff);
    page->FillRectangle(page, 0, 0, param.ro_width, 4);
    const std::string text = "simterm " + std::to_string(count);
    DFBFontDescription fdesc{};
    fdesc.flags = DFDESC_HEIGHT;
    fdesc.height = 22;
    IDirectFBFont *font = nullptr;
    const std::string face = sim::font_path("/home/user0/fonts/courbd.ttf");
    int width = 0;
    if (d->CreateFont(d, face.c_str(), &fdesc, &font) == DFB_OK) {
        page->SetFont(page, font);
        page->DrawString(page, text.c_str(), -1, 2, 10, static_cast<DFBSurfaceTextFlags>(DSTF_TOP | DSTF_LEFT));
        font->GetStringWidth(font, text.c_str(), -1, &width);
    }
    printer_note_entry rule{};
    rule.op = PRINTER_NOTE_RULE;
    rule.width = param.ro_width;
    rule.height = 4;
    printer_note(fd, &rule);
    printer_note_entry line{};
    line.op = PRINTER_NOTE_TEXT;
    line.x = 2;
    line.y = 10;
    line.width = width;
    line.height = 22;
    line.font = "/home/user0/fonts/courbd.ttf";
    line.size = 22;
    line.logical = text.c_str();
    line.visual = text.c_str();
    printer_note(fd, &line);
    int result = print_surface(fd, page, 40) == 0 ? 0 : -3;
    printer_status_t st{};
    for (int i = 0; result == 0 && i < 100; ++i) {
        if (printer_get_status(fd, &st) != 0)
            result = -4;
        else if (st.status == 0)
            break;
        else if ((st.status & ~PRINTER_STATUS_BUSY) != 0)
            result = -static_cast<int>(st.status & ~PRINTER_STATUS_BUSY & 0x7fffffff);
        sysDelayMs(10);
    }
    printer_note_entry end{};
    end.op = PRINTER_NOTE_END;
    printer_note(fd, &end);
    if (font)
        font->Release(font);
    page->Release(page);
    return result;
}

} // namespace

int main(int argc, char **argv) {
    const int exit_key = argc > 1 ? std::atoi(argv[1]) : KEY_CANCEL;
    if (application_init(&argc, &argv) != 0) {
        std::fprintf(stderr, "simterm: the terminal did not start\n");
        return 2;
    }
    lcdCls();
    lcdDisplay(0, 0, 0x40, "%s", "simterm");
    lcdFlip();
    std::printf("ready\n");
    int count = 0;
    uint32_t idle_since = sysGetTimerCount();
    for (;;) {
        const int key = kbGetKeyMs(100);
        if (key == 0) {
            if (sysGetTimerCount() - idle_since > 120000) {
                return 3;
            }
            continue;
        }
        idle_since = sysGetTimerCount();
        ++count;
        std::printf("key %d\n", key);
        lcdCls();
        lcdDisplay(0, 0, 0x40, "%s", "simterm");
        lcdDisplay(0, 2, 0x100, "key %d", key);
        lcdDisplay(0, 4, 0x100, "count %d", count);
        lcdFlip();
        if (key == 'p') {
            std::printf("printed %d\n", print_block(count));
        }
        if (key == exit_key) {
            return 0;
        }
    }
}
