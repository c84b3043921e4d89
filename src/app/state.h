// The state that commands and background jobs share: the one database
// connection behind a poisonable mutex (AppDb), the job flags (ScanState), the
// registry that holds them by type, and the application handle. AppDb's
// mutex is the only lock held across library work; the registry's and the
// job order's guard a few stores each.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <utility>

#include "app/platform.h"
#include "db/sqlite.h"
#include "util/result.h"

namespace tolvy {

inline constexpr const char* kPoisoned = "poisoned lock: another task failed inside";

class AppDb {
 public:
  explicit AppDb(db::Connection conn) : conn_(std::move(conn)) {}

  // Holds the lock; poisons it when released while an exception unwinds.
  class Guard {
   public:
    Guard(Guard&& o) noexcept : owner_(o.owner_), lock_(std::move(o.lock_)), exceptions_(o.exceptions_) {
      o.owner_ = nullptr;
    }
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_.store(true);
    }
    db::Connection& conn() { return owner_->conn_; }
    db::Connection* operator->() { return &owner_->conn_; }
    // Releases early (the lock is also released by the destructor).
    void unlock() {
      if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_.store(true);
      owner_ = nullptr;
      if (lock_.owns_lock()) lock_.unlock();
    }

   private:
    friend class AppDb;
    Guard(AppDb* owner, std::unique_lock<std::mutex> lock)
        : owner_(owner), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}
    AppDb* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  // Blocks until the lock is free; kPoisoned once a holder has failed.
  Result<Guard> lock() {
    std::unique_lock<std::mutex> l(mutex_);
    if (poisoned_.load()) return err(kPoisoned);
    return Guard(this, std::move(l));
  }
  bool poisoned() const { return poisoned_.load(); }
  // For tests and for code that detects a failure without an exception.
  void poison() { poisoned_.store(true); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  db::Connection conn_;
};

// Which jobs a cancel stops, by arrival order (App::arrive): a cancel stops
// every job whose start arrived before it, whether that start still waits in
// the queue or its job runs, and never one that arrived after it. Its mutex
// is held only for the few stores of a start or a cancel (job_slot.h), so
// that the two never interleave; no job thread takes it.
struct JobOrder {
  std::mutex mutex;
  std::uint64_t cancelled_before = 0;  // jobs whose start arrived before this are cancelled
  std::uint64_t job_arrival = 0;       // arrival of the start that took the slot last
};

// Two flags, each shared on its own so a job thread keeps them alive, and
// the arrival order of starts and cancels.
struct ScanState {
  std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<JobOrder> order = std::make_shared<JobOrder>();
};

inline ScanState scan_state_default() { return ScanState{}; }

// At most one value per type; registering a type again keeps the first value.
class StateRegistry {
 public:
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard<std::mutex> l(mutex_);
    return values_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value))).second;
  }
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard<std::mutex> l(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

// The application handle: what a command or a job thread reaches the world
// through. Lives as long as the process (tests: as long as the test).
struct App {
  Platform& platform;
  StateRegistry state;

  explicit App(Platform& p) : platform(p) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The next number in arrival order: a host draws one for each call as it
  // reaches the host, before the call waits in any queue; a job started
  // without a call (the back-fill) draws one when it takes the slot.
  std::uint64_t arrive() { return arrivals_.fetch_add(1) + 1; }

 private:
  std::atomic<std::uint64_t> arrivals_{0};
};

}  // namespace tolvy
