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

class Gatherer {
 public:
  Gatherer(const std::vector<NameTransform>& rules, bool quiet, Context& context)
      : rules_(rules), quiet_(quiet), context_(context) {}

  // `given` as typed, relative to `directory` (the last -C) unless absolute;
  // `name` the member name given for it, if any.
  void add(std::string_view given, const std::string& directory, std::string name) {
    const bool relative = !given.empty() && !platform::is_absolute(given);
    std::string path = relative && !directory.empty() ? directory + "/" + std::string(given)
                                                      : std::string(given);
    // DIR/. is walked as DIR, its files named ./NAME as given.
    if (path.size() > 2 && path.ends_with("/.")) path.resize(path.size() - 2);
    if (!given.empty() && platform::is_directory(path.c_str())) {
      if (!name.empty()) {
        context_.diagnose(path, "is a directory; a member name is given for one file only");
        ++found_.refused;
        return;
      }
      walk_tree(path, std::string(given), visitor_);
      return;
    }
    take(std::move(path), std::string(given), std::move(name));
  }

  PackFiles done() && { return std::move(found_); }

 private:
  void take(std::string path, const std::string& given, std::string name) {
    if (name.empty() && !rules_.empty()) {
      name = given;
      for (const NameTransform& rule : rules_) name = rule.apply(name);
      // A rule that leaves nothing leaves the name empty; it is refused as
      // "names no file" rather than given the base name.
      if (name.empty()) {
        context_.diagnose(path, "the --transform rules leave it no name");
        ++found_.refused;
        return;
      }
    }
    found_.files.push_back({std::move(path), std::move(name)});
  }

  const std::vector<NameTransform>& rules_;
  bool quiet_;
  Context& context_;
  PackFiles found_;
  TreeVisitor visitor_{
      [this](std::string path, const std::string& given) { take(std::move(path), given, {}); },
      [this](const std::string& path, std::string_view why) {
        if (!quiet_) context_.diagnose(path, why);
      },
      [this](const std::string& path, platform::ErrorCode error) {
        context_.diagnose(path, platform::error_text(error));
        ++found_.refused;
      }};
};

}  // namespace

std::vector<NameTransform> transform_rules(const ParsedArgs& args) {
  std::vector<NameTransform> rules;
  std::ranges::transform(args.values("transform"), std::back_inserter(rules),
                         [](std::string_view rule) { return NameTransform(rule); });
  return rules;
}

std::optional<PackFiles> gather_pack_files(const ParsedArgs& args,
                                           const std::vector<NameTransform>& rules, bool quiet,
                                           Context& context) {
  const bool null = args.has("null");
  const bool name_tab = args.has("name-tab");
  Gatherer gatherer(rules, quiet, context);
  std::string directory;
  std::string pending_name;
  for (const ParsedArgs::Item& item : args.in_order) {
    if (item.option.empty()) {
      gatherer.add(item.value, directory, std::exchange(pending_name, {}));
    } else if (item.option == "directory") {
      directory = item.value;
    } else if (item.option == "name") {
      pending_name = item.value;
    } else if (item.option == "files-from") {
      const auto list = read_path_list(item.value, context);
      if (!list) return std::nullopt;
      std::string_view rest = *list;
      for (std::size_t line = 1; !rest.empty(); ++line) {
        const std::size_t end = rest.find(null ? '\0' : '\n');
        std::string_view path = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (path.empty()) continue;
        std::string name = std::exchange(pending_name, {});
        if (name_tab) {
          const std::size_t tab = path.find('\t');
          if (tab == std::string_view::npos || tab == 0) {
            std::string where(item.value);
            where += ": line ";
            where += std::to_string(line);
            context.diagnose(where, "not NAME<TAB>PATH (--name-tab)");
            return std::nullopt;
          }
          name = std::string(path.substr(0, tab));
          path.remove_prefix(tab + 1);
        }
        gatherer.add(path, directory, std::move(name));
      }
    }
  }
  return std::move(gatherer).done();
}

}  // namespace vok
