/*
 * Holds the one set of entry callbacks, all null until setEntryServices copies others in.
 */
#include "entry_services.h"

namespace helper {

namespace {
EntryServices g_services{nullptr, nullptr, nullptr};
} // namespace

void setEntryServices(const EntryServices &services) { g_services = services; }

const EntryServices &entryServices() { return g_services; }

} // namespace helper
