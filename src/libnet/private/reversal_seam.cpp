/*
 * Gives the links the reversal marker that the build's queue supplies, and keeps one test hook in
 * an atomic pointer, to be run before the first write.
 */
#include "reversal_seam.h"

#include <atomic>

namespace libnet {

ReversalMarker &queueReversalMarker();

namespace {
std::atomic<testing::FirstWriteHook> g_firstWrite{nullptr};
} // namespace

ReversalMarker::~ReversalMarker() = default;

ReversalMarker &reversalMarker() { return queueReversalMarker(); }

namespace testing {
void setFirstWriteHook(FirstWriteHook hook) { g_firstWrite.store(hook); }
} // namespace testing

void beforeFirstWrite() {
    testing::FirstWriteHook hook = g_firstWrite.load();
    if (hook != nullptr) {
        hook();
    }
}

} // namespace libnet
