/*
 * Keeps each input as a small fixed-size record whose path and name are reached through one packed
 * number into shared chunks of text. The field `where` has a meaning that depends on `from`:
 * set_identity, hold and keep each write it, and identity and source_of read it back under the
 * matching meaning. keep_from has to run before who or source_of is asked about a kept member,
 * since both take the container from there.
 */
#include "inputs.hpp"

#include <algorithm>

#include "escape.hpp"
#include "platform.hpp"

namespace vok {

namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;
// A stored position has the chunk index in its upper 32 bits and the byte offset in its lower 32:
// offset 5 in chunk 2 is 0x200000005.
constexpr unsigned kOffsetBits = 32;

}  // namespace

std::uint64_t Inputs::store(std::string_view path, std::string_view name) {
  const std::size_t needed = path.size() + name.size() + 2;
  if (chunks_.empty() || chunk_size_ - chunk_used_ < needed) {
    // An entry longer than 1 MiB gets a chunk of exactly its own size. What was left of the
    // previous chunk stays unused.
    chunk_size_ = std::max(kChunk, needed);
    chunks_.emplace_back(new char[chunk_size_]);  // NOLINT(*-avoid-c-arrays)
    chunk_used_ = 0;
  }
  char* at = chunks_.back().get() + chunk_used_;
  *std::ranges::copy(path, at).out = '\0';
  *std::ranges::copy(name, at + path.size() + 1).out = '\0';
  const std::uint64_t where = (std::uint64_t{chunks_.size() - 1} << kOffsetBits) | chunk_used_;
  chunk_used_ += needed;
  return where;
}

const char* Inputs::stored(std::uint64_t at) const noexcept {
  return chunks_[static_cast<std::size_t>(at >> kOffsetBits)].get() +
         static_cast<std::size_t>(at & ((std::uint64_t{1} << kOffsetBits) - 1));
}

Input& Inputs::add(std::string_view path, std::string_view name) {
  Input& input = items_.emplace_back();
  input.at = store(path, name);
  return input;
}

Input& Inputs::keep(std::string_view name, std::uint64_t offset, std::uint64_t size) {
  Input& input = items_.emplace_back();
  input.at = store({}, name);
  input.from = Input::From::kept;
  input.where = offset;
  input.size = size;
  return input;
}

// Stores path and name afresh, because name is found right after the path; the old entry stays in
// its chunk. The path can be read while it is copied, as a new chunk does not move the old ones.
void Inputs::rename(Input& input, std::string_view name) { input.at = store(path(input), name); }

const char* Inputs::path(const Input& input) const noexcept { return stored(input.at); }

std::string_view Inputs::name(const Input& input) const noexcept {
  const std::string_view opened_as = stored(input.at);
  const std::string_view given = opened_as.data() + opened_as.size() + 1;
  return given.empty() ? platform::base_name(opened_as) : given;
}

std::string Inputs::who(const Input& input) const {
  return input.from == Input::From::kept ? container_path_ + ": " + escaped(name(input)) : path(input);
}

void Inputs::set_identity(Input& input, std::pair<std::uint64_t, std::uint64_t> identity) {
  // Nearly always one device, or a few: the last is looked at first.
  auto seen = std::ranges::find(devices_.rbegin(), devices_.rend(), identity.first);
  if (seen == devices_.rend()) {
    devices_.push_back(identity.first);
    seen = devices_.rbegin();
  }
  // Turns the reverse iterator into an index from the front: with three devices, the last one
  // gives 3 - 0 - 1 = 2.
  input.device = static_cast<std::uint32_t>(devices_.rend() - seen - 1);
  input.where = identity.second;
}

std::pair<std::uint64_t, std::uint64_t> Inputs::identity(const Input& input) const noexcept {
  return {devices_[input.device], input.where};
}

// Overwrites `where`, so an inode set earlier is gone and identity no longer applies to this
// input.
void Inputs::hold(Input& input, std::unique_ptr<common::SourceFile> bytes) {
  input.from = Input::From::held;
  input.where = held_.size();
  held_.push_back(std::move(bytes));
}

common::SourceFile* Inputs::source_of(const Input& input) const noexcept {
  switch (input.from) {
    case Input::From::held:
      return held_[static_cast<std::size_t>(input.where)].get();
    case Input::From::kept:
      return container_;
    case Input::From::file:
      break;
  }
  return nullptr;
}

}  // namespace vok
