/*
 * Starts one program on Windows inside a job object and collects its output and exit code.
 * run_program refuses the options that do not work here and hands the rest to run_once, which it
 * repeats when Wine failed to load the program. run_once builds one command line, starts the
 * program suspended, puts it in the job and only then lets it run. Two threads drain the outputs
 * while the calling thread feeds the input and waits; the threads finish only when no write handle
 * to their pipes is left, so the parent closes its own copies first.
 */
#include <windows.h>

#include <chrono>

#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "process.hpp"
#include "utf16.hpp"

namespace testing_support {

namespace {

// Each UTF-16 unit becomes one wchar_t, which on Windows is 16 bits wide too, so surrogates pass
// through unchanged.
std::wstring wide(const std::string& text) {
  const std::u16string converted = common::to_utf16(text);
  return {converted.begin(), converted.end()};
}

// Quotes one argument the way the C runtime splits a command line.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  // Every argument is quoted, so that an empty one still arrives, as a pair of quotes.
  line.push_back(L'"');
  // Backslashes are held back until the next character is known, because they are special only in
  // front of a quote.
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // One backslash before a quote becomes 1 * 2 + 1 = 3: two stand for the backslash, the third
    // escapes the quote.
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line.push_back(c);
  }
  // These stand before the closing quote. Undoubled, an argument ending in a backslash would
  // escape that quote and run into the next argument.
  line.append(backslashes * 2, L'\\');
  line.push_back(L'"');
}

// child_reads tells which end goes to the child: the read end for its input, the write end for its
// outputs. A null handle marks a closed end.
struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  explicit Pipe(bool child_reads) {
    // Both ends start out inheritable, and the parent's is then taken back. A child holding the
    // write end of its own input would never see that input end.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (CreatePipe(&read, &write, &inherit, 0) == 0) throw std::runtime_error("CreatePipe failed");
    // The parent's own end must not leak into the child.
    SetHandleInformation(child_reads ? write : read, HANDLE_FLAG_INHERIT, 0);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    close(read);
    close(write);
  }
  // Clears the caller's handle, so the destructor does nothing for an end closed earlier.
  static void close(HANDLE& h) {
    if (h != nullptr) CloseHandle(h);
    h = nullptr;
  }
};

void drain(HANDLE from, std::string& into) {
  char chunk[65536];
  DWORD got = 0;
  // ReadFile fails once the last write handle is closed and the pipe is empty, which is the normal
  // way out.
  while (ReadFile(from, chunk, sizeof chunk, &got, nullptr) != 0 && got > 0)
    into.append(chunk, got);
}

RunResult run_once(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const RunOptions& options) {
  Pipe in(true);
  Pipe out(false);
  Pipe err(false);
  std::wstring line;
  append_quoted(line, program.wstring());
  for (const auto& arg : args) {
    line.push_back(L' ');
    append_quoted(line, wide(arg));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.read;
  startup.hStdOutput = out.write;
  startup.hStdError = err.write;
  PROCESS_INFORMATION process{};
  const std::wstring cwd = options.cwd.wstring();
  // A job holds the program and all it starts: closing it kills them all.
  const HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) throw std::runtime_error("CreateJobObjectW failed");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  struct JobCloser {
    explicit JobCloser(HANDLE handle) : job(handle) {}
    HANDLE job;
    JobCloser(const JobCloser&) = delete;
    JobCloser& operator=(const JobCloser&) = delete;
    ~JobCloser() { CloseHandle(job); }
  } closer{job};
  // Wine under load now and then fails to start a program that starts on a
  // later try; only a failure that lasts is the test's.
  for (int attempt = 1;; ++attempt) {
    // Suspended, the program cannot start another process before it is in the job. CreateProcessW
    // may write into the command line, hence the mutable line.data().
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                       cwd.empty() ? nullptr : cwd.c_str(), &startup, &process) != 0)
      break;
    const DWORD error = GetLastError();
    if (attempt == 6)
      throw std::runtime_error("CreateProcessW failed: error " + std::to_string(error));
    // The waits are 250, 500, 750, 1000 and 1250 ms, 3.75 s in all, before the sixth failure
    // throws.
    Sleep(static_cast<DWORD>(250 * attempt));
  }
  AssignProcessToJobObject(job, process.hProcess);
  ResumeThread(process.hThread);
  Pipe::close(in.read);
  Pipe::close(out.write);
  Pipe::close(err.write);

  RunResult result;
  // With a reader for each output, neither pipe can fill up and stall the program while this
  // thread is writing its input. Each reader fills its own string, and neither string is read
  // before the joins.
  std::thread out_reader([&] { drain(out.read, result.out); });
  std::thread err_reader([&] { drain(err.read, result.err); });
  if (options.while_running) options.while_running();
  DWORD written = 0;
  if (!options.stdin_data.empty()) {
    WriteFile(in.write, options.stdin_data.data(), static_cast<DWORD>(options.stdin_data.size()),
              &written, nullptr);
  }
  // The program sees the end of its input only now.
  Pipe::close(in.write);
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(options.timeout).count();
  // The time runs from here, after the callback and the feeding of the input.
  if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(milliseconds)) == WAIT_TIMEOUT) {
    result.timed_out = true;
    TerminateJobObject(job, 1);
    // Termination is not immediate, and asking too early would give STILL_ACTIVE instead of an
    // exit code. A program killed here reports status 1, the code passed to the job.
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  out_reader.join();
  err_reader.join();
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // The conversion keeps negative codes: -1 comes back as 0xFFFFFFFF and turns into -1 again.
  result.status = static_cast<int>(code);
  return result;
}

// Wine now and then fails to load a program that loads fine on the next try;
// its start.exe then prints this text in place of the program's output. No
// program of ours prints it, so such a run is made again.
bool wine_could_not_start(const RunResult& result) {
  constexpr std::string_view text = "Application could not be started";
  return result.out.find(text) != std::string::npos || result.err.find(text) != std::string::npos;
}

}  // namespace

RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
  // Throwing keeps a test from passing without the condition it asked for.
  if (options.file_size_limit || options.stack_limit || options.open_files_limit ||
      options.umask || options.close_stdin || options.close_stdout || options.close_stderr ||
      options.broken_stdout || options.stdout_unread || !options.stdin_file.empty() || options.user || !options.environment.empty() ||
      options.while_running_with_pid) {
    throw std::invalid_argument("option not available on Windows");
  }
  RunResult result = run_once(program, args, options);
  // At most three runs in all, each calling while_running again; the last result is returned even
  // if it still holds Wine's message.
  for (int retry = 0; retry < 2 && wine_could_not_start(result); ++retry)
    result = run_once(program, args, options);
  return result;
}

int exit_status(int code) {
  return code;
}

}  // namespace testing_support
