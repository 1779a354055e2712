/*
 * Keeps one shared schedule of running TTimer objects and drives it from the Qt event loop. Each
 * timer's due tick and interval live in a map owned by a Scheduler that is never destroyed.
 * Schedule and Unschedule change the map, and Rearm then sets a single-shot Qt timer for the
 * earliest due tick; that timer's timeout calls FireDue. FireDue fires due timers one at a time,
 * earliest first, and marks each as firing so its handler is not re-entered. ProcessMessages,
 * RunEventLoopUntil and RunEventLoop run Qt's loop, making a core application when none exists,
 * while AdvanceTimers steps a manual clock from due tick to due tick.
 */
#include "toolkit/sys/event_loop.h"

#include "toolkit/core/typinfo.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <map>
#include <memory>

namespace {

// The schedule of every running timer, keyed by the timer. A handler may
// stop, restart or delete any timer (its own one too): the entry is looked up
// again after every handler.
class Scheduler {
 public:
  // A leaf service: timers may be freed by anything, up to the very end of the
  // process, so the schedule is never destroyed.
  static Scheduler& Get() {
    static auto* instance = new Scheduler();
    return *instance;
  }

  // Counts every scheduled timer, including one whose handler is running now.
  int Running() const { return static_cast<int>(entries_.size()); }
  void ReleaseWake() {
    // Only the Qt wake-up timer is dropped and the map stays, so a later Schedule builds a new
    // wake timer through Rearm and EnsureWake.
    assert(entries_.empty() && "a running timer outlived the event loop");
    wake_.reset();
  }

  void Schedule(TTimer* timer, unsigned interval) {
    // operator[] creates the entry for a new timer and reuses an existing one, so rescheduling
    // restarts the period from now: interval 1000 at tick 5000 gives due 6000; the firing flag is
    // kept.
    auto& entry = entries_[timer];
    entry.due = GetTickCount64() + interval;
    entry.interval = interval;
    Rearm();
  }
  void Unschedule(TTimer* timer) {
    // Erasing a timer that has no entry does nothing; Rearm then stops the wake timer when no
    // timer may fire.
    entries_.erase(timer);
    Rearm();
  }
  uint64_t DueOf(const TTimer* timer) const {
    auto it = entries_.find(const_cast<TTimer*>(timer));
    // 0 means the timer has no entry.
    return it == entries_.end() ? 0 : it->second.due;
  }
  // The earliest due tick among the timers that may fire; 0 when none.
  uint64_t EarliestDue() const {
    uint64_t earliest = 0;
    for (const auto& [timer, entry] : entries_)
      if (!entry.firing && (earliest == 0 || entry.due < earliest)) earliest = entry.due;
    return earliest;
  }

  // Fires every timer that is due now, earliest first.
  void FireDue() {
    // The map is scanned afresh after each handler, because a handler may add, erase or reschedule
    // entries and no iterator may be held across it.
    for (;;) {
      const uint64_t now = GetTickCount64();
      TTimer* next = nullptr;
      uint64_t next_due = 0;
      for (const auto& [timer, entry] : entries_) {
        // Skipping entries marked firing keeps a handler from being called again from a nested
        // loop it runs itself.
        if (entry.firing || entry.due > now) continue;
        if (!next || entry.due < next_due) {
          next = timer;
          next_due = entry.due;
        }
      }
      if (!next) break;
      Entry& entry = entries_[next];
      // The next period counts from now, not from the old due tick, so a late timer fires once
      // rather than catching up: due 1000, now 1350, interval 100 gives 1450.
      entry.due = now + entry.interval;
      entry.firing = true;
      Rearm();  // the other timers go on during nested loops of the handler
      // A copy: the handler may delete its own timer.
      const auto handler = next->OnTimer;
      if (handler) handler(next);
      auto it = entries_.find(next);
      // Looked up again instead of reusing entry, because the handler may have erased it and left
      // the reference dangling.
      if (it != entries_.end()) it->second.firing = false;
    }
    // Re-arms once more, since the last handler's timer has just become eligible again.
    Rearm();
  }

 private:
  struct Entry {
    uint64_t due = 0;
    unsigned interval = 0;
    bool firing = false;
  };

  void Rearm() {
    const uint64_t due = EarliestDue();
    if (due == 0) {
      if (wake_) wake_->stop();
      return;
    }
    EnsureWake();
    const uint64_t now = GetTickCount64();
    // A due tick already passed gives a zero wait, so the wake timer fires on the next pass of the
    // loop.
    const uint64_t wait = due > now ? due - now : 0;
    // The wait is capped at one day so the millisecond count fits QTimer's int; an early wake
    // finds nothing due and re-arms.
    wake_->start(int(std::min<uint64_t>(wait, 24ULL * 3600 * 1000)));
  }

  void EnsureWake();

  std::map<TTimer*, Entry> entries_;
  std::unique_ptr<QTimer> wake_;
};

void EnsureApplication() {
  // An application made elsewhere, such as a GUI one, is used as it is.
  if (QCoreApplication::instance()) return;
  // Static because QCoreApplication keeps referring to argc and argv for as long as it exists.
  static int argc = 1;
  static char name[] = "kiv7";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  (void)app;
}

void Scheduler::EnsureWake() {
  if (wake_) return;
  EnsureApplication();
  wake_ = std::make_unique<QTimer>();
  // Single shot: Rearm restarts it with a new wait after every change to the schedule.
  wake_->setSingleShot(true);
  wake_->setTimerType(Qt::PreciseTimer);
  // Capturing this holds because the Scheduler is never destroyed.
  QObject::connect(wake_.get(), &QTimer::timeout, [this] { FireDue(); });
}

// The innermost loop run by RunEventLoop, which QuitEventLoop exits; null when none is running.
QEventLoop* g_main_loop = nullptr;

}  // namespace

const TClassInfo& TTimer::StaticClassInfo() {
  // The published defaults, Enabled 1 and Interval 1000, match the field initialisers in the
  // header.
  static const TClassInfo info(kClassOf<TTimer>, "TTimer", &TComponent::StaticClassInfo(), [](TPublisher<TTimer>& p) {
    p.Boolean("Enabled", &TTimer::Enabled, &TTimer::SetEnabled).WithDefault(1);
    p.Ordinal("Interval", TypeInfoCardinal(), &TTimer::Interval, &TTimer::SetInterval).WithDefault(1000);
    p.Event("OnTimer", TypeInfoTNotifyEvent(), &TTimer::OnTimer);
  });
  return info;
}

namespace {
// Runs during static initialisation, so the class is registered before main.
const bool kTimerRegistered = RegisterClasses({&TTimer::StaticClassInfo()});
}  // namespace

// With the defaults, Update schedules the timer at once unless the component state contains
// csDesigning.
TTimer::TTimer(TComponent* owner) : TComponent(owner) { Update(); }

// Removes the map key before the pointer can dangle; FireDue's lookup after each handler depends
// on this when a handler deletes its own timer.
TTimer::~TTimer() { Scheduler::Get().Unschedule(this); }

void TTimer::SetEnabled(bool value) {
  // Setting the same value returns early and does not restart the period.
  if (value == enabled_) return;
  enabled_ = value;
  Update();
}

void TTimer::SetInterval(unsigned value) {
  if (value == interval_) return;
  interval_ = value;
  Update();
}

uint64_t TTimer::DueTick() const { return Scheduler::Get().DueOf(this); }

void TTimer::Update() {
  // A timer runs only when it is enabled, has a nonzero interval and is not being designed; any
  // other state unschedules it.
  if (enabled_ && interval_ > 0 && !ComponentState().Contains(csDesigning))
    Scheduler::Get().Schedule(this, interval_);
  else
    Scheduler::Get().Unschedule(this);
}

void ReleaseTimerWake() { Scheduler::Get().ReleaseWake(); }

int RunningTimerCount() { return Scheduler::Get().Running(); }

void ProcessMessages() {
  EnsureApplication();
  // Posted events are sent first and then the rest are processed; due timers are fired directly in
  // case the wake timer has not run yet.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  Scheduler::Get().FireDue();
}

bool RunEventLoopUntil(const std::function<bool()>& done, int max_wait_ms) {
  EnsureApplication();
  // The deadline is measured in real steady-clock time, not by the tick clock the timers use.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_wait_ms);
  QEventLoop loop;
  // Its only job is to end the blocking wait at the deadline; nothing is connected to its timeout.
  QTimer guard;
  guard.setSingleShot(true);
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Checked before waiting, so a max_wait_ms of 0 or less returns false at once unless done() is
    // already true.
    if (left.count() <= 0) return false;
    guard.start(int(left.count()));  // wakes the wait below at the deadline
    loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
  }
  return true;
}

int RunEventLoop() {
  EnsureApplication();
  QEventLoop loop;
  // Saved and restored so nested calls stack: QuitEventLoop exits the innermost loop, and the
  // outer one becomes the target again afterwards.
  QEventLoop* outer = g_main_loop;
  g_main_loop = &loop;
  const int code = loop.exec();
  g_main_loop = outer;
  return code;
}

void QuitEventLoop(int code) {
  if (g_main_loop) g_main_loop->exit(code);
}

void AdvanceTimers(TManualClock& clock, uint64_t ms) {
  const uint64_t target = clock.Now() + ms;
  Scheduler& scheduler = Scheduler::Get();
  for (;;) {
    const uint64_t due = scheduler.EarliestDue();
    // For example, with the clock at 0, timer A every 100 (due 100), B due 250 and ms 200: A fires
    // at 100 and again at 200, then B's 250 lies past the target and the loop stops.
    if (due == 0 || due > target) break;
    // Handlers see the clock at their own due tick; a tick at or before now fires without moving
    // the clock.
    if (due > clock.Now()) clock.Set(due);
    scheduler.FireDue();
  }
  // Ends exactly at the target even when nothing fired.
  clock.Set(target);
}
