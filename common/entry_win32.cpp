// The Windows entry point: arguments arrive as UTF-16 and are passed on as
// UTF-8. One that holds a lone surrogate becomes text that is not valid UTF-8.

#include <string>
#include <vector>

#include "entry.hpp"
#include "platform.hpp"
#include "utf16.hpp"

int wmain(int argc, wchar_t** argv) {
  platform::prepare_process();
  std::vector<std::string> texts;
  texts.reserve(static_cast<std::size_t>(argc));
  for (int i = 1; i < argc; ++i) {
    const std::wstring_view wide(argv[i]);
    texts.push_back(
        common::to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()),
                                            wide.size())));  // NOLINT(*-reinterpret-cast)
  }
  std::vector<const char*> arguments;
  arguments.reserve(texts.size());
  for (const auto& text : texts) arguments.push_back(text.c_str());
  return program_main(arguments);
}
