/*
 * Couples a standard mutex or shared mutex with a name and a poison flag, and hands out movable
 * guards that hold the lock for as long as they live. Taking a lock builds the guard first, which
 * blocks, and reads the flag afterwards, while the lock is held. The void forms do the locking and
 * poisoning; the forms with a T wrap them and reach the value through their guards. Nothing here
 * clears a flag, so a poisoned lock stays poisoned. Guards point into their lock, which must
 * outlive them.
 */
#pragma once
// Locks with names. An exception that leaves while a lock is held poisons it (the data may be half
// changed); whoever takes a poisoned lock ends the process with the lock's name, or gets an error
// where the caller asks for one.

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

#include "core/error.h"
#include "core/fatal.h"

namespace orvane::core {

namespace detail {
struct PoisonFlag {
    // Atomic because poisoned() reads it without taking the lock.
    std::atomic<bool> poisoned{false};
};
// Marks the flag when the guard dies during unwinding.
class PoisonOnUnwind {
public:
    // Remembers how many exceptions were already in flight. A guard taken in a destructor that
    // runs during unwinding starts at 1 and, if all goes well, ends at 1, so it does not poison; a
    // further exception leaving its scope makes 2 and does.
    explicit PoisonOnUnwind(PoisonFlag* flag) : flag_(flag), entered_(std::uncaught_exceptions()) {}
    // The source loses its flag, so that of two guards joined by a move just the one that now
    // holds the lock can poison it. The count from the first entry is kept.
    PoisonOnUnwind(PoisonOnUnwind&& o) noexcept : flag_(std::exchange(o.flag_, nullptr)), entered_(o.entered_) {}
    PoisonOnUnwind& operator=(PoisonOnUnwind&&) = delete;
    ~PoisonOnUnwind() {
        if (flag_ && std::uncaught_exceptions() > entered_) flag_->poisoned.store(true);
    }

private:
    PoisonFlag* flag_;
    int entered_;
};
}  // namespace detail

// Declared ahead so that the void form can be specialised before the general form, which has a
// NamedMutex<void> as a member.
template <class T = void>
class NamedMutex;

template <>
class NamedMutex<void> {
public:
    explicit NamedMutex(std::string name) : name_(std::move(name)) {}
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    class Guard {
    public:
        Guard(Guard&&) noexcept = default;
        // For waiting on a condition variable while holding the lock.
        std::unique_lock<std::mutex>& native() { return lock_; }

    private:
        friend class NamedMutex<void>;
        template <class>
        friend class NamedMutex;
        // Members are built in the order they are declared, so this blocks on the mutex before the
        // exception count is taken.
        explicit Guard(NamedMutex<void>& m) : lock_(m.mutex_), poison_(&m.flag_) {}
        // Declared after lock_, so the poison mark is set before the mutex is released.
        std::unique_lock<std::mutex> lock_;
        detail::PoisonOnUnwind poison_;
    };

    // Takes the lock; a poisoned lock ends the process with the lock's name.
    Guard lock() {
        Guard g(*this);
        if (flag_.poisoned.load()) fatal(name_);
        return g;
    }
    // Takes the lock; a poisoned lock is an error whose message is the lock's name.
    Result<Guard> lock_checked() {
        Guard g(*this);
        // On this return the guard is destroyed and the mutex released, so the caller gets the
        // error without holding the lock.
        if (flag_.poisoned.load()) return fail(name_);
        return g;
    }
    // A glimpse without the lock: another thread may poison it right after. lock() and
    // lock_checked() decide under the mutex.
    bool poisoned() const { return flag_.poisoned.load(); }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::mutex mutex_;
    detail::PoisonFlag flag_;
};

template <class T>
class NamedMutex {
public:
    // The arguments build the value in place; with none it is value-initialised, so a
    // NamedMutex<int> given just a name starts at 0.
    template <class... Args>
    explicit NamedMutex(std::string name, Args&&... args) : inner_(std::move(name)), value_(std::forward<Args>(args)...) {}

    class Guard {
    public:
        Guard(Guard&&) noexcept = default;
        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }
        // Waiting on a condition variable through this releases the mutex for a time, so whatever
        // was read from the value before the wait may have changed after it.
        std::unique_lock<std::mutex>& native() { return inner_.native(); }

    private:
        friend class NamedMutex;
        Guard(NamedMutex<void>::Guard inner, T* value) : inner_(std::move(inner)), value_(value) {}
        NamedMutex<void>::Guard inner_;
        // A move hands the lock to the new guard but merely copies this pointer, so reach the
        // value through the new guard alone.
        T* value_;
    };

    Guard lock() { return Guard(inner_.lock(), &value_); }
    Result<Guard> lock_checked() {
        auto g = inner_.lock_checked();
        // Passes on the inner error, whose message is the lock's name; no lock is held by then.
        if (!g) return std::unexpected(std::move(g).error());
        return Guard(std::move(*g), &value_);
    }
    bool poisoned() const { return inner_.poisoned(); }
    const std::string& name() const { return inner_.name(); }

private:
    NamedMutex<void> inner_;
    T value_;
};

// A reader-writer lock; only a writer leaving by an exception poisons it.
template <class T = void>
class NamedRwLock;

template <>
class NamedRwLock<void> {
public:
    explicit NamedRwLock(std::string name) : name_(std::move(name)) {}
    NamedRwLock(const NamedRwLock&) = delete;
    NamedRwLock& operator=(const NamedRwLock&) = delete;

    class ReadGuard {
    public:
        ReadGuard(ReadGuard&&) noexcept = default;

    private:
        friend class NamedRwLock<void>;
        // Takes the bare mutex and not the whole lock, since a reader has no poison mark to set.
        explicit ReadGuard(std::shared_mutex& m) : lock_(m) {}
        std::shared_lock<std::shared_mutex> lock_;
    };
    class WriteGuard {
    public:
        WriteGuard(WriteGuard&&) noexcept = default;

    private:
        friend class NamedRwLock<void>;
        explicit WriteGuard(NamedRwLock<void>& l) : lock_(l.mutex_), poison_(&l.flag_) {}
        std::unique_lock<std::shared_mutex> lock_;
        // Has to stay below lock_: members die in reverse order, so the flag is set while the lock
        // is still exclusive, and the next reader or writer to get in sees it.
        detail::PoisonOnUnwind poison_;
    };

    ReadGuard read() {
        ReadGuard g(mutex_);
        // No writer can be marking the flag at this point, as the shared lock keeps writers out.
        if (flag_.poisoned.load()) fatal(name_);
        return g;
    }
    WriteGuard write() {
        WriteGuard g(*this);
        if (flag_.poisoned.load()) fatal(name_);
        return g;
    }
    Result<ReadGuard> read_checked() {
        ReadGuard g(mutex_);
        if (flag_.poisoned.load()) return fail(name_);
        return g;
    }
    Result<WriteGuard> write_checked() {
        WriteGuard g(*this);
        if (flag_.poisoned.load()) return fail(name_);
        return g;
    }
    bool poisoned() const { return flag_.poisoned.load(); }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::shared_mutex mutex_;
    detail::PoisonFlag flag_;
};

template <class T>
class NamedRwLock {
public:
    template <class... Args>
    explicit NamedRwLock(std::string name, Args&&... args) : inner_(std::move(name)), value_(std::forward<Args>(args)...) {}

    class ReadGuard {
    public:
        ReadGuard(ReadGuard&&) noexcept = default;
        // Readers share the value, so they get it as const; changing it takes a WriteGuard.
        const T& operator*() const { return *value_; }
        const T* operator->() const { return value_; }

    private:
        friend class NamedRwLock;
        ReadGuard(NamedRwLock<void>::ReadGuard inner, const T* value) : inner_(std::move(inner)), value_(value) {}
        NamedRwLock<void>::ReadGuard inner_;
        const T* value_;
    };
    class WriteGuard {
    public:
        WriteGuard(WriteGuard&&) noexcept = default;
        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }

    private:
        friend class NamedRwLock;
        WriteGuard(NamedRwLock<void>::WriteGuard inner, T* value) : inner_(std::move(inner)), value_(value) {}
        NamedRwLock<void>::WriteGuard inner_;
        T* value_;
    };

    // The inner call returns once the lock is held and the flag was found clear; just then is the
    // value's address put into a guard.
    ReadGuard read() { return ReadGuard(inner_.read(), &value_); }
    WriteGuard write() { return WriteGuard(inner_.write(), &value_); }
    Result<ReadGuard> read_checked() {
        auto g = inner_.read_checked();
        if (!g) return std::unexpected(std::move(g).error());
        return ReadGuard(std::move(*g), &value_);
    }
    Result<WriteGuard> write_checked() {
        auto g = inner_.write_checked();
        if (!g) return std::unexpected(std::move(g).error());
        return WriteGuard(std::move(*g), &value_);
    }
    bool poisoned() const { return inner_.poisoned(); }
    const std::string& name() const { return inner_.name(); }

private:
    NamedRwLock<void> inner_;
    T value_;
};

}  // namespace orvane::core
