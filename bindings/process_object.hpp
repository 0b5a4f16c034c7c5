// Process-wide Python objects (the Graph type, the Sequence class, the internal-error class),
// each created once on first use.
#pragma once

#include "reference.hpp"

#include <atomic>

namespace kerfa::py {

// One lazily created object that lives for the rest of the process. Making it may run Python code
// that lets other threads in (an import, a garbage collection), so a second thread that arrives
// meanwhile waits on a PyMutex, which detaches its thread state while it blocks: the maker keeps
// the interpreter, and the waiter then takes the object the maker stored. A failed make stores
// nothing and leaves its exception set, so a later call tries again.
class ProcessObject {
public:
    constexpr ProcessObject() noexcept = default;
    ProcessObject(const ProcessObject&) = delete;
    ProcessObject& operator=(const ProcessObject&) = delete;
    ~ProcessObject() = default;  // never released: the object outlives every module instance

    // `make` returns an Owned; throws PythonError when it fails.
    template <class Make>
    [[nodiscard]] PyObject* get(Make&& make) {
        if (PyObject* object = object_.load(std::memory_order_acquire)) {
            return object;
        }
        PyMutex_Lock(&mutex_);
        const Unlock unlock{&mutex_};
        PyObject* object = object_.load(std::memory_order_relaxed);
        if (object == nullptr) {
            object = make().release();
            object_.store(object, std::memory_order_release);
        }
        return object;
    }

private:
    struct Unlock {
        explicit Unlock(PyMutex* locked) noexcept : mutex(locked) {}
        Unlock(const Unlock&) = delete;
        Unlock& operator=(const Unlock&) = delete;
        ~Unlock() { PyMutex_Unlock(mutex); }
        PyMutex* mutex;
    };

    std::atomic<PyObject*> object_{nullptr};
    PyMutex mutex_{};
};

}  // namespace kerfa::py
