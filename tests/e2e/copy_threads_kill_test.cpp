// Killed at any moment, a threaded run leaves in the output directory what
// one thread would have left at some moment of its run: the files of a
// prefix of the members (the last one maybe short), what was there before
// for the rest, and no member reported before the last line without its
// whole file.

#include <signal.h>

#include <chrono>
#include <optional>
#include <thread>

#include "copy_fault_shim.hpp"
#include "copy_threads_fixture.hpp"

namespace copy_threads {
namespace {

struct Case {
  std::vector<Member> members;
  std::map<std::string, Bytes> before;  // files there before the run
};

bool is_prefix(const Bytes& part, const Bytes& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// Whether `files` is what one thread leaves once `done` members are written
// and member `done` is under way.
bool left_after(const Case& c, std::size_t done, const std::map<std::string, Bytes>& files) {
  std::map<std::string, const Bytes*> expected;
  for (const auto& [name, bytes] : c.before) expected[name] = &bytes;
  for (std::size_t i = 0; i < done; ++i) expected[c.members[i].name] = &c.members[i].bytes;
  const std::optional<std::string> busy =
      done < c.members.size() ? std::optional(c.members[done].name) : std::nullopt;
  for (const auto& [name, bytes] : files) {
    if (name == "c.tvk") continue;
    // The temporary of the replace path, left between its creation and its
    // rename over the file of the member under way.
    if (busy && expected.contains(*busy) && name.starts_with("." + *busy + ".") &&
        name.ends_with(".tmp")) {
      continue;
    }
    const auto found = expected.find(name);
    const bool as_before = found != expected.end() && *found->second == bytes;
    if (name == busy && (as_before || is_prefix(bytes, c.members[done].bytes))) continue;
    if (!as_before) return false;
  }
  for (const auto& [name, bytes] : expected) {
    if (!files.contains(name) && name != busy) return false;
  }
  return true;
}

std::size_t reported_lines(const std::string& out) {
  std::size_t lines = 0;
  for (std::size_t at = out.find("name : "); at != std::string::npos; at = out.find("name : ", at + 1)) {
    if (out.find('\n', at) != std::string::npos) ++lines;
  }
  return lines;
}

// With `shim`, a fault mode of the preloaded shim (named files made ahead
// where nameless ones are refused).
void kill_at_random_moments(int signal_number, int rounds, const std::string& shim = {}) {
  std::mt19937 random(static_cast<unsigned>(signal_number) * 7919U);
  Case c;
  for (std::size_t i = 0; i < 1500; ++i) {
    std::string name = "m" + std::to_string(i);
    if (random() % 6 == 0) name = "dup" + std::to_string(random() % 40);
    c.members.push_back(
        {name, testing_support::pattern(16 * (random() % 256), static_cast<unsigned>(i))});
  }
  for (const std::size_t i : {3U, 400U, 900U, 1400U}) {
    c.before[c.members[i].name] = testing_support::pattern(333, 4);
  }
  const Bytes container = container_of(c.members);
  int cut_short = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    testing_support::TempDir dir;
    testing_support::write_file(dir / "c.tvk", container);
    for (const auto& [name, bytes] : c.before) testing_support::write_file(dir / name, bytes);
    RunOptions options;
    options.cwd = dir.path();
    options.timeout = std::chrono::seconds(60);
    if (!shim.empty()) testing_support::inject(options, shim);
    const auto delay = std::chrono::microseconds(random() % 40000);
    options.while_running_with_pid = [delay, signal_number](long pid) {
      std::this_thread::sleep_for(delay);
      (void)::kill(static_cast<pid_t>(pid), signal_number);
    };
    const RunResult result =
        testing_support::run_program(COPY_THREADS_BINARY, {"tarvok", "4", "c.tvk"}, options);
    ASSERT_FALSE(result.timed_out);
    const std::map<std::string, Bytes> files = testing_support::snapshot(dir.path());
    if (result.signal == signal_number) ++cut_short;
    const std::size_t lines = reported_lines(result.out);
    bool found = false;
    for (std::size_t done = lines == 0 ? 0 : lines - 1; done <= c.members.size() && !found; ++done) {
      found = left_after(c, done, files);
    }
    EXPECT_TRUE(found) << files.size() << " files after " << lines << " lines";
  }
  EXPECT_GT(cut_short, rounds / 4);  // most runs were stopped part-way
}

TEST(CopyThreadsKilled, SigkillLeavesAPrefixOfTheMembers) {
  kill_at_random_moments(SIGKILL, 150);
}

TEST(CopyThreadsKilled, SigtermLeavesAPrefixOfTheMembers) {
  kill_at_random_moments(SIGTERM, 60);
}

// Where no nameless file can be made, files made ahead have their names
// from the start: the programs' stop handler must remove every one of them
// that is not yet reported.
TEST(CopyThreadsKilled, SigtermLeavesAPrefixWhereFilesCannotBeNameless) {
  kill_at_random_moments(SIGTERM, 60, "notmpfile");
}

}  // namespace
}  // namespace copy_threads
