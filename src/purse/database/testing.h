// Test support: closes the process-wide database so that the next
// purse::Pool::Database() compacts and opens the file again. The terminal never
// calls it (its session lives for the whole run).
#ifndef PURSE_DATABASE_TESTING_H
#define PURSE_DATABASE_TESTING_H

namespace purse {
namespace database {
namespace testing {

void closeDatabase();

} // namespace testing
} // namespace database
} // namespace purse

#endif
