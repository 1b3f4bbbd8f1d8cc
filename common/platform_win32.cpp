// Win32 implementation of the platform layer.

#include <windows.h>
#include <bcrypt.h>
#include <io.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "buffer_copy.hpp"
#include "console_text.hpp"
#include "platform.hpp"
#include "temporary_name.hpp"
#include "utf16.hpp"
#include "windows_names.hpp"

namespace platform {

namespace {

constexpr DWORD kMaxTransfer = 0x7ffff000;

HANDLE handle_of(File::NativeHandle handle) noexcept {
  return reinterpret_cast<HANDLE>(handle);  // NOLINT(*-reinterpret-cast,*-no-int-to-ptr)
}

File::NativeHandle native(HANDLE handle) noexcept {
  return reinterpret_cast<File::NativeHandle>(handle);  // NOLINT(*-reinterpret-cast)
}

std::wstring wide(const char* text) {
  const std::u16string converted = common::to_utf16(text);
  return {converted.begin(), converted.end()};
}

bool write_handle(HANDLE handle, std::span<const std::uint8_t> bytes) noexcept {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kMaxTransfer));
    DWORD written = 0;
    if (WriteFile(handle, bytes.data(), chunk, &written, nullptr) == 0 || written == 0)
      return false;
    bytes = bytes.subspan(written);
  }
  return true;
}


namespace names = common::windows_names;

// The longest path that Win32 takes without the \\?\ form.
constexpr std::size_t kMaxPlainPath = 259;

// `path` as Win32 resolves it (a drive-relative C:x in C's current
// directory), or empty where it cannot.
std::wstring full_path(const std::wstring& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return {};
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return {};
  full.resize(length);
  return full;
}

// The path to open an input by: the full path in the \\?\ form where it is
// too long for Win32's plain form, else as given.
std::wstring input_path(const std::wstring& path) {
  const std::wstring full = full_path(path);
  if (full.empty() || full.size() <= kMaxPlainPath) return path;
  if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
  return L"\\\\?\\" + full;
}

// Whether the file open as `handle` has, as its own last name component,
// `wanted` as Windows compares names (ignoring case). An 8.3 short name or
// any other alias that opened it does not match.
bool has_own_name(HANDLE handle, const std::wstring& wanted) {
  constexpr DWORD kRoom = 4096;
  std::vector<std::uint8_t> storage(sizeof(FILE_NAME_INFO) + kRoom * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(storage.data());  // NOLINT(*-reinterpret-cast)
  if (GetFileInformationByHandleEx(handle, FileNameInfo, info,
                                   static_cast<DWORD>(storage.size())) == 0) {
    return false;
  }
  const std::u16string_view own = names::last_component(std::u16string_view(
      reinterpret_cast<const char16_t*>(info->FileName),  // NOLINT(*-reinterpret-cast)
      info->FileNameLength / sizeof(wchar_t)));
  // The last component as Win32 resolves the path: of a drive-relative
  // C:x, x.
  const std::wstring full = full_path(wanted);
  const std::wstring& resolved = full.empty() ? wanted : full;
  const std::u16string_view name = names::last_component(
      std::u16string_view(reinterpret_cast<const char16_t*>(resolved.data()),  // NOLINT
                          resolved.size()));
  return CompareStringOrdinal(reinterpret_cast<LPCWCH>(own.data()),  // NOLINT(*-reinterpret-cast)
                              static_cast<int>(own.size()),
                              reinterpret_cast<LPCWCH>(name.data()),  // NOLINT(*-reinterpret-cast)
                              static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
}

struct Identity {
  DWORD volume = 0;
  DWORD index_high = 0;
  DWORD index_low = 0;
  bool operator==(const Identity&) const = default;
};

bool identity_of(HANDLE handle, Identity& identity) noexcept {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(handle, &info) == 0) return false;
  identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return true;
}

// Opens `name` to look at it only: attributes, no data, never followed,
// whoever else has it open.
HANDLE open_to_look(const std::wstring& name) noexcept {
  return CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Whether `name` is the file `input` has open.
bool names_open_file(const std::wstring& name, const File& input) noexcept {
  const HANDLE looked = open_to_look(name);
  if (looked == INVALID_HANDLE_VALUE) return false;
  Identity there;
  Identity open;
  const bool same = identity_of(looked, there) && identity_of(handle_of(input.native()), open) &&
                    there == open;
  CloseHandle(looked);
  return same;
}

// Why `name` is not a plain file on disk with a single link, under its own
// name (no directory, reparse point, device, hard-linked file or alias), or
// Refusal::none when it is one. `found` is false when nothing has the name;
// where something has it that cannot be looked at (a dangling link made on
// the Unix side under Wine, say, which opens as "not found"), `found` is
// true and `unseen` the system's code: it is never taken for a plain file.
// With `exists`, the caller knows that something has the name (an exclusive
// creation failed); without it, what cannot be opened is taken as absent.
Refusal refusal_for(const std::wstring& name, bool exists, bool& found, ErrorCode& unseen) {
  unseen = 0;
  const HANDLE looked = open_to_look(name);
  found = looked != INVALID_HANDLE_VALUE;
  if (!found) {
    DWORD error = GetLastError();
    // Under Wine a dangling link opens as "not found", though an exclusive
    // creation finds it there.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      if (!exists) return Refusal::none;
      error = ERROR_CANT_ACCESS_FILE;
    }
    found = true;
    unseen = static_cast<ErrorCode>(error);
    return Refusal::none;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  Refusal refusal = Refusal::none;
  if (GetFileType(looked) != FILE_TYPE_DISK) {
    refusal = Refusal::special_file;
  } else if (GetFileInformationByHandle(looked, &info) == 0) {
    refusal = Refusal::special_file;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    refusal = Refusal::symbolic_link;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    refusal = Refusal::directory;
  } else if (info.nNumberOfLinks != 1) {
    refusal = Refusal::linked_file;
  } else if (!has_own_name(looked, name)) {
    refusal = Refusal::device_name;  // an alias, such as a short name
  }
  CloseHandle(looked);
  return refusal;
}

// A new file made beside `path` (`name` in UTF-16) under a temporary name,
// then moved over it.
File replace_with_new_file(const char* path, const std::wstring& name) {
  TemporaryFile made = create_temporary_beside(path, true);
  if (!made.file.is_open()) return {};
  const std::wstring temporary = wide(made.name.c_str());
  // Moved while closed: an open file cannot move.
  Identity identity;
  const bool known = identity_of(handle_of(made.file.native()), identity);
  (void)made.file.close();
  const bool moved =
      known && MoveFileExW(temporary.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  if (!moved) DeleteFileW(temporary.c_str());
  forget_temporary(made.name);
  if (!moved) return {};
  const HANDLE reopened =
      CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (reopened == INVALID_HANDLE_VALUE) return {};
  File file(native(reopened));
  Identity now;
  if (!identity_of(reopened, now) || now != identity) return {};  // replaced meanwhile
  return file;
}

}  // namespace

ErrorCode last_error() noexcept {
  return static_cast<ErrorCode>(GetLastError());
}

std::string error_text(ErrorCode code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, static_cast<DWORD>(code), 0,
      reinterpret_cast<LPWSTR>(&text),  // NOLINT(*-reinterpret-cast): the API's own convention
      0, nullptr);
  if (length == 0 || text == nullptr) return {};
  // The system's texts end in CR LF: the last two characters are dropped.
  const std::size_t kept = length >= 2 ? length - 2 : length;
  std::string utf8 = common::to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text),
                                                         kept));  // NOLINT(*-reinterpret-cast)
  LocalFree(text);
  return utf8;
}

ErrorCode file_too_large_code() noexcept {
  return ERROR_FILE_TOO_LARGE;
}

ErrorCode end_of_file_code() noexcept {
  return ERROR_HANDLE_EOF;
}

// NOLINTNEXTLINE(readability-make-member-function-const): writing changes the file
bool File::write_all(std::span<const std::uint8_t> bytes) noexcept {
  return write_handle(handle_of(handle_), bytes);
}

// NOLINTNEXTLINE(readability-make-member-function-const): as write_all
File::ReadResult File::read_some(std::span<std::uint8_t> into) noexcept {
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(into.size(), kMaxTransfer));
  DWORD got = 0;
  if (ReadFile(handle_of(handle_), into.data(), chunk, &got, nullptr) == 0) {
    const DWORD error = GetLastError();
    // A pipe whose writer has closed has simply ended.
    if (error == ERROR_BROKEN_PIPE) return {0, 0};
    return {0, static_cast<ErrorCode>(error)};
  }
  return {got, 0};
}

// NOLINTNEXTLINE(readability-make-member-function-const): as write_all
File::ReadResult File::read_at(std::uint64_t offset, std::span<std::uint8_t> into) noexcept {
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(into.size(), kMaxTransfer));
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32U);
  DWORD got = 0;
  if (ReadFile(handle_of(handle_), into.data(), chunk, &got, &at) == 0) {
    const DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF) return {0, 0};
    return {0, static_cast<ErrorCode>(error)};
  }
  return {got, 0};
}

bool File::close() noexcept {
  if (handle_ == kInvalid) return true;
  return CloseHandle(handle_of(std::exchange(handle_, kInvalid))) != 0;
}

std::uint8_t* map_buffer(std::size_t size) noexcept {
  if (size == 0) return nullptr;
  return static_cast<std::uint8_t*>(
      VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
}

void unmap_buffer(std::uint8_t* data, std::size_t /*size*/) noexcept {
  if (data != nullptr) VirtualFree(data, 0, MEM_RELEASE);
}

bool names_device(const char* path) noexcept {
  return names::is_device_name(names::last_component(std::string_view(path)));
}

OpenResult open_for_reading(const char* path) noexcept {
  try {
    // Others may read the file while it is open, but not write it.
    const HANDLE handle = CreateFileW(input_path(wide(path)).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {File(), last_error()};
    return {File(native(handle)), 0};
  } catch (...) {
    return {File(), ERROR_NOT_ENOUGH_MEMORY};
  }
}

bool stamp_of(const File& file, FileStamp& stamp) noexcept {
  FILE_BASIC_INFO basic{};
  LARGE_INTEGER size{};
  const auto handle = reinterpret_cast<HANDLE>(file.native());  // NOLINT(*-reinterpret-cast,*-no-int-to-ptr)
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) == 0 ||
      GetFileSizeEx(handle, &size) == 0) {
    return false;
  }
  // In 100 ns units: seconds and nanoseconds of them, the epoch aside.
  constexpr std::int64_t kUnits = 10000000;
  stamp = {static_cast<std::uint64_t>(size.QuadPart), basic.LastWriteTime.QuadPart / kUnits,
           static_cast<std::uint32_t>(basic.LastWriteTime.QuadPart % kUnits * 100),
           basic.ChangeTime.QuadPart / kUnits,
           static_cast<std::uint32_t>(basic.ChangeTime.QuadPart % kUnits * 100), 1};
  return true;
}

FileSize size_of(const File& file) noexcept {
  const HANDLE handle = handle_of(file.native());
  if (GetFileType(handle) != FILE_TYPE_DISK) return {0, false, 0};
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(handle, &info) == 0) return {last_error(), false, 0};
  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32U) | info.nFileSizeLow;
  const std::uint64_t index = (std::uint64_t{info.nFileIndexHigh} << 32U) | info.nFileIndexLow;
  return {0, true, size, info.dwVolumeSerialNumber, index};
}

CopyResult copy_range(File& from, std::uint64_t offset, std::uint64_t length, File& to) noexcept {
  // A synchronous handle read at an offset moves its position, which
  // nothing else here relies on.
  return common::copy_between(from, offset, length, to);
}

namespace {

CreatedFile create_output_file_at(const char* path, std::span<const File* const> inputs,
                                  Existing existing) noexcept {
  try {
    const std::wstring name = wide(path);
    const std::string_view component = names::last_component(std::string_view(path));
    // Refused by name, before anything is opened: devices, and names that
    // Win32 would store under another name.
    if (names::is_device_name(component) || names::is_rewritten_name(component)) {
      return {File(), false, false, Refusal::device_name, 0};
    }
    for (const File* input : inputs) {
      if (input != nullptr && input->is_open() && names_open_file(name, *input)) {
        return {File(), true, false};
      }
    }
    // Usually nothing has the name yet. A reparse point in its place is
    // never followed; no one shares the file while it is written.
    HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return {File(native(handle)), false, false};
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return {File(), false, false, Refusal::none, static_cast<ErrorCode>(error)};
    }
    if (existing == Existing::keep) return {File(), false, true};
    bool found = false;
    ErrorCode unseen = 0;
    if (const Refusal refusal = refusal_for(name, true, found, unseen); refusal != Refusal::none) {
      return {File(), false, false, refusal, 0};
    }
    if (unseen != 0) return {File(), false, false, Refusal::none, unseen};
    File replaced = replace_with_new_file(path, name);
    if (!replaced.is_open()) return {File(), false, false, Refusal::none, last_error()};
    return {std::move(replaced), false, false};
  } catch (...) {
    return {File(), false, false, Refusal::none, ERROR_NOT_ENOUGH_MEMORY};
  }
}

}  // namespace

// Its names are reached through its path; a handle of it names the
// directory of a file made ahead when it is renamed into place.
OutputDirectory::OutputDirectory(std::string_view path) : prefix_(path) {
  if (!prefix_.empty() && prefix_.back() != '/' && prefix_.back() != '\\' && prefix_.back() != ':') {
    prefix_.push_back('/');
  }
  try {
    const std::wstring opened = prefix_.empty() ? std::wstring(L".") : wide(prefix_.c_str());
    const HANDLE handle = CreateFileW(opened.c_str(), FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_TRAVERSE | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) handle_ = File(native(handle));
  } catch (...) {
    // Without a handle, a file is renamed within its own directory.
  }
}

CreatedFile create_output_file(const OutputDirectory& directory, const char* name,
                               std::span<const File* const> inputs, Existing existing) noexcept {
  try {
    return create_output_file_at(directory.path_of(name).c_str(), inputs, existing);
  } catch (...) {
    return {File(), false, false, Refusal::none, ERROR_NOT_ENOUGH_MEMORY};
  }
}

namespace {

// Eight characters for a temporary name: from the system's random source,
// or from the clock and the process where it gives none.
std::array<char, common::kTemporaryRandomLength> random_characters() noexcept {
  std::array<char, common::kTemporaryRandomLength> characters{};
  if (BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(characters.data()),  // NOLINT(*-reinterpret-cast)
                      static_cast<ULONG>(characters.size()),
                      BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
    std::uint64_t mixed = GetTickCount64() ^ (std::uint64_t{GetCurrentProcessId()} << 40U);
    LARGE_INTEGER counter{};
    if (QueryPerformanceCounter(&counter) != 0) mixed ^= static_cast<std::uint64_t>(counter.QuadPart);
    for (char& character : characters) {
      mixed = mixed * 6364136223846793005U + 1442695040888963407U;
      character = static_cast<char>(mixed >> 56U);
    }
  }
  common::to_name_characters(characters);
  return characters;
}

}  // namespace

namespace {

// The console's Ctrl+C, Ctrl+Break and close arrive on a thread of their
// own while the program's threads go on. What its handler reads (the
// temporaries handed over, the report's counters) changes only under this
// lock, which the handler takes and never gives back.
std::recursive_mutex& stop_lock() {
  static std::recursive_mutex lock;
  return lock;
}

// Set once the programs install their console handler (on_stop_signal):
// only then are temporaries and files made ahead shown to it and the stop
// lock taken by StopSignalsHeld. A library call finds it unset.
std::atomic<bool> g_stop_handled = false;
std::atomic<bool> g_stop_begun = false;

// Temporaries that the console handler removes: made shared for deletion,
// so that it can remove them while they are still open.
constexpr std::size_t kStopTemporaries = 16;
struct StopTemporaries {
  std::array<std::wstring, kStopTemporaries> names;
  std::array<HANDLE, kStopTemporaries> handles{};
  std::array<Identity, kStopTemporaries> identities{};
  std::array<bool, kStopTemporaries> used{};
};
StopTemporaries g_stop_temporaries;  // under stop_lock()

TemporaryFile make_temporary(const std::string& text, DWORD access, DWORD share) {
  const std::string_view base = base_name(text);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string temporary = common::temporary_name(text, base, random_characters());
    const HANDLE handle = CreateFileW(wide(temporary.c_str()).c_str(), access, share, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return {File(native(handle)), std::move(temporary), 0};
    if (GetLastError() != ERROR_FILE_EXISTS) return {File(), {}, last_error()};
  }
  return {File(), {}, ERROR_FILE_EXISTS};
}

}  // namespace

TemporaryFile create_temporary_beside(const char* path, bool removed_on_stop) noexcept {
  try {
    const std::string text(path);
    if (!removed_on_stop) return make_temporary(text, GENERIC_WRITE, 0);
    if (!g_stop_handled.load()) return make_temporary(text, GENERIC_WRITE | DELETE, FILE_SHARE_DELETE);
    // Made and handed over under the lock: the handler sees both or neither.
    const std::scoped_lock held(stop_lock());
    const auto slot = std::ranges::find(g_stop_temporaries.used, false);
    if (slot == g_stop_temporaries.used.end()) return {File(), {}, ERROR_TOO_MANY_OPEN_FILES};
    const auto at = static_cast<std::size_t>(slot - g_stop_temporaries.used.begin());
    TemporaryFile made = make_temporary(text, GENERIC_WRITE | DELETE, FILE_SHARE_DELETE);
    if (made.file.is_open()) {
      g_stop_temporaries.names.at(at) = wide(made.name.c_str());
      g_stop_temporaries.handles.at(at) = handle_of(made.file.native());
      (void)identity_of(g_stop_temporaries.handles.at(at), g_stop_temporaries.identities.at(at));
      *slot = true;
    }
    return made;
  } catch (...) {
    return {File(), {}, ERROR_NOT_ENOUGH_MEMORY};
  }
}

void forget_temporary(const std::string& name) noexcept {
  try {
    const std::wstring forgotten = wide(name.c_str());
    const std::scoped_lock held(stop_lock());
    for (std::size_t i = 0; i < kStopTemporaries; ++i) {
      if (g_stop_temporaries.used.at(i) && g_stop_temporaries.names.at(i) == forgotten) {
        g_stop_temporaries.used.at(i) = false;
      }
    }
  } catch (...) {
  }
}

namespace {

}  // namespace

// The files one run made ahead, for their removal: by the thread that gives
// up on them, or by the console's Ctrl+C, Ctrl+Break and close, which
// Windows delivers on a thread of their own, before the process ends.
struct FilesAhead::Table {
  struct Place {
    enum class State { free, making, made };
    State state = State::free;
    bool kept = false;
    std::wstring name;  // its own, or the temporary one it has until its turn
    // A file under a temporary name: its handle, which the console handler
    // closes (Wine removes a file marked for deletion only then) if it is
    // still the file's.
    bool temporary = false;
    HANDLE handle = INVALID_HANDLE_VALUE;
    Identity identity;
  };
  std::mutex mutex;
  std::array<Place, kFilesAhead> files;
};

namespace {

// The runs whose tables the console handler walks, under their lock.
constexpr std::size_t kStopRuns = 16;
struct StopRuns {
  std::mutex mutex;
  std::array<FilesAhead::Table*, kStopRuns> tables{};
};
StopRuns& stop_runs() {
  static StopRuns runs;
  return runs;
}

void remove_files_ahead(FilesAhead::Table& table) noexcept {
  using State = FilesAhead::Table::Place::State;
  // An exclusive creation takes microseconds; a second is plenty.
  for (int wait = 0; wait < 1000; ++wait) {
    std::unique_lock lock(table.mutex);
    const bool making = std::ranges::any_of(
        table.files, [](const FilesAhead::Table::Place& file) { return file.state == State::making; });
    if (!making || wait == 999) {
      for (FilesAhead::Table::Place& file : table.files) {
        if (file.state != State::made || file.kept) continue;
        (void)DeleteFileW(file.name.c_str());
        Identity now;
        if (file.temporary && identity_of(file.handle, now) && now == file.identity) {
          (void)CloseHandle(file.handle);
        }
      }
      break;
    }
    lock.unlock();
    Sleep(1);
  }
}

void remove_files_ahead() noexcept {
  g_stop_begun.store(true);
  StopRuns& runs = stop_runs();
  const std::scoped_lock lock(runs.mutex);  // never given back: the process ends
  for (FilesAhead::Table* table : runs.tables) {
    if (table != nullptr) remove_files_ahead(*table);
  }
}

std::atomic<void (*)() noexcept> g_stop_flush = nullptr;

DWORD WINAPI run_stop_flush(void* /*unused*/) {
  if (auto* const flush = g_stop_flush.load(); flush != nullptr) flush();
  return 0;
}

BOOL WINAPI on_console_stop(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  stop_lock().lock();  // never given back: the process ends here
  for (std::size_t i = 0; i < kStopTemporaries; ++i) {
    if (!g_stop_temporaries.used.at(i)) continue;
    (void)DeleteFileW(g_stop_temporaries.names.at(i).c_str());
    // Wine removes a file whose deletion is pending only once its own
    // handle is closed, which the end of the process does not always do.
    // Closed here only if it is still the temporary's.
    Identity now;
    const HANDLE open = g_stop_temporaries.handles.at(i);
    if (identity_of(open, now) && now == g_stop_temporaries.identities.at(i)) (void)CloseHandle(open);
  }
  remove_files_ahead();
  // Written on a thread of its own, waited for at most a second: a console
  // or pipe that blocks cannot hold the end.
  if (g_stop_flush.load() != nullptr) {
    const HANDLE writer = CreateThread(nullptr, 0, run_stop_flush, nullptr, 0, nullptr);
    if (writer != nullptr) (void)WaitForSingleObject(writer, 1000);
  }
  // Not ExitProcess, which runs what the process's threads may be holding.
  (void)TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

void handle_console_stops() noexcept {
  static const bool handled = SetConsoleCtrlHandler(on_console_stop, TRUE) != 0;
  (void)handled;
}

}  // namespace

namespace {

// Marks an open file for deletion when its last handle closes, or clears
// the mark.
bool mark_for_deletion(HANDLE handle, bool marked) noexcept {
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = marked ? TRUE : FALSE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &info, sizeof info) != 0;
}

// A temporary beside `path`, shared for deletion and marked for deletion at
// once: closed before its turn (dropped, a stop, a kill), it is gone.
TemporaryFile make_marked_temporary(const std::string& path) {
  TemporaryFile made = make_temporary(path, GENERIC_WRITE | DELETE, FILE_SHARE_DELETE);
  if (!made.file.is_open()) return made;
  if (!mark_for_deletion(handle_of(made.file.native()), true)) {
    const ErrorCode error = last_error();
    (void)made.file.close();
    (void)DeleteFileW(wide(made.name.c_str()).c_str());
    return {File(), {}, error};
  }
  return made;
}

}  // namespace

FoundName look_at_name(const OutputDirectory& directory, const char* name) noexcept {
  try {
    const HANDLE handle = open_to_look(wide(directory.path_of(name).c_str()));
    if (handle == INVALID_HANDLE_VALUE) return {};
    Identity identity;
    const bool known = identity_of(handle, identity);
    (void)CloseHandle(handle);
    if (!known) return {true, 0, 0};
    return {true, identity.volume, (std::uint64_t{identity.index_high} << 32U) | identity.index_low};
  } catch (...) {
    return {true, 0, 0};
  }
}

void remove_file_in(const OutputDirectory& directory, const char* name) noexcept {
  try {
    (void)DeleteFileW(wide(directory.path_of(name).c_str()).c_str());
  } catch (...) {
  }
}

FilesAhead::FilesAhead(const OutputDirectory& directory) noexcept : directory_(directory) {}

FilesAhead::~FilesAhead() {
  if (!table_) return;
  StopRuns& runs = stop_runs();
  const std::scoped_lock lock(runs.mutex);
  for (Table*& table : runs.tables) {
    if (table == table_.get()) table = nullptr;
  }
}

// Files made ahead have a temporary name until their turn where a file can
// be marked for deletion there: one made and closed tells.
bool FilesAhead::begin(bool& nameless) noexcept {
  try {
    TemporaryFile probe = make_marked_temporary(directory_.path_of("x"));
    nameless_ = probe.file.is_open() && probe.file.close();
  } catch (...) {
    nameless_ = false;
  }
  nameless = nameless_;
  table_.reset(new (std::nothrow) Table);  // NOLINT(*-owning-memory)
  if (!table_) return false;
  if (!g_stop_handled.load()) return true;
  StopRuns& runs = stop_runs();
  const std::scoped_lock lock(runs.mutex);
  for (Table*& table : runs.tables) {
    if (table == nullptr) {
      table = table_.get();
      return true;
    }
  }
  return false;  // no place for it: nothing goes ahead
}

FileAhead FilesAhead::make(std::size_t place, const char* name) noexcept {
  using State = Table::Place::State;
  try {
    const std::string path = directory_.path_of(name);
    const std::string_view component = names::last_component(std::string_view(path));
    if (names::is_device_name(component) || names::is_rewritten_name(component)) {
      return {File(), ERROR_FILE_EXISTS};  // refused in its turn
    }
    Table::Place& file = table_->files.at(place);
    {
      const std::scoped_lock lock(table_->mutex);
      if (g_stop_begun.load()) return {File(), ERROR_OPERATION_ABORTED};
      file.state = State::making;
      file.kept = false;
      file.temporary = nameless_;
    }
    if (nameless_) {
      TemporaryFile made = make_marked_temporary(path);
      const std::scoped_lock lock(table_->mutex);
      if (!made.file.is_open()) {
        file.state = State::free;
        return {File(), made.error};
      }
      file.name = wide(made.name.c_str());
      file.handle = handle_of(made.file.native());
      (void)identity_of(file.handle, file.identity);
      file.state = State::made;
      return {std::move(made.file), 0};
    }
    std::wstring wide_name = wide(path.c_str());
    {
      const std::scoped_lock lock(table_->mutex);
      file.name = wide_name;
    }
    // Shared for deletion, so that the console handler's DeleteFileW can
    // remove it while a copying thread still writes it.
    const HANDLE handle = CreateFileW(wide_name.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const ErrorCode error = handle == INVALID_HANDLE_VALUE ? last_error() : 0;
    const std::scoped_lock lock(table_->mutex);
    file.state = handle == INVALID_HANDLE_VALUE ? State::free : State::made;
    return {handle == INVALID_HANDLE_VALUE ? File() : File(native(handle)), error};
  } catch (...) {
    return {File(), ERROR_NOT_ENOUGH_MEMORY};
  }
}

namespace {

// Renames the open file to `name` in the directory `root` (a handle of it:
// a bare name with none is taken as relative to the current directory by
// some systems, Wine among them), never over anything.
ErrorCode rename_by_handle(HANDLE handle, const std::wstring& name, HANDLE root) {
  const std::size_t bytes = name.size() * sizeof(wchar_t);
  std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + bytes, 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());  // NOLINT(*-reinterpret-cast)
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = root;
  info->FileNameLength = static_cast<DWORD>(bytes);
  std::copy(name.begin(), name.end(), info->FileName);  // NOLINT(*-pointer-arithmetic)
  if (SetFileInformationByHandle(handle, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != 0) {
    return 0;
  }
  const ErrorCode error = last_error();
  return error == ERROR_ALREADY_EXISTS ? ERROR_FILE_EXISTS : error;
}

}  // namespace

// In its turn the mark is cleared and the temporary renamed to its own name
// through its handle; where that fails, it is marked again, to go when it
// is closed. Under the stop lock: the console handler finds it marked under
// its temporary name, or named and kept.
ErrorCode FilesAhead::name(std::size_t place, const File& file, const char* name) noexcept {
  if (!nameless_) return 0;
  try {
    const HANDLE handle = handle_of(file.native());
    const std::wstring wide_name = wide(name);
    // The look the one-thread path makes where its exclusive creation
    // fails: what has the name, seen or not (a dangling link made on the
    // Unix side, under Wine), is in the way, and the member is redone.
    if (!name_is_free(directory_.path_of(name).c_str())) return ERROR_FILE_EXISTS;
    const StopSignalsHeld held;
    if (!mark_for_deletion(handle, false)) return last_error();
    const HANDLE root = directory_.handle().is_open() ? handle_of(directory_.handle().native()) : nullptr;
    if (const ErrorCode error = rename_by_handle(handle, wide_name, root); error != 0) {
      (void)mark_for_deletion(handle, true);
      return error;
    }
    const std::scoped_lock lock(table_->mutex);
    table_->files.at(place).kept = true;
    return 0;
  } catch (...) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

ErrorCode name_taken_code() noexcept {
  return ERROR_FILE_EXISTS;
}

void FilesAhead::clear(std::size_t place) noexcept {
  const std::scoped_lock lock(table_->mutex);
  Table::Place& file = table_->files.at(place);
  file.state = Table::Place::State::free;
  file.kept = false;
}

void FilesAhead::keep(std::size_t place) noexcept {
  if (nameless_) return;
  // Once the console handler has begun, no file is kept: it is removed, or
  // stays as the one under way.
  const StopSignalsHeld held;
  const std::scoped_lock lock(table_->mutex);
  table_->files.at(place).kept = true;
}

void FilesAhead::remove(std::size_t place, bool even_kept) noexcept {
  if (nameless_) return;
  const std::scoped_lock lock(table_->mutex);
  Table::Place& file = table_->files.at(place);
  if (file.state == Table::Place::State::made && (even_kept || !file.kept)) {
    (void)DeleteFileW(file.name.c_str());
  }
  file.state = Table::Place::State::free;
  file.kept = false;
}

File second_handle(const File& /*file*/) noexcept {
  return File();
}

std::size_t spare_descriptors() noexcept {
  return std::size_t{1} << 20;  // handles have no per-process bound to speak of
}

void reserve_descriptors(std::size_t /*count*/) noexcept {
  // A handle table grows without waiting on the other threads.
}

bool is_out_of_space(ErrorCode code) noexcept {
  return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL;
}

std::uint64_t free_space_in(const OutputDirectory& directory) noexcept {
  try {
    ULARGE_INTEGER free_to_caller{};
    const std::string& prefix = directory.prefix();
    if (GetDiskFreeSpaceExW(prefix.empty() ? L"." : wide(prefix.c_str()).c_str(), &free_to_caller,
                            nullptr, nullptr) == 0) {
      return UINT64_MAX;
    }
    return free_to_caller.QuadPart;
  } catch (...) {
    return UINT64_MAX;
  }
}

bool is_out_of_descriptors(ErrorCode code) noexcept {
  return code == ERROR_TOO_MANY_OPEN_FILES;
}

void spin_pause() noexcept {
  YieldProcessor();
}

unsigned usable_processors() noexcept {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0) return 1;
  unsigned count = 0;
  for (; process != 0; process &= process - 1) ++count;
  return count == 0 ? 1 : count;
}

namespace {

struct ThreadStart {
  void (*body)(void*);
  void* argument;
};

DWORD WINAPI run_thread(void* start) {
  const ThreadStart begun = *static_cast<ThreadStart*>(start);
  delete static_cast<ThreadStart*>(start);  // NOLINT(*-owning-memory)
  begun.body(begun.argument);
  return 0;
}

}  // namespace

bool Thread::start(void (*body)(void*), void* argument, std::size_t stack_size) noexcept {
  auto* begun = new (std::nothrow) ThreadStart{body, argument};  // NOLINT(*-owning-memory)
  if (begun == nullptr) return false;
  const HANDLE thread = CreateThread(nullptr, stack_size, run_thread, begun,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) {
    delete begun;  // NOLINT(*-owning-memory)
    return false;
  }
  handle_ = reinterpret_cast<std::uintptr_t>(thread);  // NOLINT(*-reinterpret-cast)
  return true;
}

void Thread::join() noexcept {
  if (handle_ == 0) return;
  // NOLINTNEXTLINE(*-reinterpret-cast, performance-no-int-to-ptr)
  const auto thread = reinterpret_cast<HANDLE>(std::exchange(handle_, 0));
  (void)WaitForSingleObject(thread, INFINITE);
  (void)CloseHandle(thread);
}

Aside set_aside(const char* path) noexcept {
  try {
    const std::string text(path);
    const std::string_view base = base_name(text);
    const std::wstring from = wide(path);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
      std::string name = common::temporary_name(text, base, random_characters());
      const std::wstring to = wide(name.c_str());
      if (CreateHardLinkW(to.c_str(), from.c_str(), nullptr) != 0) return {std::move(name), false, 0};
      if (GetLastError() == ERROR_ALREADY_EXISTS) continue;
      if (MoveFileExW(from.c_str(), to.c_str(), 0) != 0) return {std::move(name), true, 0};
      if (GetLastError() != ERROR_ALREADY_EXISTS) return {{}, false, last_error()};
    }
    return {{}, false, ERROR_FILE_EXISTS};
  } catch (...) {
    return {{}, false, ERROR_NOT_ENOUGH_MEMORY};
  }
}

namespace {

bool identity_of_handle(HANDLE handle, FileIdentity& identity) noexcept {
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandle(handle, &info) == 0 ||
      GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) == 0) {
    return false;
  }
  constexpr std::int64_t kUnits = 10000000;
  identity = {info.dwVolumeSerialNumber,
              (std::uint64_t{info.nFileIndexHigh} << 32U) | info.nFileIndexLow,
              (std::uint64_t{info.nFileSizeHigh} << 32U) | info.nFileSizeLow,
              basic.LastWriteTime.QuadPart / kUnits,
              static_cast<std::uint32_t>(basic.LastWriteTime.QuadPart % kUnits * 100),
              basic.ChangeTime.QuadPart / kUnits,
              static_cast<std::uint32_t>(basic.ChangeTime.QuadPart % kUnits * 100)};
  return true;
}

}  // namespace

bool identity_of(const File& file, FileIdentity& identity) noexcept {
  return identity_of_handle(handle_of(file.native()), identity);
}

bool identity_at(const char* path, FileIdentity& identity) noexcept {
  try {
    const HANDLE handle = open_to_look(wide(path));
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool known = identity_of_handle(handle, identity);
    (void)CloseHandle(handle);
    return known;
  } catch (...) {
    return false;
  }
}

// A byte far beyond any file's end: locking it blocks no read of the data.
ErrorCode lock_for_edit(const File& file) noexcept {
  OVERLAPPED at{};
  at.Offset = 0xfffffffeU;
  at.OffsetHigh = 0x7fffffffU;
  if (LockFileEx(handle_of(file.native()), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                 &at) != 0) {
    return 0;
  }
  const ErrorCode error = last_error();
  return error == ERROR_IO_PENDING ? ERROR_LOCK_VIOLATION : error;
}

ErrorCode edit_locked_code() noexcept {
  return ERROR_LOCK_VIOLATION;
}

OpenResult open_to_lock(const char* path) noexcept {
  try {
    const HANDLE handle =
        CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {File(), last_error()};
    return {File(native(handle)), 0};
  } catch (...) {
    return {File(), ERROR_NOT_ENOUGH_MEMORY};
  }
}

bool renames_over_open_files() noexcept {
  return false;
}

// A temporary beside it, removed by Ctrl+C: an open file cannot be moved,
// and a nameless one cannot be had.
PendingFile create_pending_beside(const char* path) noexcept {
  TemporaryFile made = create_temporary_beside(path, true);
  return {std::move(made.file), std::move(made.name), made.error};
}

ErrorCode name_pending(PendingFile& pending, const char* path, bool replace) noexcept {
  // Moved while closed: an open file cannot move.
  if (!pending.file.close()) return last_error();
  const ErrorCode error = rename_into_place(pending.temporary.c_str(), path, replace);
  if (error == 0) {
    forget_temporary(pending.temporary);
    pending.temporary.clear();
  }
  return error;
}

void drop_pending(PendingFile& pending) noexcept {
  (void)pending.file.close();
  if (pending.temporary.empty()) return;
  remove_file(pending.temporary.c_str());
  forget_temporary(pending.temporary);
  pending.temporary.clear();
}

// The owner and attributes stay as Windows gives a new file in the
// directory (its inherited ACL).
KeptAttributes copy_attributes(const File& /*from*/, File& /*to*/) {
  return {};
}

ErrorCode sync_file(File& file) noexcept {
  return FlushFileBuffers(handle_of(file.native())) != 0 ? 0 : last_error();
}

ErrorCode sync_directory_of(const char* /*path*/) noexcept {
  return 0;  // NTFS journals its names with the rename
}

OutputTarget look_at_output(const char* path) noexcept {
  try {
    const std::string_view component = names::last_component(std::string_view(path));
    if (names::is_device_name(component)) return OutputTarget::device_name;
    if (names::is_rewritten_name(component)) return OutputTarget::rewritten_name;
    bool found = false;
    ErrorCode unseen = 0;
    switch (refusal_for(wide(path), false, found, unseen)) {
      case Refusal::none:
        if (unseen != 0) return OutputTarget::not_regular;
        return found ? OutputTarget::regular : OutputTarget::absent;
      case Refusal::linked_file:
        return OutputTarget::linked;
      case Refusal::device_name:
        return OutputTarget::alias;  // the device names were refused above
      default:
        return OutputTarget::not_regular;
    }
  } catch (...) {
    return OutputTarget::not_regular;
  }
}

ErrorCode list_directory(const char* path, std::vector<DirectoryEntry>& entries) {
  std::wstring pattern = wide(path);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(input_path(pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : static_cast<ErrorCode>(error);  // empty
  }
  DWORD error = 0;
  do {
    const std::u16string_view name(reinterpret_cast<const char16_t*>(found.cFileName));  // NOLINT
    if (name == u"." || name == u"..") continue;
    using Kind = DirectoryEntry::Kind;
    const DWORD attributes = found.dwFileAttributes;
    entries.push_back({common::to_utf8(name),
                       (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? Kind::link
                       : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? Kind::directory
                       : (attributes & FILE_ATTRIBUTE_DEVICE) != 0      ? Kind::other
                                                                        : Kind::regular});
  } while (FindNextFileW(search, &found) != 0);
  error = GetLastError();
  FindClose(search);
  return error == ERROR_NO_MORE_FILES ? 0 : static_cast<ErrorCode>(error);
}

ErrorCode set_permissions(File& /*file*/, std::uint32_t /*bits*/) noexcept {
  return 0;  // Windows files have no permission bits to keep
}

bool name_is_free(const char* path) noexcept {
  try {
    // Gone when closed, or when the process ends first.
    const HANDLE made = CreateFileW(wide(path).c_str(), DELETE, 0, nullptr, CREATE_NEW,
                                    FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (made != INVALID_HANDLE_VALUE) {
      CloseHandle(made);
      return true;
    }
    const DWORD error = GetLastError();
    return error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS;
  } catch (...) {
    return true;
  }
}

// Windows has unnamed files only in a directory found through the
// environment, which the programs do not read.
OpenResult create_unnamed_temporary() noexcept {
  return {File(), ERROR_NOT_SUPPORTED};
}

ErrorCode rename_into_place(const char* from, const char* to, bool replace) noexcept {
  try {
    const DWORD flags = replace ? MOVEFILE_REPLACE_EXISTING : 0;
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(), flags) != 0 ? 0 : last_error();
  } catch (...) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

void remove_file(const char* path) noexcept {
  try {
    DeleteFileW(wide(path).c_str());
  } catch (...) {
  }
}

bool exists(const char* path) noexcept {
  try {
    return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  } catch (...) {
    return false;
  }
}

bool is_directory(const char* path) noexcept {
  try {
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  } catch (...) {
    return false;
  }
}

void release_stop_signals() noexcept {}

ErrorCode check_mount_point(const char* path) noexcept {
  return is_directory(path) ? 0 : ERROR_DIRECTORY;
}

bool is_mount_point(const std::string& /*path*/) noexcept {
  return false;  // vok mounts on Linux only
}

std::string resolved_path(const char* path, ErrorCode& error) {
  error = ERROR_NOT_SUPPORTED;
  (void)path;
  return {};
}

bool is_absolute(std::string_view path) noexcept {
  return path.starts_with('/') || path.starts_with('\\') || (path.size() >= 2 && path[1] == ':');
}

bool names_ignore_case() noexcept {
  return true;
}

std::string_view base_name(std::string_view path) noexcept {
  const std::size_t separator = path.find_last_of("/\\:");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::string path_in(std::string_view directory, std::string_view name) {
  std::string path(directory);
  // "C:" is the current directory of drive C, not its root.
  if (!path.empty() && path.find_last_of("/\\:") != path.size() - 1) path.push_back('\\');
  path.append(name);
  return path;
}

ErrorCode directory_problem(const char* path) noexcept {
  try {
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ERROR_DIRECTORY;
  } catch (...) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

ErrorCode change_directory(const char* path) noexcept {
  try {
    return SetCurrentDirectoryW(wide(path).c_str()) != 0 ? 0 : last_error();
  } catch (...) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

OpenResult open_standard_input() noexcept {
  HANDLE copy = nullptr;
  const HANDLE process = GetCurrentProcess();
  if (DuplicateHandle(process, GetStdHandle(STD_INPUT_HANDLE), process, &copy, 0, FALSE,
                      DUPLICATE_SAME_ACCESS) == 0) {
    return {File(), last_error()};
  }
  return {File(native(copy)), 0};
}

OpenResult duplicate_descriptor(int descriptor) noexcept {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));  // NOLINT(*-reinterpret-cast,performance-no-int-to-ptr)
  if (handle == INVALID_HANDLE_VALUE) return {File(), ERROR_INVALID_HANDLE};
  HANDLE copy = nullptr;
  const HANDLE process = GetCurrentProcess();
  if (DuplicateHandle(process, handle, process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS) == 0) {
    return {File(), last_error()};
  }
  return {File(native(copy)), 0};
}

File standard_output_file() noexcept {
  return File(native(GetStdHandle(STD_OUTPUT_HANDLE)));
}

std::uint64_t position_of(const File& file) noexcept {
  LARGE_INTEGER at{};
  const LARGE_INTEGER none{};
  if (SetFilePointerEx(handle_of(file.native()), none, &at, FILE_CURRENT) == 0) return 0;
  return static_cast<std::uint64_t>(at.QuadPart);
}

bool standard_output_was_closed() noexcept {
  return false;  // a missing handle fails every write, which is checked
}

bool standard_output_is_terminal() noexcept {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool standard_error_is_terminal() noexcept {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool is_broken_pipe(ErrorCode code) noexcept {
  return code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE;
}

ErrorCode bad_descriptor_code() noexcept {
  return ERROR_INVALID_HANDLE;
}

ErrorCode write_fault_code() noexcept {
  return ERROR_WRITE_FAULT;
}

void prepare_process() noexcept {}

void on_stop_signal(void (*flush)() noexcept) noexcept {
  g_stop_flush.store(flush);
  g_stop_handled.store(true);
  handle_console_stops();
}

StopHandlerWaits::StopHandlerWaits() noexcept {
  stop_lock().lock();
}

StopHandlerWaits::~StopHandlerWaits() {
  stop_lock().unlock();
}

StopSignalsHeld::StopSignalsHeld() noexcept {
  // Without the programs' handler there is nothing to wait for.
  if (!g_stop_handled.load()) return;
  held_ = true;
  stop_lock().lock();
}

StopSignalsHeld::~StopSignalsHeld() {
  if (held_) stop_lock().unlock();
}

namespace {

// A standard handle: to a console, text; to anything else, the bytes as they
// are, with no text-mode translation.
class StandardStream {
 public:
  explicit StandardStream(DWORD which) noexcept : handle_(GetStdHandle(which)) {
    DWORD mode = 0;
    console_ = handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr &&
               GetConsoleMode(handle_, &mode) != 0;
  }

  bool write(std::span<const std::uint8_t> bytes) noexcept {
    if (!console_) return write_handle(handle_, bytes);
    try {
      const std::u16string text = text_.convert(bytes);
      std::u16string_view rest(text);
      while (!rest.empty()) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 16384));
        if (WriteConsoleW(handle_, rest.data(), chunk, &written, nullptr) == 0 || written == 0)
          return false;
        rest.remove_prefix(written);
      }
      return true;
    } catch (...) {
      // No memory for the text: the report is not delivered, as with a full disk.
      return false;
    }
  }

 private:
  HANDLE handle_;
  bool console_ = false;
  common::ConsoleText text_;
};

}  // namespace

bool write_standard_output(std::span<const std::uint8_t> bytes) noexcept {
  static StandardStream stream(STD_OUTPUT_HANDLE);
  return stream.write(bytes);
}

bool write_standard_error(std::span<const std::uint8_t> bytes) noexcept {
  static StandardStream stream(STD_ERROR_HANDLE);
  return stream.write(bytes);
}

}  // namespace platform
