// The terminal's own reference-counted pointer. Counts change through
// MutexAtomic, so copies held by different threads may come and go at once;
// one pointer object itself belongs to one thread at a time.
#ifndef HELPER_TOOLS_SHARED_PTR_H
#define HELPER_TOOLS_SHARED_PTR_H

#include <stdexcept>

#include "atomic.h"

namespace helper {

template <class T>
class shared_ptr {
public:
    shared_ptr() : container_(nullptr) {}

    // Owns `pointer` (a null one too) with a count of 1.
    shared_ptr(T *pointer) : container_(new Container(pointer)) {}

    shared_ptr(const shared_ptr &other) : container_(other.container_) {
        if (container_ != nullptr)
            internal::MutexAtomic::add(&container_->refCount, 1);
    }

    shared_ptr &operator=(const shared_ptr &other) {
        // Sharing the same container already: releasing first could destroy it.
        if (other.container_ == container_)
            return *this;
        reset();
        container_ = other.container_;
        if (container_ != nullptr)
            internal::MutexAtomic::add(&container_->refCount, 1);
        return *this;
    }

    shared_ptr &operator=(T *pointer) {
        reset();
        container_ = new Container(pointer);
        return *this;
    }

    ~shared_ptr() { reset(); }

    // Drops this share; the last share destroys the object.
    void reset() {
        if (container_ == nullptr)
            return;
        Container *c = container_;
        container_ = nullptr;
        if (internal::MutexAtomic::sub(&c->refCount, 1) <= 0) {
            delete c->pointer;
            delete c;
        }
    }

    T *operator->() const {
        if (container_ == nullptr)
            throw std::runtime_error("no pointer");
        return container_->pointer;
    }

    T &operator*() const { return *operator->(); }

    // The object, or null for an empty pointer.
    T *get() const { return container_ == nullptr ? nullptr : container_->pointer; }

private:
    struct Container {
        explicit Container(T *p) : pointer(p), refCount(1) {}
        T *pointer;
        volatile int refCount;
    };
    Container *container_;
};

} // namespace helper

#endif
