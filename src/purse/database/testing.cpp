#include "testing.h"

#include "database.h"

namespace purse {
namespace database {
namespace testing {

void closeDatabase() {
    delete Pool::Impl::DatabaseInstance;
    Pool::Impl::DatabaseInstance = nullptr;
}

} // namespace testing
} // namespace database
} // namespace purse
