/*
 * Turns the command line's items, taken strictly in the order typed, into paths with member names
 * in an Inputs. gather_pack_files keeps the state that an option sets for what follows it, the
 * current directory and a pending name, and hands each path to a Gatherer. That joins path and
 * directory, walks directories through its visitor and settles the name. Refused files are counted
 * and gathering goes on, while a list that is unreadable or malformed makes the whole result
 * empty.
 */
#include "pack_files.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

#include "platform.hpp"
#include "selection.hpp"
#include "tree_walk.hpp"

namespace vok {

namespace {

// Holds references to the rules, the inputs and the context, so it must not outlive the call that
// made it.
class Gatherer {
 public:
  Gatherer(const std::vector<NameTransform>& rules, bool quiet, Inputs& into, Context& context)
      : rules_(rules), quiet_(quiet), into_(into), context_(context) {}

  // `given` as typed, relative to `directory` (the last -C) unless absolute;
  // `name` the member name given for it, if any.
  void add(std::string_view given, const std::string& directory, std::string name) {
    // An empty path is not joined to the directory: "" after -C d stays "" and does not become
    // "d/", which would name the directory itself.
    const bool relative = !given.empty() && !platform::is_absolute(given);
    std::string path = relative && !directory.empty() ? directory + "/" + std::string(given)
                                                      : std::string(given);
    // DIR/. is walked as DIR, its files named ./NAME as given.
    if (path.size() > 2 && path.ends_with("/.")) path.resize(path.size() - 2);
    // "/." keeps its two characters, since cutting it would leave an empty path. The walk gets
    // both the path to open and the path as typed, as --transform works on the latter.
    if (!given.empty() && platform::is_directory(path.c_str())) {
      if (!name.empty()) {
        context_.diagnose(path, "is a directory; a member name is given for one file only");
        ++refused_;
        return;
      }
      walk_tree(path, std::string(given), visitor_);
      return;
    }
    take(path, std::string(given), std::move(name));
  }

  [[nodiscard]] std::size_t refused() const noexcept { return refused_; }

 private:
  void take(const std::string& path, const std::string& given, std::string name) {
    // An explicit name wins over the rules. Files found in a walk come with no name, so the rules
    // do apply to them.
    if (name.empty() && !rules_.empty()) {
      name = given;
      // Each rule works on the result of the one before, so their order matters.
      for (const NameTransform& rule : rules_) name = rule.apply(name);
      // A rule that leaves nothing leaves the name empty; it is refused as
      // "names no file" rather than given the base name.
      if (name.empty()) {
        context_.diagnose(path, "the --transform rules leave it no name");
        ++refused_;
        return;
      }
    }
    // An empty name is passed on here only when there are no rules, and stands for the base name.
    into_.add(path, name);
  }

  const std::vector<NameTransform>& rules_;
  bool quiet_;
  Inputs& into_;
  Context& context_;
  std::size_t refused_ = 0;
  // The callbacks capture `this`, so a copy of a Gatherer would still report to the original.
  TreeVisitor visitor_{
      [this](const std::string& path, const std::string& given) { take(path, given, {}); },
      [this](const std::string& path, std::string_view why) {
        if (!quiet_) context_.diagnose(path, why);
      },
      [this](const std::string& path, platform::ErrorCode error) {
        context_.diagnose(path, platform::error_text(error));
        ++refused_;
      }};
};

}  // namespace

std::vector<NameTransform> transform_rules(const ParsedArgs& args) {
  std::vector<NameTransform> rules;
  std::ranges::transform(args.values("transform"), std::back_inserter(rules),
                         [](std::string_view rule) { return NameTransform(rule); });
  return rules;
}

std::optional<std::size_t> gather_pack_files(const ParsedArgs& args,
                                             const std::vector<NameTransform>& rules, bool quiet,
                                             Inputs& into, Context& context) {
  // --null and --name-tab hold for every list, wherever they stand on the command line; -C and
  // --name act only on what follows them.
  const bool null = args.has("null");
  const bool name_tab = args.has("name-tab");
  Gatherer gatherer(rules, quiet, into, context);
  std::string directory;
  std::string pending_name;
  for (const ParsedArgs::Item& item : args.in_order) {
    if (item.option.empty()) {
      // The exchange empties the pending name, so it serves one file only.
      gatherer.add(item.value, directory, std::exchange(pending_name, {}));
    } else if (item.option == "directory") {
      // Replaces the directory before it: after "-C a -C b", paths are relative to b, not a/b.
      directory = item.value;
    } else if (item.option == "name") {
      pending_name = item.value;
    } else if (item.option == "files-from") {
      std::size_t line = 0;
      std::string bad_line;
      const bool read = for_each_list_entry(item.value, null ? '\0' : '\n', context, [&](std::string_view path) {
        ++line;
        // Empty lines are counted first, so the number in a message matches the file. The callback
        // cannot stop the reading, so after a bad line it ignores the rest.
        if (path.empty() || !bad_line.empty()) return;
        std::string name = std::exchange(pending_name, {});
        if (name_tab) {
          const std::size_t tab = path.find('\t');
          // The first tab divides the line: "n<TAB>a<TAB>b" stores the path "a<TAB>b" as n. A tab
          // at the start would give an empty name and is refused.
          if (tab == std::string_view::npos || tab == 0) {
            bad_line = std::string(item.value) + ": line " + std::to_string(line);
            return;
          }
          name = std::string(path.substr(0, tab));
          path.remove_prefix(tab + 1);
        }
        gatherer.add(path, directory, std::move(name));
      });
      if (!read) return std::nullopt;
      if (!bad_line.empty()) {
        context.diagnose(bad_line, "not NAME<TAB>PATH (--name-tab)");
        return std::nullopt;
      }
    }
  }
  return gatherer.refused();
}

}  // namespace vok
