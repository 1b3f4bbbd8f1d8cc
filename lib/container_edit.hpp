#pragma once

// A container rewritten in place, for vok add, delete and rename, by the
// replace protocol of every output (new_output.hpp): locked for the whole
// edit, the new container made beside it and named over it only once whole
// and synced, and only where it is still the file that was read. It keeps
// the old container's owner, group, mode and extended attributes as far as
// the user may, and the members it keeps are copied from the old one by the
// system. A container in which vok check finds an error is refused, saying
// which, unless `force`; then the members up to where the walk fails are
// kept as they are. So are bytes after the last member (check's note),
// which the new container would not hold.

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
  // The container as it was locked, which no input may be.
  [[nodiscard]] const std::optional<platform::FileIdentity>& written() const noexcept { return output_.replaced(); }

  // Writes the inputs as the new container and puts it in place: the status.
  int commit(Notes notes, Reporter& context);

 private:
  NewOutput output_;
  std::string path_;
  bool force_;
  std::unique_ptr<tarvok::ContainerFile> container_;
  Inputs inputs_;
};

}  // namespace vok
