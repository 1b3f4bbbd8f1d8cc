// Both programs against what the process itself meets: stop signals while a
// member is written, standard descriptors closed at start, a small stack, few
// descriptors, the umask, and files that report no size yet have content.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "faults_fixture.hpp"

namespace {

using namespace faults;  // NOLINT(google-build-using-namespace)

// `prefix` and the number `i`, built so that GCC 12 sees no false overlap.
std::string numbered(const char* prefix, int i) {
  std::string name(prefix);
  name.append(std::to_string(i));
  return name;
}

// Sends `signal_number` to the program once `path` exists.
std::function<void(long)> signal_when_exists(const fs::path& path, int signal_number) {
  return [path, signal_number](long pid) {
    for (int i = 0; i < 30000 && !fs::exists(path); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(static_cast<pid_t>(pid), signal_number);
  };
}

TEST_F(Faults, AStopSignalLosesNoReportLine) {
  std::vector<testing_support::Member> members;
  std::string lines;
  for (int i = 0; i < 2000; ++i) {
    const std::string name = numbered("M", i);
    members.push_back({name, pattern(16, static_cast<unsigned>(i))});
    lines += name_line(name);
  }
  struct Case {
    int signal_number;
    std::size_t last_size;  // above 1 MiB the report is flushed before the copy
  };
  for (const Case c : {Case{SIGTERM, 2 << 20}, Case{SIGTERM, 1024}, Case{SIGINT, 1024},
                       Case{SIGHUP, 1024}}) {
    std::vector<testing_support::Member> all = members;
    all.push_back({"LAST", pattern(c.last_size, 7)});
    testing_support::write_file(dir / "c.tvk", pack(all));
    RunOptions options;
    // The copy of LAST waits until the signal.
    const fs::path began = dir.path().parent_path() / (dir.path().filename().string() + ".began");
    testing_support::signal_when_slow_copy_begins(options, 512, began, c.signal_number);
    const RunResult result = tarvok({"c.tvk"}, options);
    EXPECT_EQ(result.signal, c.signal_number) << c.signal_number << " " << c.last_size;
    // Members are copied ahead on other threads: LAST may have been made
    // before the earlier lines went out. Then the signal removes it, and the
    // report holds whole lines up to some member; either way no file is
    // left whose line was not written.
    const std::string report = lines + name_line("LAST");
    if (fs::exists(dir / "LAST")) {
      EXPECT_EQ(result.out, report) << c.signal_number << " " << c.last_size;
      EXPECT_EQ(testing_support::read_file(dir / "M1999"), pattern(16, 1999));
    } else {
      ASSERT_TRUE(report.starts_with(result.out)) << c.signal_number << " " << c.last_size;
      ASSERT_EQ(result.out.size() % name_line("M").size(), 0U);
      const std::size_t shown = result.out.size() / name_line("M").size();
      // The last member shown may have been stopped before its file was made.
      for (std::size_t i = 0; i + 1 < shown; ++i) EXPECT_TRUE(fs::exists(dir / members[i].name));
      for (std::size_t i = shown; i < members.size(); ++i) {
        EXPECT_FALSE(fs::exists(dir / members[i].name)) << members[i].name;
      }
    }
    fs::remove(began);
    fs::remove_all(dir.path());
    fs::create_directory(dir.path());
  }
}

TEST_F(Faults, ClosedStandardDescriptorsNeverReceiveFiles) {
  const Bytes a = pattern(48, 50);
  const Bytes blob = pattern(30, 51);
  struct Case {
    const char* what;
    bool in, out, err;
  };
  for (const Case& c : {Case{"stdin", true, false, false}, Case{"stdout", false, true, false},
                        Case{"stderr", false, false, true}, Case{"all", true, true, true}}) {
    testing_support::write_file(dir / "c.tvk", pack({{"A", a}, {"B", a}}));
    testing_support::write_file(dir / "B.dat", blob);
    testing_support::write_file(dir / "B.len", index_of({10, 30}));
    RunOptions options;
    options.close_stdin = c.in;
    options.close_stdout = c.out;
    options.close_stderr = c.err;
    RunResult result = tarvok({"c.tvk", "missing.tvk"}, options);
    EXPECT_EQ(result.status, 0) << c.what;
    if (!c.out) {
      EXPECT_EQ(result.out, name_line("A") + name_line("B") +
                                "catch missing.tvk: No such file or directory\n")
          << c.what;
    }
    result = lensplit({"B"}, options);
    EXPECT_EQ(result.status, 0) << c.what;
    if (!c.out) {
      EXPECT_EQ(result.out, "file size = 30\nB.000 size=  10\nB.001 size=  20\n") << c.what;
    }
    EXPECT_EQ(result.err, "") << c.what;
    // Exactly the members' and pieces' bytes: no report line in any of them.
    EXPECT_EQ(testing_support::snapshot(dir.path()),
              (std::map<std::string, Bytes>{{"c.tvk", pack({{"A", a}, {"B", a}})},
                                            {"A", a},
                                            {"B", a},
                                            {"B.dat", blob},
                                            {"B.len", index_of({10, 30})},
                                            {"B.000", Bytes(blob.begin(), blob.begin() + 10)},
                                            {"B.001", Bytes(blob.begin() + 10, blob.end())}}))
        << c.what;
    fs::remove_all(dir.path());
    fs::create_directory(dir.path());
  }
}

// The device numbers of those of the program's descriptors 0 to 2 that were
// closed at its start, once each is a device (what it is after two seconds
// otherwise); then `then`.
std::function<void(long)> devices_of_standard_descriptors(std::array<dev_t, 3>& devices,
                                                          std::array<bool, 3> closed,
                                                          const std::function<void()>& then) {
  return [&devices, closed, then](long pid) {
    for (int fd = 0; fd < 3; ++fd) {
      if (!closed[static_cast<std::size_t>(fd)]) continue;
      const std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
      // Until the program runs, the child holds the test's own descriptors.
      struct stat info {};
      for (int i = 0; i < 2000 && (stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      devices[static_cast<std::size_t>(fd)] = info.st_rdev;
    }
    then();
  };
}

TEST_F(Faults, ClosedDescriptorsAreTheNullDeviceWithInputsOnPipes) {
  // Over 1 MiB, so that the report is flushed before the copy.
  const Bytes big = pattern((1 << 20) + 4096, 52);
  const Bytes small = pattern(32, 53);
  const Bytes container = pack({{"BIG", big}, {"S", small}});
  const dev_t null_device = makedev(1, 3);
  struct Program {
    const char* what;
    fs::path binary;
    std::vector<std::string> args;
    const char* fifo;  // the input that is a FIFO, fed once the program runs
    Bytes fed;
    bool on_stdin;  // the input comes on standard input instead
    std::map<std::string, Bytes> files;
  };
  const Bytes blob = pattern((2 << 20) + 10, 54);
  const std::vector<Program> runs = {
      {"tarvok", tarvok_binary, {"c.fifo"}, "c.fifo", container, false, {{"BIG", big}, {"S", small}}},
      {"lensplit", lensplit_binary, {"B"}, "B.dat", blob, false,
       {{"B.000", Bytes(blob.begin(), blob.begin() + (1 << 20) + 1)},
        {"B.001", Bytes(blob.begin() + (1 << 20) + 1, blob.end())}}},
      {"vok extract -", VOK_BINARY, {"extract", "-"}, nullptr, container, true,
       {{"BIG", big}, {"S", small}}},
  };
  for (const Program& program : runs) {
    for (const bool all : {false, true}) {
      SCOPED_TRACE(std::string(program.what) + (all ? ", all closed" : ", standard output closed"));
      fs::remove_all(dir.path());
      fs::create_directory(dir.path());
      testing_support::write_file(dir / "B.len", index_of({(1 << 20) + 1, (2 << 20) + 10}));
      if (program.fifo != nullptr) {
        ASSERT_EQ(mkfifo((dir / program.fifo).c_str(), 0600), 0);
      }
      RunOptions options;
      options.cwd = dir.path();
      options.close_stdin = all && !program.on_stdin;
      options.close_stdout = true;
      options.close_stderr = all;
      if (program.on_stdin) options.stdin_data.assign(program.fed.begin(), program.fed.end());
      std::array<dev_t, 3> devices{};
      std::optional<FifoFeeder> feeder;
      const std::array<bool, 3> closed{options.close_stdin, true, options.close_stderr};
      options.while_running_with_pid = devices_of_standard_descriptors(devices, closed, [&] {
        if (program.fifo != nullptr) feeder.emplace(dir / program.fifo, program.fed);
      });
      const RunResult result = testing_support::run_program(program.binary, program.args, options);
      feeder.reset();
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(devices[1], null_device);
      if (options.close_stdin) {
        EXPECT_EQ(devices[0], null_device);
      }
      if (all) {
        EXPECT_EQ(devices[2], null_device);
      }
      // Exactly the members' and pieces' bytes: no report line in any.
      if (program.fifo != nullptr) fs::remove(dir / program.fifo);
      fs::remove(dir / "B.len");
      EXPECT_EQ(testing_support::snapshot(dir.path()), program.files);
    }
  }
}

#ifndef TESTS_UNDER_SANITIZER  // the sanitizer's runtime needs a larger stack
TEST_F(Faults, BothProgramsWorkOnA64KiBStack) {
  const Bytes a = pattern(112, 52);
  testing_support::write_file(dir / "c.tvk", pack({{"A", a}}));
  testing_support::write_file(dir / "B.dat", a);
  testing_support::write_file(dir / "B.len", index_of({100}));
  RunOptions options;
  options.stack_limit = 64 * 1024;
  RunResult result = tarvok({"c.tvk"}, options);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.out, name_line("A"));
  EXPECT_EQ(testing_support::read_file(dir / "A"), a);
  result = lensplit({"B"}, options);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.out, "file size = 112\nB.000 size= 100\n");
  EXPECT_EQ(result.status, 0);
}
#endif

TEST_F(Faults, FewDescriptorsAreEnough) {
  std::vector<testing_support::Member> members;
  for (int i = 0; i < 100; ++i) members.push_back({numbered("M", i), pattern(16, 53)});
  testing_support::write_file(dir / "many.tvk", pack(members));
  std::vector<std::string> failing;
  for (int i = 0; i < 60; ++i) {
    const std::string name = numbered("f", i).append(".tvk");
    testing_support::write_file(dir / name, pack({{numbered("BIG", i), pattern(64, 54)}}));
    failing.push_back(name);
  }
  RunOptions options;
  options.open_files_limit = 24;
  RunResult result = tarvok({"many.tvk"}, options);
  EXPECT_EQ(result.out.size(), 100U * name_line("M0").size());
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(fs::exists(dir / (numbered("M", i)))) << i;
  // Each container ends in a write error; none may keep a descriptor.
  options.file_size_limit = 32;
  result = tarvok(failing, options);
  std::string expected;
  for (int i = 0; i < 60; ++i) {
    expected += name_line(numbered("BIG", i)) + "catch unable to write to stream\n";
  }
  EXPECT_EQ(result.out, expected);
}

TEST_F(Faults, NewFilesTakeTheUmask) {
  for (const unsigned mask : {022U, 0U, 077U}) {
    testing_support::write_file(dir / "c.tvk", pack({{"NEW", pattern(16, 55)}, {"OLD", {}}}));
    testing_support::write_file(dir / "OLD", Bytes{1});
    fs::permissions(dir / "OLD", fs::perms::all);
    testing_support::write_file(dir / "B.dat", pattern(16, 56));
    testing_support::write_file(dir / "B.len", index_of({16}));
    RunOptions options;
    options.umask = mask;
    (void)tarvok({"c.tvk"}, options);
    (void)lensplit({"B"}, options);
    const auto expected = static_cast<fs::perms>(0666 & ~mask);
    EXPECT_EQ(fs::status(dir / "NEW").permissions(), expected) << mask;
    EXPECT_EQ(fs::status(dir / "OLD").permissions(), expected) << mask;
    EXPECT_EQ(fs::status(dir / "B.000").permissions(), expected) << mask;
    fs::remove_all(dir.path());
    fs::create_directory(dir.path());
  }
}

TEST_F(Faults, AFileThatReportsNoSizeIsReadToItsEnd) {
  // procfs files are regular files of size 0 that have content: "Linux\n".
  const fs::path ostype = "/proc/sys/kernel/ostype";
  if (!fs::exists(ostype)) GTEST_SKIP() << "no " << ostype;
  RunResult result = tarvok({ostype.string()});
  // Six bytes whose byte 4 is not NUL: the closing offset is cut off.
  EXPECT_EQ(result.out, "catch ArrayBoundsError tarvok(44)\n");
  fs::create_symlink(ostype, dir / "B.dat");
  testing_support::write_file(dir / "B.len", index_of({3, 6}));
  result = lensplit({"B"});
  EXPECT_EQ(result.out, "file size = 6\nB.000 size=   3\nB.001 size=   3\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(testing_support::read_file(dir / "B.000"), testing_support::bytes_of("Lin"));
  EXPECT_EQ(testing_support::read_file(dir / "B.001"), testing_support::bytes_of("ux\n"));
}

}  // namespace

namespace {

TEST_F(Faults, AStopSignalEndsAProgramBlockedOnAFullPipe) {
  // Far more report than a pipe holds, to a reader that never reads.
  std::vector<testing_support::Member> members;
  std::string lines;
  for (int i = 0; i < 20000; ++i) {
    const std::string name = numbered("M", i);
    members.push_back({name, {}});
    lines += name_line(name);
  }
  testing_support::write_file(dir / "c.tvk", pack(members));
  std::vector<std::uint32_t> ends(20000, 0);
  testing_support::write_file(dir / "B.dat", Bytes{});
  testing_support::write_file(dir / "B.len", index_of(ends));
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    for (const bool split : {false, true}) {
      RunOptions options;
      options.stdout_unread = true;
      options.timeout = std::chrono::seconds(60);
      // Once the output has filled the pipe, the program waits on it.
      options.while_running_with_pid = signal_when_exists(
          dir / (split ? "B.3000" : "M5000"), signal_number);
      const RunResult result = split ? lensplit({"B"}, options) : tarvok({"c.tvk"}, options);
      const std::string what = std::to_string(signal_number) + (split ? " lensplit" : " tarvok");
      EXPECT_FALSE(result.timed_out) << what;
      EXPECT_EQ(result.signal, signal_number) << what;
      // What was delivered is whole lines, the first ones of the report.
      ASSERT_FALSE(result.out.empty()) << what;
      EXPECT_EQ(result.out.back(), '\n') << what;
      if (!split) {
        EXPECT_EQ(result.out, lines.substr(0, result.out.size())) << what;
      } else {
        EXPECT_TRUE(result.out.starts_with("file size = 0\nB.000 size=   0\n")) << what;
      }
      fs::remove_all(dir.path());
      fs::create_directory(dir.path());
      testing_support::write_file(dir / "c.tvk", pack(members));
      testing_support::write_file(dir / "B.dat", Bytes{});
      testing_support::write_file(dir / "B.len", index_of(ends));
    }
  }
}

TEST_F(Faults, KernelTextFilesAreReadToTheirEnd) {
  // A sysfs file reports a page and holds a line; a procfs file reports 0.
  for (const fs::path& kernel_file :
       {fs::path("/sys/kernel/mm/transparent_hugepage/enabled"),
        fs::path("/proc/sys/kernel/ostype")}) {
    if (!fs::exists(kernel_file)) continue;
    const Bytes content = testing_support::read_file(kernel_file);
    ASSERT_FALSE(content.empty()) << kernel_file;
    // The same bytes in an ordinary file give the same outcome.
    testing_support::TempDir plain;
    testing_support::write_file(plain / "c.tvk", content);
    testing_support::write_file(plain / "B.dat", content);
    testing_support::write_file(plain / "B.len", index_of({3, 6}));
    RunOptions in_plain;
    in_plain.cwd = plain.path();
    const RunResult expected_container = tarvok({"c.tvk"}, in_plain);
    const RunResult expected_blob = lensplit({"B"}, in_plain);

    const RunResult container = tarvok({kernel_file.string()});
    EXPECT_EQ(container.out, expected_container.out) << kernel_file;
    fs::create_symlink(kernel_file, dir / "B.dat");
    testing_support::write_file(dir / "B.len", index_of({3, 6}));
    const RunResult blob = lensplit({"B"});
    EXPECT_EQ(blob.out, expected_blob.out) << kernel_file;
    EXPECT_EQ(blob.status, expected_blob.status) << kernel_file;
    EXPECT_EQ(blob.status, 0) << kernel_file;
    fs::remove_all(dir.path());
    fs::create_directory(dir.path());
  }
  // The kernel's text file as a split index, read to its end: "Linux\n"
  // holds no whole entry after its 8-byte header.
  if (fs::exists("/proc/sys/kernel/ostype")) {
    testing_support::write_file(dir / "B.dat", pattern(8, 1));
    fs::create_symlink("/proc/sys/kernel/ostype", dir / "B.len");
    const RunResult result = lensplit({"B"});
    EXPECT_EQ(result.out, "file size = 8\n");
    EXPECT_EQ(result.status, 0);
  }
}

}  // namespace

namespace {

using namespace faults;  // NOLINT(google-build-using-namespace)

// A program killed outright (no handler runs) while it copies a member or
// piece over 1 MiB has already handed over the report lines before it: the
// report is flushed before such copies, not only at the end.
TEST_F(Faults, TheReportIsFlushedBeforeALargeCopy) {
  const Bytes big = pattern((1 << 20) + 64, 70);
  testing_support::write_file(dir / "c.tvk", pack({{"A", pattern(16, 71)}, {"BIG", big}}));
  testing_support::write_file(dir / "B.dat", big);
  testing_support::write_file(dir / "B.len", index_of({16, (1 << 20) + 64}));
  struct Case {
    bool tarvok;
    const char* created;  // the file whose copy is slowed, then killed
    std::string out;
  };
  for (const Case& c : {Case{true, "BIG", name_line("A") + name_line("BIG")},
                        Case{false, "B.001", "file size = 1048640\nB.000 size=  16\n"}}) {
    SCOPED_TRACE(c.created);
    RunOptions options;
    inject(options, "slow", 1 << 20);
    // The copy waits a minute: well after the file is made, it is still on.
    options.while_running_with_pid = [&](long pid) {
      signal_when_exists(dir / c.created, 0)(pid);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      kill(static_cast<pid_t>(pid), SIGKILL);
    };
    const RunResult result = c.tarvok ? tarvok({"c.tvk"}, options) : lensplit({"B"}, options);
    EXPECT_EQ(result.signal, SIGKILL);
    EXPECT_EQ(result.out, c.out);
  }
}

// A stop signal that the parent set to be ignored (nohup) stays ignored;
// the others still stop the program.
TEST_F(Faults, ASignalIgnoredAtStartStaysIgnored) {
  testing_support::write_file(dir / "c.tvk", pack({{"BIG", pattern((1 << 20) + 16, 72)}}));
  RunOptions options;
  inject(options, "slow", 1 << 20);
  bool alive_after_hangup = false;
  options.while_running_with_pid = [&](long pid) {
    signal_when_exists(dir / "BIG", 0)(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(static_cast<pid_t>(pid), SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    alive_after_hangup = kill(static_cast<pid_t>(pid), 0) == 0;
    kill(static_cast<pid_t>(pid), SIGTERM);
  };
  const RunResult result = testing_support::run_program(
      "/bin/sh", {"-c", "trap '' HUP; exec \"$0\" c.tvk", tarvok_binary.string()},
      [&] {
        options.cwd = dir.path();
        return options;
      }());
  EXPECT_TRUE(alive_after_hangup);
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_EQ(result.out, name_line("BIG"));
}

// One byte through a pipe: the smallest write there is.
TEST_F(Faults, AOneBytePieceFromAPipe) {
  ASSERT_EQ(mkfifo((dir / "B.dat").c_str(), 0600), 0);
  testing_support::write_file(dir / "B.len", index_of({1, 1}));
  RunOptions options;
  std::optional<FifoFeeder> feeder;
  options.while_running = [&] { feeder.emplace(dir / "B.dat", Bytes{0x5a}); };
  const RunResult result = lensplit({"B"}, options);
  feeder.reset();
  EXPECT_EQ(result.out, "file size = 1\nB.000 size=   1\nB.001 size=   0\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(testing_support::read_file(dir / "B.000"), Bytes{0x5a});
  EXPECT_EQ(testing_support::read_file(dir / "B.001"), Bytes{});
}

}  // namespace
