/*
 * Extracts containers one after another under two layers of catching: the inner one turns a
 * container's failure into a line on `out` and goes on to the next path, the outer one reports on
 * `err` what still escapes.
 */
#include "run.hpp"

#include <new>
#include <string_view>

#include "error.hpp"
#include "extract_container.hpp"

namespace tarvok {

namespace {

void print_catch_line(std::string_view message, common::Output& out) {
  out.write("catch ");
  out.write(message);
  out.write("\n");
}

void last_resort(std::string_view description, common::Output& err) {
  err.write("Error: ");
  err.write(description);
  err.write("\n");
}

}  // namespace

void extract_all(std::span<const char* const> paths, common::Output& out) {
  for (const char* path : paths) {
    try {
      extract_container(path, out);
    } catch (const Error& error) {
      // If this write throws, the handlers beside it do not catch that: the loop ends, later paths
      // are not tried, and run reports it.
      print_catch_line(error.message(), out);
    } catch (const std::bad_alloc&) {
      print_catch_line(OutOfMemoryError().message(), out);
    }
  }
}

int run(std::span<const char* const> paths, common::Output& out, common::Output& err) {
  try {
    extract_all(paths, out);
    // Reached even when containers failed, since their failures ended as catch lines: the status
    // is 1 only when something escapes extract_all.
    return 0;
  } catch (const Error& error) {
    last_resort(error.description(), err);
  } catch (const std::bad_alloc&) {
    last_resort(OutOfMemoryError().description(), err);
  } catch (const std::exception& error) {
    last_resort(error.what(), err);
  }
  return 1;
}

}  // namespace tarvok
