#include "copy_ahead.hpp"

#include <algorithm>
#include <atomic>

namespace common {

namespace {

// Threads get a stack of their own size, so that they run whatever the
// limit set for the process's main stack (ulimit -s 64 included).
constexpr std::size_t kWorkerStack = std::size_t{256} * 1024;
constexpr std::uint64_t kMostBytesAhead = std::uint64_t{64} << 20;
constexpr std::uint64_t kPartSize = std::uint64_t{16} << 20;
// New files taken together by a thread: at most kBatch, of this many bytes.
constexpr std::uint64_t kBatchBytes = std::uint64_t{256} << 10;

std::atomic<bool> g_plan_set = false;
CopyPlan g_plan;

}  // namespace

CopyPlan machine_copy_plan() noexcept {
  static const unsigned workers = [] {
    const unsigned usable = platform::usable_processors();
    return usable <= 1 ? 0U : std::min(kMostWorkers, usable - 1);
  }();
  CopyPlan plan;
  plan.workers = workers;
  return plan;
}

CopyPlan copy_plan() noexcept {
  return g_plan_set.load() ? g_plan : machine_copy_plan();
}

void set_copy_plan(const CopyPlan& plan) noexcept {
  g_plan = plan;
  g_plan.workers = std::min(g_plan.workers, kMostWorkers);
  g_plan_set = true;
}

CopyAhead::CopyAhead(CopyReceiver& receiver) noexcept
    : receiver_(receiver), plan_(copy_plan()) {}

CopyAhead::~CopyAhead() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  work_.notify_all();
  wait_for(lock, [this] { return quiet(); });
  // What was made ahead of its turn goes: its turn will not come.
  for (std::uint64_t job = head_; job != tail_; ++job) {
    const std::size_t place = place_of(job);
    Job& ahead = jobs_.at(place);
    if (ahead.file.is_open()) (void)ahead.file.close();
    platform::remove_file_ahead(place);
  }
  lock.unlock();
  for (platform::Thread& thread : threads_) thread.join();
}

bool CopyAhead::goes_ahead(std::uint64_t length) {
  ++seen_ranges_;
  seen_bytes_ += length;
  if (started_) return capacity_ != 0;
  if (seen_ranges_ < plan_.alone_below_members && seen_bytes_ < plan_.alone_below_bytes) {
    return false;
  }
  started_ = true;
  unsigned workers = 0;
  for (unsigned index = 0; index < plan_.workers; ++index) {
    if (!threads_.at(index).start(&CopyAhead::work_on, this, kWorkerStack)) break;
    ++workers;
  }
  capacity_ = std::min<std::size_t>(jobs_.size(), std::size_t{4} * workers);
  return capacity_ != 0;
}

// Names, head_ and tail_ change only on the walking thread, which asks.
bool CopyAhead::in_flight(std::string_view name) const noexcept {
  for (std::uint64_t job = head_; job != tail_; ++job) {
    if (jobs_.at(place_of(job)).name == name) return true;
  }
  return false;
}

std::uint64_t CopyAhead::hand_out(std::string_view name, SourceFile& from, std::uint64_t offset,
                                  std::uint64_t length) {
  std::unique_lock lock(mutex_);
  deliver(lock, [this] { return tail_ - head_ == capacity_; });
  Job& job = jobs_.at(place_of(tail_));
  job.name.assign(name);
  job.from = &from;
  job.offset = offset;
  job.length = length;
  job.taken = 0;
  job.running = false;
  job.reached = false;
  job.outcome = {};
  job.state = Job::State::waiting;
  platform::clear_file_ahead(place_of(tail_));
  const std::uint64_t number = tail_++;
  if (idle_ != 0) work_.notify_one();
  return number;
}

void CopyAhead::finish() {
  std::unique_lock lock(mutex_);
  deliver(lock, [this] { return head_ != tail_; });
}

template <typename Ready>
void CopyAhead::wait_for(std::unique_lock<std::mutex>& lock, Ready ready) {
  walker_waits_ = true;
  over_.wait(lock, ready);
  walker_waits_ = false;
}

// Under the lock, after `job` changed: the walking thread is woken only when
// it may go on (its oldest job is over, or it waits for every copy to end).
void CopyAhead::wake_walker(const Job& job) noexcept {
  if (walker_waits_ && (paused_ || stopping_ || &job == &jobs_.at(place_of(head_)))) {
    over_.notify_one();
  }
}

bool CopyAhead::quiet() const noexcept {
  return std::ranges::none_of(jobs_, &Job::running);
}

template <typename Until>
void CopyAhead::deliver(std::unique_lock<std::mutex>& lock, Until until) {
  while (head_ != tail_) {
    const std::uint64_t number = head_;
    const std::size_t place = place_of(number);
    Job& job = jobs_.at(place);
    if (!job.reached) {
      // Told with the lock held: the receiver only writes to its report.
      receiver_.reached(number);
      // Its turn has come (its line may be out): its file stays from now on,
      // or from when it is made.
      platform::keep_file_ahead(place);
      job.reached = true;
    }
    if (job.state != Job::State::done) {
      if (!until()) return;
      wait_for(lock, [&job] { return job.state == Job::State::done; });
      continue;
    }
    const CopyOutcome outcome = job.outcome;
    if (outcome.status == CopyOutcome::Status::not_made) {
      // The caller makes it in its turn, as one thread would: with nothing
      // else running, so that nothing it does can meet a copy ahead.
      paused_ = true;
      wait_for(lock, [this] { return quiet(); });
    }
    job.state = Job::State::empty;
    ++head_;
    if (outcome.status == CopyOutcome::Status::not_made) undo_later_jobs();
    if (idle_ != 0) work_.notify_one();  // the next job's parts are no longer ahead
    if (outcome.status != CopyOutcome::Status::not_made) {
      receiver_.received(number, outcome);  // only reports, or throws
      continue;
    }
    lock.unlock();
    try {
      receiver_.received(number, outcome);
    } catch (...) {
      lock.lock();
      throw;
    }
    lock.lock();
    if (paused_) {
      paused_ = false;
      work_.notify_all();
    }
  }
}

// Under the lock, with nothing running: the files made ahead of the jobs
// still in flight go, and the jobs start again once the walking thread has
// made its file. Where names differ yet reach one file (a directory that
// ignores case), a later file made ahead could otherwise be the one it
// replaces.
void CopyAhead::undo_later_jobs() noexcept {
  for (std::uint64_t number = head_; number != tail_; ++number) {
    const std::size_t place = place_of(number);
    Job& job = jobs_.at(place);
    if (job.state == Job::State::waiting) continue;
    if (job.file.is_open()) (void)job.file.close();
    if (job.outcome.status != CopyOutcome::Status::not_made) platform::remove_file_ahead(place);
    platform::clear_file_ahead(place);
    job.taken = 0;
    job.outcome = {};
    job.state = Job::State::waiting;
  }
}

void CopyAhead::work_on(void* self) noexcept {
  static_cast<CopyAhead*>(self)->work();
}

// Under the lock: the next part of a file already made, earliest job first,
// else the next files to make (a few small ones at once, so that the lock is
// taken once for them all); a job's parts one after another, and at most
// kMostBytesAhead bytes of the jobs after the oldest. How many tasks.
std::size_t CopyAhead::take_tasks(std::span<Task, kBatch> tasks) noexcept {
  if (paused_ || stopping_) return 0;
  std::uint64_t ahead = 0;
  for (std::uint64_t number = head_ + 1; number < tail_; ++number) {
    ahead += jobs_.at(place_of(number)).taken;
  }
  std::size_t count = 0;
  std::uint64_t batch_bytes = 0;
  for (const bool make : {false, true}) {
    for (std::uint64_t number = head_; number != tail_; ++number) {
      const std::size_t place = place_of(number);
      Job& job = jobs_.at(place);
      const bool ready = make ? job.state == Job::State::waiting
                              : job.state == Job::State::copying && !job.running;
      if (!ready) continue;
      const std::uint64_t length = std::min(kPartSize, job.length - job.taken);
      if (number != head_ && ahead + length > kMostBytesAhead) return count;
      // A part of a long job goes alone; small new files go together.
      if (count != 0 && (!make || batch_bytes + length > kBatchBytes)) return count;
      tasks[count++] = {place, make, job.taken, length};
      if (number != head_) ahead += length;
      batch_bytes += length;
      job.taken += length;
      job.running = true;
      if (make) job.state = Job::State::making;
      if (!make || count == kBatch) return count;
    }
  }
  return count;
}

void CopyAhead::work() noexcept {
  std::array<Task, kBatch> tasks{};
  std::unique_lock lock(mutex_);
  for (;;) {
    const std::size_t count = take_tasks(tasks);
    if (count == 0) {
      if (stopping_) return;
      ++idle_;
      work_.wait(lock);
      --idle_;
      continue;
    }
    lock.unlock();
    std::array<bool, kBatch> over{};
    for (std::size_t index = 0; index < count; ++index) over.at(index) = run(tasks.at(index));
    lock.lock();
    bool more = false;
    for (std::size_t index = 0; index < count; ++index) {
      Job& job = jobs_.at(tasks.at(index).place);
      job.running = false;
      job.state = over.at(index) ? Job::State::done : Job::State::copying;
      more = more || !over.at(index);
      wake_walker(job);
    }
    if (more && idle_ != 0) work_.notify_one();
  }
}

// Without the lock: the job's file and range do not change while its one
// task runs. Whether the job is over.
bool CopyAhead::run(const Task& task) noexcept {
  Job& job = jobs_.at(task.place);
  if (task.make) {
    platform::ErrorCode error = 0;
    job.file = platform::create_file_ahead(task.place, job.name.c_str(), error);
    if (!job.file.is_open()) {
      job.outcome.status = CopyOutcome::Status::not_made;
      return true;
    }
  }
  const platform::CopyResult copied =
      job.from->copy_to(job.file, job.offset + task.start, task.length);
  if (copied.status != platform::CopyResult::Status::ok) {
    // What went into place stays, as with one thread.
    (void)job.file.close();
    job.outcome.status = CopyOutcome::Status::copy_failed;
    job.outcome.copy = copied;
    return true;
  }
  if (task.start + task.length != job.length) return false;
  if (!job.file.close()) {
    job.outcome.status = CopyOutcome::Status::close_failed;
    job.outcome.error = platform::last_error();
  }
  return true;
}

}  // namespace common
