#pragma once

#include "output.hpp"

namespace tarvok {

// Extracts every member of the container at `path` into the current
// directory, printing a "name : " line for each. Raises an Error on the first
// failure; members written before it stay.
void extract_container(const char* path, common::Output& out);

}  // namespace tarvok
