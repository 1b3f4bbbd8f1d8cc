// Win32 implementation of the platform layer.

#include <windows.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>

#include "platform.hpp"
#include "utf16.hpp"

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

// Windows maps these names to devices in every directory, with any
// extension and in any letter case: writing to "NUL.TXT" writes to NUL.
bool is_device_name(std::string_view name) noexcept {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string upper(stem);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '1' && upper[3] <= '9';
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

OpenResult open_for_reading(const char* path) noexcept {
  try {
    // Others may read the file while it is open, but not write it.
    const HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {File(), last_error()};
    return {File(native(handle)), 0};
  } catch (...) {
    return {File(), ERROR_NOT_ENOUGH_MEMORY};
  }
}

FileSize size_of(const File& file) noexcept {
  const HANDLE handle = handle_of(file.native());
  if (GetFileType(handle) != FILE_TYPE_DISK) return {0, false, 0};
  LARGE_INTEGER size{};
  if (GetFileSizeEx(handle, &size) == 0) return {last_error(), false, 0};
  return {0, true, static_cast<std::uint64_t>(size.QuadPart)};
}

File create_member_file(const char* name) noexcept {
  try {
    if (is_device_name(name)) return {};
    // No truncation and no sharing; a reparse point (symbolic link or
    // junction) is opened itself, not followed. The file is emptied only once
    // it is known to be a plain file with a single link.
    const HANDLE handle =
        CreateFileW(wide(name).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    File file(native(handle));
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle) != FILE_TYPE_DISK || GetFileInformationByHandle(handle, &info) == 0) {
      return {};
    }
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        info.nNumberOfLinks != 1) {
      return {};
    }
    if ((info.nFileSizeHigh != 0 || info.nFileSizeLow != 0) &&
        (SetFilePointerEx(handle, LARGE_INTEGER{}, nullptr, FILE_BEGIN) == 0 ||
         SetEndOfFile(handle) == 0)) {
      return {};
    }
    return file;
  } catch (...) {
    return {};
  }
}

File create_or_truncate(const char* path) noexcept {
  try {
    const HANDLE handle =
        CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle == INVALID_HANDLE_VALUE ? File() : File(native(handle));
  } catch (...) {
    return {};
  }
}

void write_standard_output(std::span<const std::uint8_t> bytes) noexcept {
  // Written to the handle itself: no text-mode translation touches the bytes.
  (void)write_handle(GetStdHandle(STD_OUTPUT_HANDLE), bytes);
}

void write_standard_error(std::span<const std::uint8_t> bytes) noexcept {
  (void)write_handle(GetStdHandle(STD_ERROR_HANDLE), bytes);
}

}  // namespace platform
