// The build-time converter of the menu texts: Persian and Arabic UTF-8 in,
// Windows-1256 octal escapes out, and a failure on anything the code page
// cannot hold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

struct Converted {
    bool ok;
    std::string text; // the output without its first (generated-from) line
};

Converted convert(const std::string &input) {
    {
        std::ofstream in("conv_in.txt", std::ios::binary | std::ios::trunc);
        in << input;
    }
    std::remove("conv_out.txt");
    const std::string cmd = std::string(PAYTERM_HOST_TOOLS_ROOT) +
                            "/src/app/cp1256conv conv_in.txt conv_out.txt 2>/dev/null";
    const int status = std::system(cmd.c_str());
    Converted c{status == 0, ""};
    std::ifstream out("conv_out.txt", std::ios::binary);
    if (out) {
        std::string all((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
        const std::size_t nl = all.find('\n');
        c.text = nl == std::string::npos ? all : all.substr(nl + 1);
    }
    return c;
}

TEST(Cp1256Converter, WritesEveryCharacterAsItsByte) {
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"\"HDLC\"", "\"HDLC\""},
        {"\"مدير\"", "\"\\343\\317\\355\\321\""},
        {"\"گ پ چ ژ\"", "\"\\220 \\201 \\215 \\216\""},
        // Persian yeh and keheh become Arabic yeh and kaf.
        {"\"ی ک\"", "\"\\355 \\337\""},
        // Persian digits become ASCII digits.
        {"\"۲۰\"", "\"20\""},
        // A digit after an escape stays a digit: escapes are always three long.
        {"\"ر1\"", "\"\\3211\""},
    };
    for (const auto &c : cases) {
        const Converted r = convert(c.in);
        EXPECT_TRUE(r.ok) << c.in;
        EXPECT_EQ(r.text, c.out) << c.in;
    }
}

TEST(Cp1256Converter, FailsOnWhatTheCodePageCannotHold) {
    const char *cases[] = {
        "\"Ω\"",          // Greek
        "\"€ ok\" \"😀\"", // outside the plane of the code page
        "\"\xC3\"",       // cut sequence
        "\"\xC0\xAF\"",   // overlong form
        "\"\xFF\"",       // not UTF-8 at all
    };
    for (const char *c : cases) {
        const Converted r = convert(c);
        EXPECT_FALSE(r.ok) << c;
        EXPECT_TRUE(r.text.empty()) << c; // nothing half-written
    }
}

} // namespace
