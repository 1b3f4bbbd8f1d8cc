// vok extract: tarvok's extraction, into a chosen directory, optionally of
// some members only, without clobbering if asked, with a failing status.

#include <array>
#include <optional>
#include <string>
#include <unordered_set>

#include "commands.hpp"
#include "container_input.hpp"
#include "container_walker.hpp"
#include "error.hpp"
#include "escape.hpp"
#include "format_error.hpp"
#include "member_name.hpp"
#include "member_writer.hpp"
#include "platform.hpp"
#include "status.hpp"
#include "utf8.hpp"

namespace vok {

namespace {

constexpr std::string_view kUsage =
    "Usage: vok extract [-C DIR] [-k] [-v] CONTAINER [NAME...]\n"
    "Extract the members of CONTAINER (\"-\" is standard input), or only the\n"
    "members NAME, as tarvok does: each member file is a new file of the user,\n"
    "never written through a link, and names that would leave the directory\n"
    "are refused. Nothing is printed on standard output unless -v is given.\n"
    "\n"
    "  -C, --directory=DIR    extract into DIR instead of the current directory\n"
    "  -k, --keep-old-files   leave a file that already has a member's name alone,\n"
    "                         say so on standard error, and go on\n"
    "  -v, --verbose          print each member's name (escaped as vok list does)\n"
    "  --help                 show this help and exit\n"
    "  --version              show the version and exit\n"
    "\n"
    "A failed member ends the extraction of the container. Exit status: 0 when\n"
    "every member was extracted, 1 when a member failed, was kept (-k) or is not\n"
    "in the container, or the container is damaged or cannot be read, 2 for a\n"
    "bad command line or a DIR that is not a directory.\n";

constexpr std::array kOptions = {OptionRule{"directory", 'C', true},
                                 OptionRule{"keep-old-files", 'k', false},
                                 OptionRule{"verbose", 'v', false}};

struct Request {
  const char* path = nullptr;
  std::unordered_set<std::string> wanted;  // empty: every member
  bool keep = false;
  bool verbose = false;
  std::optional<std::string> directory;
};

// Extracts what `request` asks for, noting in `found` the names it met;
// the status it earns.
int extract(const Request& request, std::unordered_set<std::string>& found, Context& context) {
  const char* path = request.path;
  std::uint64_t index = 0;
  std::string current;  // the member being written, escaped
  try {
    // The container is opened where it was named, then the directory changes.
    const auto container = open_container(path);
    if (request.directory) {
      const platform::ErrorCode error = platform::change_directory(request.directory->c_str());
      if (error != 0) {
        context.diagnose(*request.directory, platform::error_text(error));
        return kBadUsage;
      }
    }
    tarvok::ContainerWalker walker(*container);
    const platform::Existing existing =
        request.keep ? platform::Existing::keep : platform::Existing::replace;
    int status = kOk;
    while (const auto entry = walker.next()) {
      ++index;
      const std::string name(tarvok::member_file_name(entry->window));
      if (!request.wanted.empty() && !request.wanted.contains(name)) continue;
      found.insert(name);
      current = escaped(name);
      if (request.verbose) {
        context.out.write(current);
        context.out.write("\n");
      }
      if (common::valid_utf8_prefix(entry->window) != entry->window.size()) {
        throw tarvok::Utf8Error();
      }
      if (!tarvok::write_member_file(*container, walker, *entry, context.out, existing)) {
        context.diagnose(path, current + ": exists, kept");
        status = kFailed;
      }
      current.clear();
    }
    container->close();
    return status;
  } catch (const tarvok::FormatError& failed) {
    const std::uint64_t slot = failed.check() == 51 ? index - 1 : failing_slot(failed.check(), index);
    context.out.flush();
    context.diagnose(path, describe_format_failure(failed.check(), failed.check() == 33 ? 0 : slot));
  } catch (const tarvok::Utf8Error&) {
    context.out.flush();
    context.diagnose(path, current + ": the name window is not valid UTF-8");
  } catch (const tarvok::CreateError&) {
    context.out.flush();
    context.diagnose(path, current + ": cannot create the file: the name is refused, or what has "
                                     "it is not a plain file of its own");
  } catch (const tarvok::WriteError&) {
    context.out.flush();
    context.diagnose(path, current + ": unable to write to stream");
  } catch (const tarvok::OutOfMemoryError&) {
    context.out.flush();
    context.diagnose(path, "out of memory");
  } catch (const tarvok::Error& failed) {
    context.out.flush();
    context.diagnose({}, failed.message());
  }
  return kFailed;
}

}  // namespace

int run_extract(std::span<const char* const> args, Context& context) {
  const ParseResult parsed = parse_command_line(args, kOptions);
  if (const auto settled = settle_common_options(parsed, "extract", kUsage, context)) return *settled;
  const auto& operands = parsed.args.operands;
  if (operands.empty()) return context.usage_error("extract", "no container given");
  Request request;
  request.path = operands[0];
  request.wanted.insert(operands.begin() + 1, operands.end());
  request.keep = parsed.args.has("keep-old-files");
  request.verbose = parsed.args.has("verbose");
  if (const auto directory = parsed.args.value("directory")) {
    request.directory = std::string(*directory);
    if (!platform::is_directory(request.directory->c_str())) {
      context.diagnose(*request.directory, "not a directory");
      return kBadUsage;
    }
  }
  std::unordered_set<std::string> found;
  int status = extract(request, found, context);
  if (status == kBadUsage) return status;
  for (const char* name : std::span(operands).subspan(1)) {
    if (!found.contains(name)) {
      context.diagnose(request.path, escaped(name) + ": no such member");
      status = kFailed;
    }
  }
  return status;
}

}  // namespace vok
