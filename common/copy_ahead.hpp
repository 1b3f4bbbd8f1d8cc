#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform.hpp"
#include "source_file.hpp"

namespace common {

// How the copies of an input are shared out: how many threads copy beside
// the one that walks it, and below what an input stays on that one thread.
// Starting and ending the threads costs about half a millisecond: below
// some 384 members of 4 KiB or 2 MiB of data, one thread is faster.
struct CopyPlan {
  unsigned workers = 0;
  std::uint64_t alone_below_members = 384;
  std::uint64_t alone_below_bytes = std::uint64_t{2} << 20;
};
// The most workers a plan may ask for (and a machine's plan takes). Those
// beyond the first kAllJobsWorkers copy only large members: small files
// made in one directory gain nothing from more threads (the directory's
// lock and the walking thread's turn of each are what bound them), large
// copies do, until memory's bandwidth bounds them.
inline constexpr unsigned kMostWorkers = 8;
inline constexpr unsigned kAllJobsWorkers = 4;
inline constexpr std::uint64_t kLargeJob = std::uint64_t{1} << 20;

// This machine's plan: min(kMostWorkers, usable processors - 1) workers.
CopyPlan machine_copy_plan() noexcept;
// The plan that CopyAhead follows: the machine's, unless one was set (by the
// tests, which compare the threaded copies with the one-thread ones).
CopyPlan copy_plan() noexcept;
void set_copy_plan(const CopyPlan& plan) noexcept;

// The file a walking thread makes itself, in its turn, as
// platform::create_output_file makes it; where no descriptor can be had
// while other runs of the process hold files in flight, it tries again as
// they are received (for about a second at most), so that a member fails
// for want of descriptors only where one run alone would.
platform::CreatedFile create_in_turn(const platform::OutputDirectory& directory, const char* name,
                                     std::span<const platform::File* const> inputs,
                                     platform::Existing existing = platform::Existing::replace);

// Where job `job` is kept while in flight: jobs in flight never share one.
constexpr std::size_t place_of(std::uint64_t job) noexcept {
  return static_cast<std::size_t>(job % platform::kFilesAhead);
}

// Told of the copies in their order, on the walking thread, with no lock
// held: the workers go on meanwhile.
class CopyReceiver {
 public:
  CopyReceiver() = default;
  CopyReceiver(const CopyReceiver&) = delete;
  CopyReceiver& operator=(const CopyReceiver&) = delete;
  CopyReceiver(CopyReceiver&&) = delete;
  CopyReceiver& operator=(CopyReceiver&&) = delete;

  // Every copy before `job` has been received: its turn has come.
  virtual void reached(std::uint64_t job) = 0;
  // The copy `job` is whole, under its name.
  virtual void written(std::uint64_t job) = 0;
  // Reading the input failed as `failed` says; what was copied before is
  // under the copy's name, as one thread leaves it. It ends the input.
  virtual void read_failed(std::uint64_t job, const platform::CopyResult& failed) = 0;
  // Nothing of the copy `job` is in place (its name was taken, or making,
  // writing or closing its file failed, or no buffer could be had), and no
  // other copy is running: the receiver does now what one thread would. It
  // may throw to end the input.
  virtual void redo(std::uint64_t job) = 0;

 protected:
  ~CopyReceiver() = default;
};

// Copies byte ranges of one input into new files on worker threads, ahead
// of the walking thread, and tells `receiver` of them in the order they
// were handed out, so that what the user sees is what one thread would
// give. Where the system can, a file made ahead has no name until its turn,
// when the walking thread gives it one: at any moment, the names in the
// output directory are those one thread would have left. Work ahead is
// bounded by files (kJobsAhead, and the descriptors to spare), and where
// the files have names from the start, also by kMostBytesAhead of data
// beyond the oldest copy not yet received. A range is copied in parts of
// 16 MiB, one after another, so that a long one may start ahead too.
// On destruction (at the end, or when a receiver threw) it waits for the
// running copies and drops every file made ahead of its turn.
class CopyAhead {
 public:
  // Files are made in `directory`, which outlives it; names handed out are
  // names in it.
  CopyAhead(CopyReceiver& receiver, const platform::OutputDirectory& directory) noexcept;
  CopyAhead(const CopyAhead&) = delete;
  CopyAhead& operator=(const CopyAhead&) = delete;
  CopyAhead(CopyAhead&&) = delete;
  CopyAhead& operator=(CopyAhead&&) = delete;
  ~CopyAhead();

  // Whether the input's next range, of `length` bytes, goes to the workers:
  // not until the input has shown as many ranges or bytes as the plan says
  // (or, told so first, is itself that large), and only where threads
  // could be had. Asked once for every range.
  bool goes_ahead(std::uint64_t length);
  // The whole input's size, where it is known before its first range.
  void expect(std::uint64_t input_bytes) noexcept { expected_bytes_ = input_bytes; }

  // Whether `name` is that of a copy handed out and not yet received.
  [[nodiscard]] bool in_flight(std::string_view name) const noexcept;

  // Hands out the copy of the `length` bytes at `offset` of `from` to a new
  // file `name`, after telling the receiver of what is over, waiting where
  // the work ahead is at its bound; the copy's job number (0, 1, ...).
  // Nothing where the name was looked at and found taken: the member is the
  // walking thread's, in its turn.
  std::optional<std::uint64_t> hand_out(std::string_view name, SourceFile& from,
                                        std::uint64_t offset, std::uint64_t length);

  // Tells the receiver of every copy handed out; then none is running.
  void finish();

  // While the walking thread redoes a job, with nothing running: the files
  // made ahead of later jobs go (and are made again after it), so that the
  // descriptors they hold are free for the walking thread's own file.
  void drop_files_ahead() noexcept;

  // The walk's next step, `step()`; where it throws, every copy handed out is
  // told of first, so that an earlier member's failure comes first.
  template <typename Step>
  auto next(Step&& step) {
    try {
      return step();
    } catch (...) {
      finish();
      throw;
    }
  }

 private:
  enum class Over { written, read_failed, redo };
  struct Job {
    enum class State { empty, waiting, making, copying, done };
    State state = State::empty;
    std::string name;
    std::uint64_t key = 0;  // of the name, to find it quickly
    SourceFile* from = nullptr;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    platform::File file;
    // A second handle of a nameless file (with holders_): the worker closes
    // the first once the copy is whole, the walking thread names the file
    // through this one, and a worker closes it before it makes the next
    // file of the place, so that neither close is the walking thread's.
    platform::File holder;
    std::uint64_t taken = 0;  // bytes of the parts begun
    bool running = false;     // a part is being copied
    bool reached = false;
    Over over = Over::written;
    platform::CopyResult copy{};  // with read_failed
    platform::ErrorCode error = 0;  // why a redo, where the system said
    bool names_input = false;       // the name is the input's own
  };
  struct Task {
    std::size_t place = 0;
    bool make = false;
    std::uint64_t start = 0;  // of the part, within the range
    std::uint64_t length = 0;
  };
  class Resume;

  static constexpr std::size_t kBatch = 4;
  static constexpr std::uint64_t kTellAtOnce = 4;
  static void work_on(void* self) noexcept;
  void work() noexcept;
  std::size_t take_tasks(std::span<Task, kBatch> tasks, bool large_only) noexcept;
  std::condition_variable* worker_to_wake(bool large) noexcept;
  static void notify(std::condition_variable* waiting) noexcept;
  bool watch(std::unique_lock<std::mutex>& lock) noexcept;
  static void sleep(std::unique_lock<std::mutex>& lock, std::condition_variable& work, unsigned& idle,
                    unsigned& sleeping) noexcept;
  void wake_all() noexcept;
  [[nodiscard]] bool batch_waits() const noexcept;
  [[nodiscard]] bool small_worker_awake() const noexcept;
  bool run(const Task& task) noexcept;
  static void close_first_handle(Job& job) noexcept;
  void start_workers();
  // Tells the receiver of what is over, in order; waits for the head job
  // while `until` says so.
  template <typename Until>
  void deliver(std::unique_lock<std::mutex>& lock, Until until);
  void reach(std::uint64_t number);
  bool tell(std::unique_lock<std::mutex>& lock, std::uint64_t number, std::uint64_t last);
  void redo(std::unique_lock<std::mutex>& lock, std::uint64_t number, Job& job);
  [[nodiscard]] bool quiet() const noexcept;  // no copy is running
  void undo_later_jobs() noexcept;
  static void drop_file(Job& job) noexcept;
  void drop_holders() noexcept;
  [[nodiscard]] bool later_files_take_space(const Job& job) const noexcept;
  template <typename Ready>
  void wait_for(std::unique_lock<std::mutex>& lock, Ready ready);
  [[nodiscard]] bool walker_waits_for(const Job& job) const noexcept;
  bool claim_descriptors(std::size_t count) noexcept;
  void give_back_descriptors(std::size_t count) noexcept;

  CopyReceiver& receiver_;
  CopyPlan plan_;
  const platform::OutputDirectory& directory_;
  platform::FilesAhead files_;
  std::size_t descriptor_ceiling_ = 0;  // of files in flight in the process
  std::size_t claimed_ = 0;  // descriptors of the process's budget held
  std::uint64_t seen_ranges_ = 0;
  std::uint64_t seen_bytes_ = 0;
  std::uint64_t expected_bytes_ = 0;
  bool started_ = false;
  unsigned workers_ = 0;
  bool decided_ = false;      // whether files are nameless, on the first hand-out
  bool nameless_ = false;
  bool holders_ = false;      // nameless files have holders: descriptors are plenty
  bool holders_open_ = false;  // some may be open (one was made since they were dropped)
  unsigned looks_left_ = 64;  // names still to look at before their copies
  std::size_t capacity_ = 0;  // jobs in flight at most
  std::array<platform::Thread, kMostWorkers> threads_;

  mutable std::mutex mutex_;
  std::condition_variable work_;        // workers wait for tasks
  std::condition_variable large_work_;  // those for large jobs only
  std::condition_variable over_;  // the walking thread waits for jobs
  std::array<Job, platform::kFilesAhead> jobs_;
  std::uint64_t head_ = 0;  // the oldest job not yet received
  std::uint64_t told_ = 0;  // the oldest job not yet told of (taken off, or not)
  std::uint64_t tail_ = 0;  // the next job's number
  std::size_t waiting_ = 0;           // jobs whose file is not begun
  std::uint64_t waiting_bytes_ = 0;   // their bytes
  unsigned idle_ = 0;          // workers waiting for a task, not yet woken
  unsigned large_idle_ = 0;    // of those for large jobs only
  unsigned sleeping_ = 0;      // workers waiting for a task, woken or not
  unsigned large_sleeping_ = 0;
  unsigned begun_ = 0;         // workers begun, which tells each its kind
  unsigned watching_ = 0;      // workers watching for tasks, not waiting
  std::atomic<bool> posted_ = false;  // tasks came for those watching
  bool watch_ = false;  // workers out of tasks watch before they wait
  bool walker_waits_ = false;  // the walking thread waits on over_
  bool paused_ = false;        // no copy is begun
  bool stopping_ = false;  // the workers end
};

// The base of a receiver: what it keeps of each copy in flight (`Entry`),
// found by job, and the engine that tells it of them.
template <typename Entry>
class CopiesInFlight : public CopyReceiver {
 public:
  // Waits for every copy handed out (and raises a failure of one).
  void finish() { ahead_.finish(); }
  template <typename Step>
  auto next(Step&& step) {
    return ahead_.next(std::forward<Step>(step));
  }

 protected:
  explicit CopiesInFlight(const platform::OutputDirectory& directory) noexcept
      : ahead_(*this, directory) {}
  ~CopiesInFlight() = default;

  bool goes_ahead(std::uint64_t length) { return ahead_.goes_ahead(length); }
  void expect(std::uint64_t input_bytes) noexcept { ahead_.expect(input_bytes); }
  // Hands the copy out, unless a copy of that name is in flight or its name
  // was found taken: then it is for the walking thread, in its turn, once
  // every earlier one is over.
  bool hand_out(std::string_view name, SourceFile& from, std::uint64_t offset,
                std::uint64_t length, Entry entry) {
    if (ahead_.in_flight(name)) return false;
    const std::optional<std::uint64_t> job = ahead_.hand_out(name, from, offset, length);
    if (!job) return false;
    entries_.at(place_of(*job)) = std::move(entry);
    return true;
  }
  Entry& entry(std::uint64_t job) { return entries_.at(place_of(job)); }

 private:
  std::array<Entry, platform::kFilesAhead> entries_{};
  CopyAhead ahead_;  // last: it ends before the entries go
};

}  // namespace common
