// A key-loading library's shape, KEYLIB naming it: the names it defines are
// exactly its checked-in list (its version script's globals), and the
// libraries it needs are exactly its other list.
#include "library_shape.h"

namespace {

const std::string kLibrary = PAYTERM_BINARY_ROOT "/lib/" KEYLIB ".so";
const std::string kLists = PAYTERM_SOURCE_ROOT "/tests/" KEYLIB "/";

TEST(Shape, DefinesExactlyItsExportedNames) {
    EXPECT_EQ(shape::defined(kLibrary), shape::list(kLists + "defined.txt"));
}

TEST(Shape, NeedsItsLibrariesOnly) { EXPECT_EQ(shape::needed(kLibrary), shape::list(kLists + "needed.txt")); }

} // namespace
