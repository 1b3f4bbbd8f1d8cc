#pragma once

// The edits of vok add, delete and rename, on a container opened for
// editing (ContainerEdit::open): each changes its members and writes it
// back in place.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "container_edit.hpp"
#include "reporter.hpp"
#include "selection.hpp"

namespace vok {

struct EditDone {
  int status = 0;
  bool committed = false;  // whether it came as far as writing the container back
};

// The members `selection` selects leave the container, each told to
// `deleted` (null: none); what it asks for and finds nothing of is said,
// and then nothing changes.
EditDone delete_members(ContainerEdit& edit, Selection& selection,
                   const std::function<void(std::string_view name)>& deleted, Reporter& context);

// The members named `old_name` take `new_name`, which no other member may
// hold (ignoring case); with `verbose`, each is named (by its new name) as a
// note.
EditDone rename_member(ContainerEdit& edit, std::string_view old_name, const std::string& new_name,
                       Reporter& context, bool verbose = false);

// The inputs from `first` on (sized and checked: take_inputs) go in: each
// takes the place of the member tarvok leaves of its name (the last), or
// goes after the last member, in the order given; each named as a note
// with `notes.verbose`.
EditDone add_members(ContainerEdit& edit, std::size_t first, Notes notes, Reporter& context);

}  // namespace vok
