// libtallow exports its named functions only, needs nothing but the C
// library and leaves the platform clock for the loading process.
#include "library_shape.h"

namespace {

const std::string kLibrary = PAYTERM_BINARY_ROOT "/lib/libtallow.so";
const std::string kLists = PAYTERM_SOURCE_ROOT "/tests/libtallow/";

TEST(Shape, DefinesExactlyItsExportedNames) {
    EXPECT_EQ(shape::defined(kLibrary), shape::list(kLists + "defined.txt"));
}

TEST(Shape, NeedsOnlyTheCLibrary) { EXPECT_EQ(shape::needed(kLibrary), shape::list(kLists + "needed.txt")); }

TEST(Shape, LeavesTheRunTimeClockUndefined) {
    bool undefined = false;
    for (const std::string &line : shape::run("nm -D --undefined-only '" + kLibrary + "'"))
        undefined = undefined || line.find(" getruntime") != std::string::npos;
    EXPECT_TRUE(undefined);
}

} // namespace
