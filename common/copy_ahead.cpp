#include "copy_ahead.hpp"

// A job's states, and what moves it on (W: the walking thread, C: a copying
// thread; a job is taken off only on W, in job order):
//
//   state     event                                 next state
//   empty     W hands it out (a descriptor claimed) waiting
//   waiting   C takes it: makes its file            making, then copying
//   making    the file cannot be made               done (redo)
//   copying   C copies a part (16 MiB at most)      copying (parts left)
//   copying   the last part is copied, file closed  done (written)
//             (a nameless one keeps its holder)
//   copying   the input fails to read               done (read failed)
//   copying   the output fails (write, close, ...)  done (redo)
//   done      W takes it off in its turn: names it  empty (written / read
//             (files_.name), tells the receiver     failed), or redone by W
//   any       W redoes an earlier job and later     waiting (files dropped)
//             files could change what it meets
//   any       the end, or a receiver throws         empty (files dropped)
//
// A redo pauses every copy: W writes the member as one thread would, with
// nothing running beside it.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <numeric>
#include <string>
#include <thread>

#include "descriptor_budget.hpp"

namespace common {

namespace {

// Threads get a stack of their own size, so that they run whatever the
// limit set for the process's main stack (ulimit -s 64 included).
constexpr std::size_t kWorkerStack = std::size_t{256} * 1024;
// Jobs in flight for each worker: nameless files cost nothing until their
// turn but a descriptor; named ones are bounded as they were (at most 16
// jobs, 64 MiB beyond the oldest), since a stop must remove them.
constexpr unsigned kJobsPerWorker = 32;
// Descriptors the walking thread may hold besides the files made ahead: the
// input, the report, a file of its own.
constexpr std::size_t kReceiverDescriptors = 16;
constexpr unsigned kNamedJobsPerWorker = 4;
constexpr std::size_t kMostNamedJobs = 16;
constexpr std::uint64_t kMostBytesAhead = std::uint64_t{64} << 20;
// Names looked at before their copies after one was found taken (and at
// the start).
constexpr unsigned kLooksAfterTaken = 64;
constexpr std::uint64_t kPartSize = std::uint64_t{16} << 20;
// New files taken together by a thread: at most kBatch, of this many bytes.
constexpr std::uint64_t kBatchBytes = std::uint64_t{256} << 10;

// The engine's lock is held for well under a microsecond at a time, and
// sleeping on it and being woken cost some microseconds each: a thread
// that finds it taken tries again this many times before it sleeps.
constexpr unsigned kLockTries = 200;

// A worker out of tasks watches for new ones this long before it sleeps,
// where every thread has a processor of its own: on small members the
// walking thread hands out a batch every few tens of microseconds, and
// waking a sleeping worker costs the waker some microseconds each time
// (tens on a virtual machine), and the woken one as long again to run.
constexpr std::chrono::microseconds kWatchTime{200};

void take(std::unique_lock<std::mutex>& lock) {
  for (unsigned tries = 0; tries != kLockTries; ++tries) {
    if (lock.try_lock()) return;
    platform::spin_pause();
  }
  lock.lock();
}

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

bool CopyAhead::claim_descriptors(std::size_t count) noexcept {
  if (!descriptor_budget::claim(descriptor_ceiling_, count)) return false;
  claimed_ += count;
  return true;
}

void CopyAhead::give_back_descriptors(std::size_t count) noexcept {
  claimed_ -= count;
  descriptor_budget::give_back(count);
}

namespace {
// The run whose walking thread redoes a job now, on this thread: its files
// made ahead are what it may drop for a descriptor of its own.
thread_local CopyAhead* t_redoing = nullptr;
}  // namespace

platform::CreatedFile create_in_turn(const platform::OutputDirectory& directory, const char* name,
                                     std::span<const platform::File* const> inputs,
                                     platform::Existing existing) {
  bool dropped = false;
  for (int tries = 0;;) {
    platform::CreatedFile created = platform::create_output_file(directory, name, inputs, existing);
    if (created.file.is_open()) return created;
    // First this run's own files ahead go (made again after this member),
    // then other runs' are waited for.
    if (!dropped && t_redoing != nullptr && platform::is_out_of_descriptors(created.error)) {
      dropped = true;
      t_redoing->drop_files_ahead();
      continue;
    }
    if (!descriptor_budget::wait_for_one(created.error, tries)) return created;
  }
}

void CopyAhead::drop_files_ahead() noexcept {
  std::unique_lock lock(mutex_, std::defer_lock);
  take(lock);
  drop_holders();
  undo_later_jobs();
}

CopyAhead::CopyAhead(CopyReceiver& receiver, const platform::OutputDirectory& directory) noexcept
    : receiver_(receiver), plan_(copy_plan()), directory_(directory), files_(directory) {
  descriptor_budget::run_begins();
}

CopyAhead::~CopyAhead() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_all();
  wait_for(lock, [this] { return quiet(); });
  // What was made ahead of its turn goes: its turn will not come.
  for (std::uint64_t job = told_; job != tail_; ++job) {
    const std::size_t place = place_of(job);
    drop_file(jobs_.at(place));
    files_.remove(place);
  }
  lock.unlock();
  for (platform::Thread& thread : threads_) thread.join();
  give_back_descriptors(claimed_);
  descriptor_budget::run_ends();
}

bool CopyAhead::goes_ahead(std::uint64_t length) {
  ++seen_ranges_;
  seen_bytes_ += length;
  if (started_) return workers_ != 0;
  if (seen_ranges_ < plan_.alone_below_members && seen_bytes_ < plan_.alone_below_bytes &&
      expected_bytes_ < plan_.alone_below_bytes) {
    return false;
  }
  start_workers();
  return workers_ != 0;
}

void CopyAhead::start_workers() {
  started_ = true;
  watch_ = plan_.workers < platform::usable_processors();
  if (plan_.workers != 0) {
    // A file and a holder for every place, and what the receiver opens.
    platform::reserve_descriptors(2 * jobs_.size() + kReceiverDescriptors);
  }
  for (unsigned index = 0; index < plan_.workers; ++index) {
    if (!threads_.at(index).start(&CopyAhead::work_on, this, kWorkerStack)) break;
    ++workers_;
  }
}

namespace {

std::uint64_t key_of(std::string_view name) noexcept {
  // FNV-1a
  return std::accumulate(name.begin(), name.end(), std::uint64_t{14695981039346656037U},
                         [](std::uint64_t key, char character) {
                           return (key ^ static_cast<unsigned char>(character)) * 1099511628211U;
                         });
}

}  // namespace

// Names, head_ and tail_ change only on the walking thread, which asks.
bool CopyAhead::in_flight(std::string_view name) const noexcept {
  const std::uint64_t key = key_of(name);
  for (std::uint64_t job = head_; job != tail_; ++job) {
    const Job& ahead = jobs_.at(place_of(job));
    if (ahead.key == key && ahead.name == name) return true;
  }
  return false;
}

std::optional<std::uint64_t> CopyAhead::hand_out(std::string_view name, SourceFile& from,
                                                 std::uint64_t offset, std::uint64_t length) {
  std::unique_lock lock(mutex_, std::defer_lock);
  take(lock);
  if (!decided_) {
    // Asked once, with the lock held (the workers read the answer): every
    // name of one input lies in one directory.
    decided_ = true;
    const bool ready = files_.begin(nameless_);
    const std::size_t jobs = nameless_ ? std::size_t{kJobsPerWorker} * workers_
                                       : std::size_t{kNamedJobsPerWorker} * workers_;
    capacity_ = ready ? std::min(jobs, nameless_ ? jobs_.size() : kMostNamedJobs) : 0;
    descriptor_ceiling_ = descriptor_budget::ceiling();
    // A holder for each place besides a file for each job in flight, where
    // descriptors are plenty: those are held for the whole run.
    // (plenty: four times as many as they and the jobs take).
    holders_ = nameless_ && capacity_ != 0 && descriptor_ceiling_ >= 4 * (capacity_ + jobs_.size()) &&
               claim_descriptors(capacity_ + jobs_.size());
    if (holders_) give_back_descriptors(capacity_);
  }
  // Each job in flight holds a descriptor of the process's budget until it
  // is received; where none is left, the member is the walking thread's.
  if (capacity_ == 0 || !claim_descriptors(1)) return std::nullopt;
  if (nameless_ && looks_left_ != 0) {
    // Where names were found taken lately, the next ones are looked at
    // before they are copied, so that a directory of files to replace is
    // not copied twice, nor each of them redone with the workers paused:
    // a name found taken is the walking thread's, in its turn. Elsewhere
    // the link in its turn finds a name taken (a lookup for every member
    // costs a fifth of the time on small ones).
    --looks_left_;
    lock.unlock();
    const platform::FoundName found = platform::look_at_name(directory_, std::string(name).c_str());
    take(lock);
    if (found.found) {
      looks_left_ = kLooksAfterTaken;
      give_back_descriptors(1);
      return std::nullopt;
    }
  }
  deliver(lock, [this] { return tail_ - head_ >= capacity_; });
  Job& job = jobs_.at(place_of(tail_));
  job.name.assign(name);
  job.key = key_of(name);
  job.from = &from;
  job.offset = offset;
  job.length = length;
  job.taken = 0;
  job.running = false;
  job.reached = false;
  job.over = Over::written;
  job.copy = {};
  job.error = 0;
  job.names_input = false;
  job.state = Job::State::waiting;
  ++waiting_;
  waiting_bytes_ += length;
  files_.clear(place_of(tail_));
  const std::uint64_t number = tail_++;
  // A worker awake takes a batch of small jobs when it is free, and wakes
  // another if one more waits: the walking thread wakes one only where
  // none is awake.
  std::condition_variable* const wake =
      length >= kLargeJob                        ? worker_to_wake(true)
      : batch_waits() && !small_worker_awake() ? worker_to_wake(false)
                                                 : nullptr;
  // Woken with the lock free, so that the worker does not wake only to wait
  // for it.
  lock.unlock();
  if (wake != nullptr) wake->notify_one();
  return number;
}

void CopyAhead::finish() {
  std::unique_lock lock(mutex_, std::defer_lock);
  take(lock);
  deliver(lock, [this] { return head_ != tail_; });
  drop_holders();
}

// Under the lock, with nothing running, before the walking thread writes
// a member itself: the holders of files already named are closed, so that
// a file it replaces or removes is gone with its blocks, as with one
// thread.
void CopyAhead::drop_holders() noexcept {
  if (!holders_open_) return;
  holders_open_ = false;
  for (Job& job : jobs_) {
    if (job.state == Job::State::empty || job.state == Job::State::waiting) drop_file(job);
  }
}

template <typename Ready>
void CopyAhead::wait_for(std::unique_lock<std::mutex>& lock, Ready ready) {
  // Small jobs short of a batch wait for no one now.
  if (waiting_ != 0 && !paused_) notify(worker_to_wake(false));
  walker_waits_ = true;
  over_.wait(lock, ready);
  walker_waits_ = false;
}

// Under the lock, after `job` changed: the walking thread is woken only when
// it may go on (its oldest job is over, or it waits for every copy to end).
bool CopyAhead::walker_waits_for(const Job& job) const noexcept {
  return walker_waits_ && (paused_ || stopping_ || &job == &jobs_.at(place_of(head_)));
}

bool CopyAhead::quiet() const noexcept {
  return std::ranges::none_of(jobs_, &Job::running);
}

template <typename Until>
void CopyAhead::deliver(std::unique_lock<std::mutex>& lock, Until until) {
  while (head_ != tail_) {
    Job& head = jobs_.at(place_of(head_));
    if (head.state != Job::State::done) {
      if (!head.reached) {
        head.reached = true;
        const std::uint64_t number = head_;
        lock.unlock();
        reach(number);
        take(lock);
        continue;
      }
      if (!until()) return;
      wait_for(lock, [&head] { return head.state == Job::State::done; });
      continue;
    }
    // Jobs over are told of only once the walking thread must wait for
    // room (or for them all), a few at a time, so that it hands out a new
    // job for each one it names and the workers always have some. Telling
    // every job over at once left the workers without work while it named
    // up to capacity_ files, then itself without files to name while they
    // made as many.
    if (!until()) return;
    // The jobs over at the head, up to kTellAtOnce, are taken off at once,
    // and told of with the lock released: the lock changes hands once for
    // them all. From here on each is the walking thread's alone, until its
    // place is handed out again; a redo, which pauses the workers, ends
    // the run.
    const std::uint64_t first = head_;
    while (head_ != tail_ && head_ - first != kTellAtOnce) {
      Job& job = jobs_.at(place_of(head_));
      if (job.state != Job::State::done) break;
      job.state = Job::State::empty;
      ++head_;
      if (job.over == Over::redo) break;
    }
    const std::uint64_t last = head_;
    // Where files have names, later jobs are no longer as far ahead.
    if (!nameless_) notify(worker_to_wake(false));
    lock.unlock();
    bool locked = false;
    for (std::uint64_t number = first; number != last && !locked; ++number) locked = tell(lock, number, last);
    if (!locked) take(lock);
  }
}

// Without the lock: the receiver is told that the turn of `number` has come.
void CopyAhead::reach(std::uint64_t number) {
  receiver_.reached(number);
  // Its line may be out: a file made under its name stays from now on, or
  // from when it is made.
  files_.keep(place_of(number));
}

// Without the lock, for a job taken off with those up to `last`: its file
// gets its name and the receiver is told, or it is redone. Whether the lock
// is held again (after a redo).
bool CopyAhead::tell(std::unique_lock<std::mutex>& lock, std::uint64_t number, std::uint64_t last) {
  Job& job = jobs_.at(place_of(number));
  if (!job.reached) {
    job.reached = true;
    reach(number);
  }
  told_ = number + 1;
  give_back_descriptors(1);  // its file is closed below, or dropped
  Over over = job.over;
  if (over != Over::redo) {
    // Named in its turn, never over anything: where that fails, or its
    // close does, one thread's way is taken, which finds out why. Where the
    // file has a holder, its worker closed the first handle already. (A
    // file made under its name is closed, and stays as it is.)
    const platform::File& file = job.file.is_open() ? job.file : job.holder;
    if (const platform::ErrorCode error = files_.name(place_of(number), file, job.name.c_str());
        error != 0) {
      if (error == platform::name_taken_code()) {
        looks_left_ = kLooksAfterTaken;
        const platform::FoundName found = platform::look_at_name(directory_, job.name.c_str());
        job.names_input = found.found && std::pair(found.device, found.inode) == job.from->identity();
      }
      over = Over::redo;
    } else if (job.file.is_open() && !job.file.close()) {
      platform::remove_file_in(directory_, job.name.c_str());
      over = Over::redo;
    }
    if (over == Over::redo) drop_file(job);
  }
  switch (over) {
    case Over::written:
      receiver_.written(number);
      return false;
    case Over::read_failed:
      receiver_.read_failed(number, job.copy);
      return false;
    case Over::redo:
      break;
  }
  take(lock);
  // A redo found only now (a name taken at its link, a failed close): the
  // jobs taken off after it are ahead of it again, to be told of after it,
  // or undone with the others.
  for (std::uint64_t later = number + 1; later != last; ++later) jobs_.at(place_of(later)).state = Job::State::done;
  head_ = number + 1;
  redo(lock, number, job);
  return true;
}

// Lets the workers go on again, on every way out of a redo.
class CopyAhead::Resume {
 public:
  Resume(CopyAhead& ahead, std::unique_lock<std::mutex>& lock) noexcept
      : ahead_(ahead), lock_(lock) {}
  Resume(const Resume&) = delete;
  Resume& operator=(const Resume&) = delete;
  Resume(Resume&&) = delete;
  Resume& operator=(Resume&&) = delete;
  ~Resume() {
    if (!lock_.owns_lock()) lock_.lock();
    ahead_.paused_ = false;
    ahead_.wake_all();
  }

 private:
  CopyAhead& ahead_;
  std::unique_lock<std::mutex>& lock_;
};

// Under the lock, for the job just taken off: its file goes, and the walking
// thread makes it as one thread would, with nothing else running, so that
// nothing it does can meet a copy ahead.
void CopyAhead::redo(std::unique_lock<std::mutex>& lock, std::uint64_t number, Job& job) {
  const Resume resume(*this, lock);
  paused_ = true;
  wait_for(lock, [this] { return quiet(); });
  drop_file(job);
  drop_holders();
  // A file made under its name before its copy failed is ours: it goes.
  files_.remove(place_of(number), true);
  // Later files go too where they could change what the walking thread
  // meets: named ones always (names that differ may reach one file, in a
  // directory that ignores case); nameless ones where the input itself is
  // about to be replaced, or where their space or descriptors may be what
  // failed.
  if (!nameless_ || job.names_input || platform::is_out_of_space(job.error) ||
      platform::is_out_of_descriptors(job.error) || later_files_take_space(job)) {
    undo_later_jobs();
  }
  lock.unlock();
  // Nothing runs: where the walking thread finds no descriptor for the
  // member, the files made ahead may go (create_in_turn).
  struct Redoing {
    explicit Redoing(CopyAhead* run) noexcept : previous(std::exchange(t_redoing, run)) {}
    Redoing(const Redoing&) = delete;
    Redoing& operator=(const Redoing&) = delete;
    Redoing(Redoing&&) = delete;
    Redoing& operator=(Redoing&&) = delete;
    ~Redoing() { t_redoing = previous; }
    CopyAhead* previous;
  };
  const Redoing redoing(this);
  receiver_.redo(number);
}

// Whether nameless files made ahead may take the space that `job`, made in
// its turn, needs (with some room for the file system's own blocks): where
// the disk is about to fill, they go first, so that it fills where it
// fills for one thread.
bool CopyAhead::later_files_take_space(const Job& job) const noexcept {
  constexpr std::uint64_t kRoom = std::uint64_t{1} << 20;
  // Called after drop_holders: a holder still open is a nameless file's
  // (whose first handle its worker may have closed).
  const bool held = std::any_of(jobs_.begin(), jobs_.end(), [](const Job& ahead) {
    return ahead.file.is_open() || ahead.holder.is_open();
  });
  return held && platform::free_space_in(directory_) < job.length + kRoom;
}

// Under the lock, with nothing running: the files made ahead of the jobs
// still in flight go, and the jobs start again once the walking thread has
// made its file.
void CopyAhead::undo_later_jobs() noexcept {
  for (std::uint64_t number = head_; number != tail_; ++number) {
    const std::size_t place = place_of(number);
    Job& job = jobs_.at(place);
    if (job.state == Job::State::waiting) continue;
    // A nameless job already to be redone holds nothing: it stays so.
    if (nameless_ && job.state == Job::State::done && job.over == Over::redo) continue;
    drop_file(job);
    files_.remove(place);
    job.taken = 0;
    job.over = Over::written;
    job.copy = {};
    job.error = 0;
    job.names_input = false;
    job.state = Job::State::waiting;
    ++waiting_;
    waiting_bytes_ += job.length;
  }
}

// Closes both handles of the job's file: a nameless one is gone with them.
void CopyAhead::drop_file(Job& job) noexcept {
  if (job.file.is_open()) (void)job.file.close();
  if (job.holder.is_open()) (void)job.holder.close();
}

void CopyAhead::work_on(void* self) noexcept {
  static_cast<CopyAhead*>(self)->work();
}

// Under the lock: the next part of a file already made, earliest job first,
// else the next files to make (a few small ones at once, so that the lock is
// taken once for them all); a job's parts one after another, and where files
// have names from the start, at most kMostBytesAhead bytes of the jobs after
// the oldest. How many tasks.
std::size_t CopyAhead::take_tasks(std::span<Task, kBatch> tasks, bool large_only) noexcept {
  if (paused_ || stopping_) return 0;
  std::uint64_t ahead = 0;
  const std::uint64_t most_ahead =
      nameless_ ? std::numeric_limits<std::uint64_t>::max() : kMostBytesAhead;
  if (!nameless_) {
    for (std::uint64_t number = head_ + 1; number < tail_; ++number) {
      ahead += jobs_.at(place_of(number)).taken;
    }
  }
  std::size_t count = 0;
  std::uint64_t batch_bytes = 0;
  for (const bool make : {false, true}) {
    for (std::uint64_t number = head_; number != tail_; ++number) {
      const std::size_t place = place_of(number);
      Job& job = jobs_.at(place);
      const bool ready = make ? job.state == Job::State::waiting
                              : job.state == Job::State::copying && !job.running;
      if (!ready || (large_only && job.length < kLargeJob)) continue;
      const std::uint64_t length = std::min(kPartSize, job.length - job.taken);
      if (number != head_ && ahead + length > most_ahead) return count;
      // A part of a long job goes alone; small new files go together.
      if (count != 0 && (!make || batch_bytes + length > kBatchBytes)) return count;
      tasks[count++] = {place, make, job.taken, length};
      if (number != head_ && !nameless_) ahead += length;
      batch_bytes += length;
      job.taken += length;
      job.running = true;
      if (make) {
        job.state = Job::State::making;
        --waiting_;
        waiting_bytes_ -= job.length;
      }
      if (!make || count == kBatch) return count;
    }
  }
  return count;
}

// Under the lock: whether small jobs enough for a batch wait. Waking a
// worker costs the waker some microseconds: small jobs are left to wait
// until one worker can take several of them.
bool CopyAhead::batch_waits() const noexcept {
  return waiting_ >= kBatch || waiting_bytes_ >= kBatchBytes;
}

// Under the lock, for a new job or part: which workers to wake, if any, so
// that an idle one that may take it wakes (for a large one, one of those
// for large jobs first), or one watching sees it. A worker woken is no
// longer counted idle, so that the tasks handed out before it runs do not
// wake it again (each wake is a system call).
std::condition_variable* CopyAhead::worker_to_wake(bool large) noexcept {
  if (large && large_idle_ != 0) {
    --large_idle_;
    return &large_work_;
  }
  if (watching_ != 0) {
    // A watching worker sees it without being woken.
    posted_.store(true, std::memory_order_release);
    return nullptr;
  }
  if (idle_ != 0) {
    --idle_;
    return &work_;
  }
  return nullptr;
}

// Under the lock: a worker waits on `work` until woken, counted among the
// `idle` until it is woken (or wakes by itself) and among the `sleeping`
// until it runs.
void CopyAhead::sleep(std::unique_lock<std::mutex>& lock, std::condition_variable& work, unsigned& idle,
                      unsigned& sleeping) noexcept {
  ++idle;
  ++sleeping;
  work.wait(lock);
  --sleeping;
  idle = std::min(idle, sleeping);
}

// Under the lock: whether a worker that takes small jobs is awake (copying,
// or watching for tasks).
bool CopyAhead::small_worker_awake() const noexcept {
  return sleeping_ < std::min(workers_, kAllJobsWorkers);
}

// Under the lock: every worker is to look for tasks again.
void CopyAhead::wake_all() noexcept {
  posted_.store(true, std::memory_order_release);
  idle_ = 0;
  large_idle_ = 0;
  work_.notify_all();
  large_work_.notify_all();
}

// Under the lock, for a worker out of tasks: it watches for new ones
// without the lock for kWatchTime. Whether some were posted meanwhile.
bool CopyAhead::watch(std::unique_lock<std::mutex>& lock) noexcept {
  ++watching_;
  lock.unlock();
  const auto until = std::chrono::steady_clock::now() + kWatchTime;
  bool seen = false;
  for (unsigned rounds = 1; !(seen = posted_.load(std::memory_order_acquire)); ++rounds) {
    platform::spin_pause();
    if (rounds % 32 == 0 && std::chrono::steady_clock::now() >= until) break;
  }
  take(lock);
  --watching_;
  // Seen by others too, it may be gone: this one watches again all the same.
  return posted_.exchange(false, std::memory_order_relaxed) || seen;
}

void CopyAhead::notify(std::condition_variable* waiting) noexcept {
  if (waiting != nullptr) waiting->notify_one();
}

void CopyAhead::work() noexcept {
  std::array<Task, kBatch> tasks{};
  std::unique_lock lock(mutex_);
  const bool large_only = begun_++ >= kAllJobsWorkers;
  // Those to wake for what the last tasks left, once the lock is let go.
  std::array<std::condition_variable*, 2> wake{};
  bool watched = false;  // and nothing was posted meanwhile
  for (;;) {
    const std::size_t count = take_tasks(tasks, large_only);
    if (count == 0) {
      for (std::condition_variable* waiting : std::exchange(wake, {})) notify(waiting);
      if (stopping_) return;
      if (watch_ && !large_only && !watched) {
        watched = !watch(lock);
        continue;
      }
      watched = false;
      if (large_only) {
        sleep(lock, large_work_, large_idle_, large_sleeping_);
      } else {
        sleep(lock, work_, idle_, sleeping_);
      }
      continue;
    }
    watched = false;
    // The next batch is another worker's.
    if (wake[1] == nullptr && batch_waits()) wake[1] = worker_to_wake(false);
    lock.unlock();
    for (std::condition_variable* waiting : std::exchange(wake, {})) notify(waiting);
    std::array<bool, kBatch> over{};
    for (std::size_t index = 0; index < count; ++index) over.at(index) = run(tasks.at(index));
    take(lock);
    bool more = false;
    for (std::size_t index = 0; index < count; ++index) {
      Job& job = jobs_.at(tasks.at(index).place);
      job.running = false;
      holders_open_ = holders_open_ || job.holder.is_open();
      job.state = over.at(index) ? Job::State::done : Job::State::copying;
      more = more || !over.at(index);
      if (walker_waits_for(job)) wake[0] = &over_;
    }
    // Parts are left only of jobs over kPartSize: large ones.
    if (more) wake[1] = worker_to_wake(true);
  }
}

// Without the lock: the job's file and range do not change while its one
// task runs. Whether the job is over.
bool CopyAhead::run(const Task& task) noexcept {
  Job& job = jobs_.at(task.place);
  if (task.make) {
    // The place's last file is named, and its first handle closed.
    if (job.holder.is_open()) (void)job.holder.close();
    platform::FileAhead made = files_.make(task.place, job.name.c_str());
    if (!made.file.is_open()) {
      job.over = Over::redo;
      job.error = made.error;
      return true;
    }
    job.file = std::move(made.file);
    if (holders_) job.holder = platform::second_handle(job.file);
  }
  const platform::CopyResult copied =
      job.from->copy_to(job.file, job.offset + task.start, task.length);
  if (copied.status == platform::CopyResult::Status::read_failed) {
    // What went into place stays, as with one thread: a nameless file is
    // named in its turn.
    job.over = Over::read_failed;
    job.copy = copied;
    if (!nameless_) {
      (void)job.file.close();
    } else {
      close_first_handle(job);
    }
    return true;
  }
  if (copied.status != platform::CopyResult::Status::ok) {
    drop_file(job);
    job.over = Over::redo;
    job.error = copied.error;
    return true;
  }
  if (task.start + task.length != job.length) return false;
  // A nameless file stays open until it is named (through its holder, if
  // it has one).
  if (nameless_) {
    close_first_handle(job);
  } else if (!job.file.close()) {
    job.over = Over::redo;
    job.error = platform::last_error();
  }
  return true;
}

// Without the lock, for a nameless file whose copy is over: where it has a
// holder, its first handle is closed here, on the worker, which tells of a
// failure as the walking thread's close would (each close flushes), so
// that the walking thread only names the file. A failure is a redo.
void CopyAhead::close_first_handle(Job& job) noexcept {
  if (!job.holder.is_open() || job.file.close()) return;
  job.error = platform::last_error();
  job.over = Over::redo;
  drop_file(job);
}

}  // namespace common
