// Members and pieces copied on worker threads against the same build on one
// thread: for random inputs and for every kind of failure, at the first, a
// middle and the last member, the report, the status and the files left
// are the same.

#include "copy_threads_fixture.hpp"

namespace copy_threads {
namespace {

TEST(CopyThreads, RandomContainersAndBlobs) {
  std::mt19937 random(20261224);
  for (int round = 0; round < 6; ++round) {
    const std::vector<Member> members = random_members(random, 20 + random() % 80, round % 2 == 1);
    Invocation r{{"c.tvk"}, writes("c.tvk", container_of(members))};
    expect_same("tarvok", r, "container " + std::to_string(round));
    r.args = {"-v", "--exclude", "m1*", "c.tvk"};
    expect_same("extract", r, "vok extract of container " + std::to_string(round));

    Bytes blob = testing_support::pattern(random() % 300000, static_cast<unsigned>(round));
    Bytes index = testing_support::bytes_of("LENINDEX");
    std::uint32_t end = 0;
    for (int piece = 0; piece < 40; ++piece) {
      end = std::min<std::uint32_t>(static_cast<std::uint32_t>(blob.size()),
                                    end + static_cast<std::uint32_t>(random() % 20000));
      for (int i = 0; i < 4; ++i) index.push_back(static_cast<std::uint8_t>(end >> (8 * i)));
    }
    Invocation s{{"B"}, both(writes("B.dat", blob), writes("B.len", index))};
    expect_same("lensplit", s, "blob " + std::to_string(round));
  }
  // Members over 16 MiB, copied in parts, and several containers in a row.
  const std::vector<Member> large{{"big", testing_support::pattern(40 << 20, 1)},
                                  {"small", testing_support::pattern(64, 2)},
                                  {"next", testing_support::pattern(20 << 20, 3)}};
  expect_same("tarvok", Invocation{{"a.tvk", "b.tvk"},
                            both(writes("a.tvk", container_of(large)),
                                 writes("b.tvk", container_of(random_members(random, 30, true))))},
              "large members and two containers", {1U, 3U, 6U, 8U});
  // Members of 1 MiB and more among small ones, for the workers that copy
  // only those, with a name taken and repeated names.
  std::vector<Member> sizes;
  for (unsigned i = 0; i < 500; ++i) {
    const std::size_t size = i % 7 == 3 ? (std::size_t{1} << 20) + 16 * (random() % 65536) : 16 * (random() % 64);
    sizes.push_back({i % 50 == 9 ? "again" : "m" + std::to_string(i), testing_support::pattern(size, i)});
  }
  expect_same("tarvok", Invocation{{"c.tvk"}, both(writes("c.tvk", container_of(sizes)), writes("m100", Bytes(3, 1)))},
              "large and small members", {3U, 6U, 8U});
}

// Names found taken only in their turn (past the first members, whose
// names are looked at before they are copied): the members after them,
// copied and over already, are each told of in their turn.
TEST(CopyThreads, NamesFoundTakenInTheirTurnLoseNoLaterMember) {
  std::vector<Member> members;
  for (unsigned i = 0; i < 400; ++i) {
    members.push_back({"m" + std::to_string(i), testing_support::pattern(16 * (1 + i % 5), i)});
  }
  const Prepare taken = [](const fs::path& dir) {
    for (const char* name : {"m150", "m300", "B.150", "B.300"}) {
      testing_support::write_file(dir / name, testing_support::pattern(7, 7));
    }
  };
  for (int round = 0; round < 3; ++round) {
    expect_same("tarvok", Invocation{{"c.tvk"}, both(writes("c.tvk", container_of(members)), taken)},
                "files there before, round " + std::to_string(round));
    std::vector<std::uint32_t> ends;
    for (std::uint32_t piece = 1; piece <= 400; ++piece) ends.push_back(16 * piece);
    expect_same("lensplit",
                Invocation{{"B"}, both(both(writes("B.dat", testing_support::pattern(16 * 400, 3)),
                                            writes("B.len", testing_support::split_index(ends))),
                                       taken)},
                "pieces there before, round " + std::to_string(round));
  }
}

// Each failure at the first, a middle and the last of 40 members.
TEST(CopyThreads, EveryFailureEndsTheContainerWhereOneThreadEndsIt) {
  std::mt19937 random(7);
  const std::vector<Member> members = random_members(random, 40, false);
  for (const std::size_t at : {std::size_t{0}, std::size_t{20}, std::size_t{39}}) {
    const FailureAt f(members, at);
    const Bytes plain = container_of(members);
    const Invocation cases[] = {
        {{"c.tvk"}, writes("c.tvk", f.with([&](auto& m) { m[at].name = ".."; }))},
        {{"c.tvk"}, writes("c.tvk", f.with([&](auto& m) { m[at].name = "a/b"; }))},
        {{"c.tvk"}, both(writes("c.tvk", plain),
                         [&](const fs::path& dir) { fs::create_directory(dir / f.name()); })},
        {{"c.tvk"}, both(writes("c.tvk", plain), writes(f.name(), testing_support::pattern(99, 9)))},
        {{"c.tvk"}, writes("c.tvk", f.with([&](auto& m) { m[at].name = "dup"; m[5].name = "dup"; }))},
        // One file on Windows, two elsewhere; a device's name on Windows.
        {{"c.tvk"}, writes("c.tvk", f.with([&](auto& m) { m[at].name = "Dup"; m[5].name = "DUP"; }))},
        {{"c.tvk"}, writes("c.tvk", f.with([&](auto& m) { m[at].name = "NUL"; }))},
        {{"c.tvk"}, writes("c.tvk", [&] {
           Bytes bytes = plain;
           bytes[16 * at + 4] = 0xff;  // the window is not UTF-8
           return bytes;
         }())},
        {{"c.tvk"}, writes("c.tvk", [&] {
           Bytes bytes = plain;
           // The member ends before it starts: check 51.
           const std::size_t next = 16 * (at + 1);
           std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(next),
                     bytes.begin() + static_cast<std::ptrdiff_t>(next) + 4, 0);
           return bytes;
         }())},
        // Cut short half-way into the member (or before its last byte).
        {{"c.tvk"}, writes("c.tvk", Bytes(plain.begin(),
                                          plain.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                              f.offset + f.size / 2, plain.size() - 1))))},
        // The member takes the container's own name.
        {{"c.tvk"}, writes("c.tvk", f.with([&](auto& m) { m[at].name = "c.tvk"; }))},
    };
    int index = 0;
    for (const Invocation& c : cases) {
      const std::string what = "case " + std::to_string(index++) + f.where();
      expect_same("tarvok", c, what);
      // vok extract goes on past a member it cannot write, and may keep
      // what has a member's name.
      for (const char* option : {"-v", "-k", "--skip-old-files"}) {
        Invocation e = c;
        e.args = {option, "c.tvk"};
        expect_same("extract", e, std::string("vok extract ") + option + " " + what);
      }
    }
  }
}

TEST(CopyThreads, EveryFailureEndsTheSplitWhereOneThreadEndsIt) {
  const Bytes blob = testing_support::pattern(40 * 1000, 3);
  for (const std::size_t at : {std::size_t{0}, std::size_t{20}, std::size_t{39}}) {
    const std::string where = " at " + std::to_string(at);
    const auto ordinary = static_cast<std::uint32_t>(1000 * (at + 1));
    const std::string name = piece_name(at);
    const Prepare blob_file = writes("B.dat", blob);
    const Invocation cases[] = {
        {{"B"}, both(blob_file, writes("B.len", index_of_pieces(at, 50000, 40)))},  // past the blob: -3
        {{"B"}, both(blob_file, writes("B.len", [&] {  // an index cut short: -1
           Bytes bytes = index_of_pieces(at, ordinary, at + 1);
           bytes.resize(bytes.size() - 2);
           return bytes;
         }()))},
        {{"B"}, both(both(blob_file, writes("B.len", index_of_pieces(at, ordinary, 40))),
                     [&](const fs::path& dir) { fs::create_directory(dir / name); })},
        {{"B"}, both(both(blob_file, writes("B.len", index_of_pieces(at, ordinary, 40))),
                     writes(name, testing_support::pattern(5, 5)))},
    };
    int number = 0;
    for (const Invocation& c : cases) expect_same("lensplit", c, "case " + std::to_string(number++) + where);
  }
}

}  // namespace
}  // namespace copy_threads
