#pragma once

// vok check's findings: everything tarvok would refuse or trip over in a
// container, found before anything is written.

#include <cstdint>
#include <optional>

#include "container_file.hpp"
#include "listing.hpp"
#include "member_entry.hpp"
#include "reporter.hpp"

namespace vok {

// Where the findings go, in the order they are found.
class CheckSink {
 public:
  virtual void finding(const Finding& finding) = 0;
  // The member at `slot` is about to be checked (vok check -v names it).
  virtual void checking(std::uint64_t slot, const tarvok::MemberEntry& entry) = 0;

 protected:
  CheckSink() = default;
  CheckSink(const CheckSink&) = default;
  CheckSink& operator=(const CheckSink&) = default;
  ~CheckSink() = default;
};

struct CheckCounts {
  unsigned errors = 0;
  unsigned notes = 0;
};

// Checks the container `path`, telling each finding to `sink`: how many
// errors and notes were found; nothing, after saying why to `reporter`,
// when the container cannot be read. Where it is `open` already, that is
// read, `path` naming it, and left open unless `closes_open` (then closed
// as one opened here is).
std::optional<CheckCounts> check_container(const char* path, CheckSink& sink, Reporter& reporter,
                                           tarvok::ContainerFile* open = nullptr,
                                           bool closes_open = false);

}  // namespace vok
