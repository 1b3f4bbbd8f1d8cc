#include "container_edits.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

#include "container_writer.hpp"
#include "escape.hpp"
#include "name_rules.hpp"
#include "status.hpp"

namespace vok {

EditDone delete_members(ContainerEdit& edit, Selection& selection,
                   const std::function<void(std::string_view name)>& deleted, Reporter& context) {
  Inputs& inputs = edit.inputs();
  auto& items = inputs.items();
  std::uint64_t index = 0;
  std::size_t kept = 0;
  for (const Input& member : items) {
    if (selection.selects(index++, inputs.name(member))) {
      if (deleted) deleted(inputs.name(member));
    } else {
      // `kept` is at most the position being read, so nothing unread is overwritten: without the
      // second of three, items 0 and 2 end up at 0 and 1.
      items[kept++] = member;
    }
  }
  items.resize(kept);
  const std::vector<std::string> missing = selection.unmatched(index);
  for (const std::string& text : missing) context.diagnose(edit.path(), text);
  if (!missing.empty()) return {kFailed, false};
  return {edit.commit({}, context), true};
}

EditDone rename_member(ContainerEdit& edit, std::string_view old_name, const std::string& new_name,
                       Reporter& context, bool verbose) {
  if (!name_fits(new_name, new_name, context)) return {kFailed, false};
  bool found = false;
  Inputs& inputs = edit.inputs();
  for (Input& member : inputs.items()) {
    const std::string_view name = inputs.name(member);
    if (name == old_name) {
      inputs.rename(member, new_name);
      found = true;
    } else if (folded_name(name) == folded_name(new_name)) {
      context.diagnose(edit.path(), escaped(new_name) + ": a member has this name already (" +
                                        escaped(name) + ")");
      return {kFailed, false};
    }
  }
  if (!found) {
    context.diagnose(edit.path(), no_such_member(old_name, true));
    return {kFailed, false};
  }
  if (verbose) {
    for (const Input& member : inputs.items()) {
      if (inputs.name(member) == new_name) context.note(escaped(new_name));
    }
  }
  return {edit.commit({}, context), true};
}

EditDone add_members(ContainerEdit& edit, std::size_t first, Notes notes, Reporter& context) {
  Inputs& inputs = edit.inputs();
  auto& items = inputs.items();
  const auto members = static_cast<std::ptrdiff_t>(first);
  std::size_t end = first;
  for (std::size_t index = first; index < items.size(); ++index) {
    const std::string key = folded_name(inputs.name(items[index]));
    // Searches backwards from item first - 1, so the last old member of the name is found and the
    // added inputs are not searched.
    const auto same = std::find_if(items.rend() - members, items.rend(),
                                   [&](const Input& member) { return folded_name(inputs.name(member)) == key; });
    if (notes.verbose) context.note(escaped(inputs.name(items[index])));
    if (same != items.rend()) {
      *same = items[index];
    } else {
      // With first 3 and item 4 replacing a member, item 5 moves to 4 and the size becomes 5.
      items[end++] = items[index];
    }
  }
  items.resize(end);
  return {edit.commit({notes.quiet, false}, context), true};
}

}  // namespace vok
