#pragma once

// A container rewritten in place, for vok add, delete and rename: the new
// container is written under a temporary name beside it and renamed over it
// only once whole, as pack -o --force writes (the container must be a
// regular file of one link; a stop signal removes the temporary). It keeps
// the old container's permission bits, and the members it keeps are copied
// from the old one by the system. A container in which vok check finds an
// error is refused, saying which, unless `force`; then the members up to
// where the walk fails are kept as they are.

#include <memory>
#include <optional>
#include <string>

#include "container_file.hpp"
#include "container_writer.hpp"
#include "reporter.hpp"
#include "new_output.hpp"

namespace vok {

class ContainerEdit {
 public:
  ContainerEdit(std::string path, bool force) : output_(path, true), path_(std::move(path)), force_(force) {}

  // Looks at the container and reads its directory: the status to end
  // with, after saying why, when it cannot be edited.
  std::optional<int> open(Reporter& context);

  // Its members in order, each an input that copies from the container;
  // what is to be written is left here.
  Inputs& inputs() noexcept { return inputs_; }
  [[nodiscard]] const std::string& path() const noexcept { return path_; }

  // Writes the inputs as the new container and puts it in place: the status.
  int commit(Notes notes, Reporter& context);

 private:
  NewOutput output_;
  std::string path_;
  bool force_;
  std::unique_ptr<tarvok::ContainerFile> container_;
  std::uint32_t permissions_ = 0;
  Inputs inputs_;
};

}  // namespace vok
