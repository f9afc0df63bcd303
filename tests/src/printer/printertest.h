// Shared fixture of the printing tests: the simulated printer reset, the
// engine started on it, the catalogues filled and (for the receipt frame) a
// database as the terminal's first start finds it.
#ifndef TESTS_SRC_PRINTER_PRINTERTEST_H
#define TESTS_SRC_PRINTER_PRINTERTEST_H

#include <gtest/gtest.h>

#include <iconv.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "database.h"
#include "displaylanguage.h"
#include "multilangprint.h"
#include "multimessagedisplay.h"
#include "newprinter.h"
#include "sim/core.h"
#include "sim/display.h"
#include "sim/printer.h"
#include "testing.h"

namespace printtest {

using Dfb::NewPrinter;

inline void copyFile(const std::string &from, const std::string &to) {
    std::ifstream in(from, std::ios::binary);
    ASSERT_TRUE(in.good()) << "missing " << from;
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
}

// A UTF-8 text in Windows-1256, as the receipts hold Persian: Persian yeh
// and keheh written as Arabic yeh and kaf, as the terminal spells them.
inline std::string cp1256(std::string utf8) {
    for (const auto &swap : {std::make_pair(std::string("ی"), std::string("ي")),
                             std::make_pair(std::string("ک"), std::string("ك"))})
        for (size_t at = utf8.find(swap.first); at != std::string::npos;
             at = utf8.find(swap.first, at))
            utf8.replace(at, swap.first.size(), swap.second);
    iconv_t cd = iconv_open("CP1256", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "";
    std::string out(utf8.size() + 1, '\0');
    char *in = const_cast<char *>(utf8.data());
    size_t inLeft = utf8.size(), outLeft = out.size();
    char *dst = &out[0];
    const size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    EXPECT_EQ(0u, r) << "not in Windows-1256: " << utf8;
    if (r != 0)
        return "";
    out.resize(out.size() - outLeft);
    return out;
}

// A Windows-1256 text in UTF-8 ("" when it is not Windows-1256).
inline std::string utf8(const std::string &cp1256Text) {
    iconv_t cd = iconv_open("UTF-8", "CP1256");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "";
    std::string out(4 * cp1256Text.size() + 1, '\0');
    char *in = const_cast<char *>(cp1256Text.data());
    size_t inLeft = cp1256Text.size(), outLeft = out.size();
    char *dst = &out[0];
    const size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    if (r != 0)
        return "";
    out.resize(out.size() - outLeft);
    return out;
}

// transactions.db as the terminal's first start finds it.
inline void freshDatabase() {
    purse::database::testing::closeDatabase();
    std::remove("transactions.db");
    copyFile(std::string(PAYTERM_BINARY_ROOT) + "/transactions.init.db", "transactions.db");
}

// The printer settings back to their defaults, the printer and the screen
// reset, the engine started (its cursor at row 20).
inline void startPrinter() {
    for (const char *key : {"printer_width", "printer_status", "printer_open_fails"})
        sim::set_setting(key, "");
    sim::reset_printer();
    sim::reset_display();
    ASSERT_NE(nullptr, sim::dfb());
    ASSERT_EQ(0, NewPrinter::initialize());
}

// The completed printouts.
inline std::vector<sim::Printout> done() {
    std::vector<sim::Printout> out;
    for (sim::Printout &p : sim::printouts())
        if (p.complete)
            out.push_back(std::move(p));
    return out;
}

// The last completed printout; an empty one (number 0) when there is none.
inline sim::Printout lastPrintout() {
    const std::vector<sim::Printout> all = done();
    return all.empty() ? sim::Printout{} : all.back();
}

// The text entries of a printout.
inline std::vector<sim::PrinterEntry> textEntries(const sim::Printout &p) {
    std::vector<sim::PrinterEntry> out;
    for (const sim::PrinterEntry &e : p.entries)
        if (e.op == "text")
            out.push_back(e);
    return out;
}

// The text entry whose logical text is `text`; an empty entry when none is.
inline sim::PrinterEntry entryOf(const sim::Printout &p, const std::string &text) {
    for (const sim::PrinterEntry &e : p.entries)
        if (e.op == "text" && e.logical == text)
            return e;
    return sim::PrinterEntry{};
}

// Where a person can open the printouts of the tests: build/<flavour>/printouts/.
inline std::string printoutsDir() {
    const std::string dir = std::string(PAYTERM_BINARY_ROOT) + "/printouts";
    mkdir(dir.c_str(), 0755);
    return dir;
}

inline void keepPng(const sim::Printout &p, const std::string &name) {
    ASSERT_FALSE(p.png.empty()) << name << ": nothing printed";
    copyFile(p.png, printoutsDir() + "/" + name + ".png");
}

// The engine on the simulated printer, on the virtual clock.
class PrinterTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        clsMultiMessageDisplay::initilizeMessageForDisplay();
        clsMultiLangPrint::initilizeMessageForPrint();
    }
    void SetUp() override {
        sim::use_virtual_clock(true);
        Display_SetPrintLanguage(LangPrnt_Persian);
        startPrinter();
    }
    void TearDown() override {
        Display_SetPrintLanguage(LangPrnt_Persian);
        sim::use_virtual_clock(false);
    }
};

} // namespace printtest

#endif
