// The printer contract the print engine relies on: the device opens by its
// name (or is refused by the setting), its width comes from the settings, a
// hand-off prints exactly the rows given and leaves it busy for a few reads,
// a block handed hot or out of paper is lost and marked, and every printout
// comes back as a PNG and a draw record, in process and over the socket.
#include <gtest/gtest.h>

#include <directfb.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "pos_printer.h"
#include "sim/core.h"
#include "sim/display.h"
#include "sim/printer.h"

namespace {

// Owns one DirectFB surface and releases it at the end of the scope. Pass it by reference, as
// hand() does, since a copy would release the same surface twice.
struct Surface {
    IDirectFBSurface *s = nullptr;
    Surface(int width, int height) {
        IDirectFB *d = sim::dfb();
        DFBSurfaceDescription desc{};
        // DirectFB reads only the fields named in the flags. The cast is needed because or-ing two
        // enum values gives an int in C++.
        desc.flags = static_cast<DFBSurfaceDescriptionFlags>(DSDESC_WIDTH | DSDESC_HEIGHT);
        desc.width = width;
        desc.height = height;
        // A new surface has undefined contents, so it is cleared to white and only what bar()
        // draws can count as ink.
        if (d && d->CreateSurface(d, &desc, &s) == DFB_OK)
            s->Clear(s, 0xff, 0xff, 0xff, 0xff);
    }
    ~Surface() {
        if (s)
            s->Release(s);
    }
    // Fills rows y to y + h - 1 in solid black: y = 5 with h = 4 covers rows 5 to 8.
    void bar(int x, int y, int w, int h) {
        s->SetColor(s, 0, 0, 0, 0xff);
        s->FillRectangle(s, x, y, w, h);
    }
};

// The entry keeps the pointer and not a copy of the text, so `text` must live until the entry has
// been handed to printer_note. The font is a full path here, while the draw record gives its file
// name alone.
printer_note_entry text_entry(const char *text, int y) {
    printer_note_entry e{};
    e.op = PRINTER_NOTE_TEXT;
    e.y = y;
    e.width = 40;
    e.height = 24;
    e.font = "/home/user0/fonts/PYekan.ttf";
    e.size = 24;
    e.align = PRINTER_NOTE_RIGHT;
    e.logical = text;
    e.visual = text;
    return e;
}

// For marks that carry no text, such as CLEAR and END. The other fields stay zero.
void note(int fd, int op, unsigned flags = 0) {
    printer_note_entry e{};
    e.op = op;
    e.flags = flags;
    printer_note(fd, &e);
}

// Reading is not free of effect: after a hand-off the printer stays busy for a fixed number of
// reads, and this uses one of them up.
uint32_t read_status(int fd) {
    printer_status_t st{};
    EXPECT_EQ(0, printer_get_status(fd, &st));
    return st.status;
}

class Printer : public ::testing::Test {
  protected:
    // Settings are put back before reset_printer and the open, the order the tests also follow
    // when they change one. A width or failure left by an earlier test thus cannot reach this one.
    void SetUp() override {
        sim::use_virtual_clock(true);
        sim::set_setting("printer_width", "");
        sim::set_setting("printer_status", "");
        sim::set_setting("printer_open_fails", "");
        sim::set_setting("printer_png", "");
        sim::reset_printer();
        ASSERT_NE(nullptr, sim::dfb());
        fd_ = printer_open("/dev/printer0", O_WRONLY | O_NONBLOCK);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        // A loop rather than one call, because a test may end with the printer already closed, as
        // the first one does. Then it runs zero times.
        while (sim::printer_is_open())
            printer_close(fd_);
        sim::use_virtual_clock(false);
    }
    // Hands `rows` rows and reads the status while the paper moves.
    void hand(Surface &page, int rows) {
        ASSERT_EQ(0, print_surface(fd_, page.s, rows));
        // Uses up the busy reads, so the next block meets an idle printer.
        for (int i = 0; i < sim::kPrinterBusyReads; ++i)
            read_status(fd_);
    }
    int fd_ = -1;
};

TEST_F(Printer, OpensByItsNameWithTheWidthOfTheSettings) {
    printer_param_t param{};
    ASSERT_EQ(0, printer_get_param(fd_, &param));
    EXPECT_EQ(sim::kPrinterWidth, param.ro_width);
    EXPECT_EQ(1, param.ro_bits_per_pixel);
    EXPECT_EQ(-1, printer_open("/dev/printer1", O_WRONLY));
    EXPECT_EQ(-1, printer_open(nullptr, O_WRONLY));
    // A descriptor that is not the open one is refused, and so are the null arguments below.
    EXPECT_EQ(-1, printer_get_param(fd_ + 1, &param));
    EXPECT_EQ(-1, printer_get_param(fd_, nullptr));
    EXPECT_EQ(-1, printer_get_status(fd_, nullptr));
    EXPECT_EQ(-1, print_surface(fd_, nullptr, 0));

    ASSERT_EQ(0, printer_close(fd_));
    EXPECT_EQ(-1, printer_get_param(fd_, &param)) << "closed";
    sim::set_setting("printer_width", "576");
    // The new width shows after a reset and a fresh open, so fd_ has to be taken again.
    sim::reset_printer();
    fd_ = printer_open("/dev/printer0", O_WRONLY);
    ASSERT_EQ(0, printer_get_param(fd_, &param));
    EXPECT_EQ(576, param.ro_width);
    printer_close(fd_);

    sim::set_setting("printer_open_fails", "1");
    sim::reset_printer();
    // This test ends with no open printer, which TearDown allows for.
    EXPECT_EQ(-1, printer_open("/dev/printer0", O_WRONLY));
}

TEST_F(Printer, StatusWordAtStartBusyAfterEachHandOffThenTheWord) {
    EXPECT_EQ(0u, read_status(fd_));
    sim::set_setting("printer_status", "0x40000000");
    sim::reset_printer();
    EXPECT_EQ(PRINTER_STATUS_FORCE_FEED, read_status(fd_));
    Surface page(sim::kPrinterWidth, 100);
    ASSERT_EQ(0, print_surface(fd_, page.s, 10));
    // The same number of reads that would say busy on a working printer. The fault word takes
    // their place.
    for (int i = 0; i < sim::kPrinterBusyReads; ++i)
        EXPECT_EQ(PRINTER_STATUS_FORCE_FEED, read_status(fd_)) << "a fault, not busy";
    sim::printer_set_status(0);
    ASSERT_EQ(0, print_surface(fd_, page.s, 10));
    // The count is exact: kPrinterBusyReads reads say busy, and the next one gives the plain word
    // again.
    for (int i = 0; i < sim::kPrinterBusyReads; ++i)
        EXPECT_EQ(PRINTER_STATUS_BUSY, read_status(fd_));
    EXPECT_EQ(0u, read_status(fd_));
    // The block handed under FORCE_FEED counts as well as the one after it.
    EXPECT_EQ(2, sim::printer_handoffs());
    // Out of paper: the block is lost and the printer never says busy.
    sim::printer_set_status(PRINTER_STATUS_NO_PAPER);
    // The hand-off returns 0 even though the block is lost, so a caller learns of it from the
    // status. The word is cleared before the read below, so a 0 there shows that no busy reads
    // were started.
    ASSERT_EQ(0, print_surface(fd_, page.s, 10));
    sim::printer_set_status(0);
    EXPECT_EQ(0u, read_status(fd_));
}

TEST_F(Printer, PrintsExactlyTheRowsHandedThresholded) {
    Surface page(sim::kPrinterWidth, 100);
    // Four dots short of the 384-dot width, so the right edge can be checked: dot 379 of row 5 is
    // ink and dot 380 is not.
    page.bar(0, 5, 380, 4);  // rows 5 to 8
    page.bar(0, 60, 384, 4); // below what is handed
    EXPECT_EQ(-1, print_surface(fd_, page.s, 101)) << "more rows than the surface";
    EXPECT_EQ(-1, print_surface(fd_, page.s, -1));
    hand(page, 50);
    // A block of no rows is accepted. It is listed as the second block and adds nothing to the 50
    // rows.
    hand(page, 0);
    note(fd_, PRINTER_NOTE_END);
    const auto all = sim::printouts();
    ASSERT_EQ(1u, all.size());
    const sim::Printout &p = all[0];
    EXPECT_TRUE(p.complete);
    EXPECT_EQ(1, p.number);
    EXPECT_EQ(50, p.rows);
    ASSERT_EQ(2u, p.blocks.size());
    EXPECT_EQ(0, p.blocks[1].rows);
    EXPECT_FALSE(p.has_ink(0, 4));
    EXPECT_TRUE(p.has_ink(5, 8));
    EXPECT_FALSE(p.has_ink(9, 49));
    // The dots lie row after row, so row 5, column 379 is at 5 * 384 + 379 = 2299.
    EXPECT_TRUE(p.dots[5 * 384 + 379]);
    EXPECT_FALSE(p.dots[5 * 384 + 380]);
    EXPECT_TRUE(sim::png_has_ink_in_rows(p.png, 5, 8));
    EXPECT_FALSE(sim::png_has_ink_in_rows(p.png, 9, 49));

    // Without PNG encoding the printout keeps its dots and record only.
    sim::set_setting("printer_png", "0");
    // The reset also forgets the earlier printouts, so the new one is at index 0 below.
    sim::reset_printer();
    fd_ = printer_open("/dev/printer0", O_WRONLY);
    hand(page, 50);
    note(fd_, PRINTER_NOTE_END);
    const sim::Printout unencoded = sim::printouts().at(0);
    EXPECT_EQ("", unencoded.png);
    EXPECT_NE("", unencoded.record);
    EXPECT_TRUE(unencoded.has_ink(5, 8));
    sim::set_setting("printer_png", "");
}

TEST_F(Printer, BlocksHandedHotOrWithoutPaperAreLostAndMarked) {
    Surface page(sim::kPrinterWidth, 100);
    page.bar(0, 0, 10, 10);
    // One block prints and the next meets the fault. With no third argument the fault stays until
    // the status is set again.
    sim::printer_fail_after(1, PRINTER_STATUS_NO_PAPER);
    hand(page, 20);
    // Noted before its hand-off, so the entry belongs to the second block and is lost with it.
    auto e = text_entry("second", 0);
    printer_note(fd_, &e);
    hand(page, 20);
    EXPECT_EQ(PRINTER_STATUS_NO_PAPER, read_status(fd_));
    sim::printer_set_status(PRINTER_STATUS_HIGH_TEMP);
    hand(page, 20);
    sim::printer_set_status(0);
    hand(page, 20);
    note(fd_, PRINTER_NOTE_END);
    sim::Printout p;
    ASSERT_TRUE(sim::printout(1, p));
    ASSERT_EQ(4u, p.blocks.size());
    EXPECT_FALSE(p.blocks[0].lost);
    EXPECT_TRUE(p.blocks[1].lost);
    EXPECT_EQ(PRINTER_STATUS_NO_PAPER, p.blocks[1].status);
    EXPECT_TRUE(p.blocks[2].lost);
    EXPECT_FALSE(p.blocks[3].lost);
    // Four blocks of 20 rows were handed and two were lost, which leaves 40.
    EXPECT_EQ(40, p.rows) << "two blocks printed";
    // Lost blocks take no paper, so the fourth block starts at row 20, right after the first.
    EXPECT_EQ(20, p.blocks[3].roll_row);
    ASSERT_EQ(1u, p.entries.size());
    EXPECT_TRUE(p.entries[0].lost);
    // Entries number their blocks from 1, while p.blocks is indexed from 0: block 2 is
    // p.blocks[1].
    EXPECT_EQ(2, p.entries[0].block);
}

TEST_F(Printer, AFaultMayLastSomeBlocksOnly) {
    Surface page(sim::kPrinterWidth, 100);
    page.bar(0, 0, 10, 10);
    // The third argument is how many blocks the fault lasts: the first prints, the second and
    // third are lost, and the fourth prints.
    sim::printer_fail_after(1, PRINTER_STATUS_NO_PAPER, 2);
    hand(page, 20);
    hand(page, 20);
    EXPECT_EQ(PRINTER_STATUS_NO_PAPER, read_status(fd_)) << "the block that met it";
    hand(page, 20);
    EXPECT_EQ(PRINTER_STATUS_NO_PAPER, read_status(fd_));
    hand(page, 20);
    // NE rather than a fixed word, as the test asks only that the fault is gone.
    EXPECT_NE(PRINTER_STATUS_NO_PAPER, read_status(fd_)) << "the paper is back";
    note(fd_, PRINTER_NOTE_END);
    sim::Printout p;
    ASSERT_TRUE(sim::printout(1, p));
    ASSERT_EQ(4u, p.blocks.size());
    EXPECT_FALSE(p.blocks[0].lost);
    EXPECT_TRUE(p.blocks[1].lost);
    EXPECT_TRUE(p.blocks[2].lost);
    EXPECT_FALSE(p.blocks[3].lost);
}

TEST_F(Printer, DrawRecordFollowsBlocksClearsAndLogos) {
    Surface page(sim::kPrinterWidth, 100);
    // Drawn before the CLEAR and not handed, so the clear wipes it from the page and from the
    // record.
    auto dropped = text_entry("dropped", 0);
    printer_note(fd_, &dropped);
    note(fd_, PRINTER_NOTE_CLEAR, PRINTER_NOTE_INVERSE);
    // A logo is noted after its block has been handed, and text before it. So the logo below is
    // put in block 1, already handed, and the text after it in block 2.
    hand(page, 30); // the logo block
    printer_note_entry logo{};
    logo.op = PRINTER_NOTE_LOGO;
    logo.logical = "logo.jpg";
    printer_note(fd_, &logo);
    auto first = text_entry("first \"quoted\"", 20);
    first.flags = PRINTER_NOTE_CUT | PRINTER_NOTE_WIDE;
    printer_note(fd_, &first);
    hand(page, 44);
    // No hand-off follows before END. The entry is kept with block 0, which stands for no block.
    auto never = text_entry("never handed", 0);
    printer_note(fd_, &never);
    note(fd_, PRINTER_NOTE_END);

    sim::Printout p;
    ASSERT_TRUE(sim::printout(1, p));
    EXPECT_TRUE(p.blocks[0].inverse);
    ASSERT_EQ(3u, p.entries.size());
    EXPECT_FALSE(p.has_text("dropped"));
    EXPECT_EQ("logo", p.entries[0].op);
    EXPECT_EQ(1, p.entries[0].block);
    EXPECT_EQ("first \"quoted\"", p.entries[1].visual);
    EXPECT_EQ(2, p.entries[1].block);
    EXPECT_TRUE(p.entries[1].cut);
    EXPECT_TRUE(p.entries[1].wide);
    EXPECT_EQ("PYekan.ttf", p.entries[1].font);
    EXPECT_EQ("right", p.entries[1].align);
    EXPECT_EQ(0, p.entries[2].block) << "drawn, never handed";

    const auto lines = sim::printout_record(p);
    // One line for the printout, two for the blocks and three for the entries, so lines[4] is the
    // second entry.
    ASSERT_EQ(6u, lines.size());
    // 30 and 44 rows make the 74.
    EXPECT_EQ("printout 0001 width 384 rows 74 blocks 2 entries 3", lines[0]);
    EXPECT_EQ("block 1 rows 30 at 0 inverse status 0x00000000", lines[1]);
    EXPECT_EQ("0001 2 text x=0 y=20 w=40 h=24 font=PYekan.ttf size=24 align=right flags=cut,wide "
              "logical=\"first \\\"quoted\\\"\" visual=\"first \\\"quoted\\\"\"",
              lines[4]);
    struct stat st {};
    EXPECT_EQ(0, stat(p.record.c_str(), &st));
    EXPECT_EQ(0, stat(p.png.c_str(), &st));

    // An END with nothing drawn makes no printout; the next one is 2.
    note(fd_, PRINTER_NOTE_END);
    // One blank row is enough to make a printout, unlike the bare END before it.
    hand(page, 1);
    note(fd_, PRINTER_NOTE_END);
    EXPECT_TRUE(sim::wait_printout(2, 0));
    EXPECT_FALSE(sim::wait_printout(3, 1000));
    EXPECT_EQ(2u, sim::printouts().size());
}

TEST_F(Printer, ControlCommandSetsTheStatusListsAndReads) {
    EXPECT_EQ("0x00000000", sim::run_command("printer status").lines.at(0));
    // The word is the bit itself: 0x4 is PRINTER_STATUS_NO_PAPER.
    EXPECT_TRUE(sim::run_command("printer status 0x4").ok);
    EXPECT_EQ(PRINTER_STATUS_NO_PAPER, sim::printer_status_word());
    EXPECT_TRUE(sim::run_command("printer status 0").ok);
    // The same as printer_fail_after(1, 2): one block prints, and the next is lost under status
    // word 2.
    EXPECT_TRUE(sim::run_command("printer fail-after 1 2").ok);
    // Among these are a word past 32 bits, a printout that does not exist and commands with an
    // argument missing. A refused command must leave the fail-after above in force, since the list
    // below counts on it.
    for (const char *bad :
         {"printer", "printer status -1", "printer status 0x100000000", "printer fail-after 1",
          "printer text x", "printer text 9", "printer wait 1", "printer feed"})
        EXPECT_FALSE(sim::run_command(bad).ok) << bad;

    Surface page(sim::kPrinterWidth, 10);
    auto e = text_entry("hello", 0);
    printer_note(fd_, &e);
    hand(page, 10);
    hand(page, 10);
    note(fd_, PRINTER_NOTE_END);
    const sim::Reply list = sim::run_command("printer list");
    ASSERT_EQ(1u, list.lines.size());
    // find() giving 0 means that the line starts with this text. What follows the slash is a path,
    // which differs between machines. Two blocks of 10 rows with one lost leave 10.
    EXPECT_EQ(0u, list.lines[0].find("0001 blocks 2 lost 1 rows 10 entries 1 /")) << list.lines[0];
    const sim::Reply text = sim::run_command("printer text 1");
    // The printout, two blocks and one entry, so the entry is at lines[3].
    ASSERT_EQ(4u, text.lines.size());
    EXPECT_NE(std::string::npos, text.lines[3].find("visual=\"hello\""));
    EXPECT_EQ("ok", sim::run_command("printer wait 1 0").lines.at(0));
    EXPECT_EQ("timeout", sim::run_command("printer wait 2 100").lines.at(0));
}

} // namespace
