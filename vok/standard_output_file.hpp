#pragma once

#include "platform.hpp"

namespace vok {

// Standard output as a file to copy bytes into, for as long as this lives;
// never closed here.
class StandardOutputFile {
 public:
  StandardOutputFile() noexcept : file_(platform::standard_output_file()) {}
  StandardOutputFile(const StandardOutputFile&) = delete;
  StandardOutputFile& operator=(const StandardOutputFile&) = delete;
  StandardOutputFile(StandardOutputFile&&) = delete;
  StandardOutputFile& operator=(StandardOutputFile&&) = delete;
  ~StandardOutputFile() { (void)file_.release(); }
  platform::File& file() noexcept { return file_; }

 private:
  platform::File file_;
};

}  // namespace vok
