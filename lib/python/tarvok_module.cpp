// tarvok._tarvok: the C interface for Python, as the tarvok package uses it.
// Handles for containers and blobs, the calls that read, check, extract and
// write; the package gives them the shape of zipfile's and tarfile's.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "tarvok.h"

namespace {

// Both are made when the module is imported and kept for the life of the process. FormatError
// derives from Error, so a handler for Error catches both.
PyObject* g_error = nullptr;         // tarvok.Error
PyObject* g_format_error = nullptr;  // tarvok.FormatError

// A message of the library as text: names in it are escaped already, so it
// is UTF-8; any other byte is kept as a surrogate.
PyObject* text_of(const char* bytes) {
  return PyUnicode_DecodeUTF8(bytes, static_cast<Py_ssize_t>(std::char_traits<char>::length(bytes)),
                              "surrogateescape");
}

// What each message said: "WHAT: MESSAGE", as vok says it after "vok: ".
using Said = std::vector<std::string>;

// Runs inside library calls made without the GIL, so it may touch no Python object: it gathers
// plain strings, and `list_of` converts them once the GIL is back. No exception may leave it
// either, since its caller is a C interface.
void note_said(const char* what, const char* message, void* user) {
  auto* said = static_cast<Said*>(user);
  try {
    // An empty `what` adds no prefix: "" and "no room" give "no room", while "a" and "no room"
    // give "a: no room".
    said->push_back(*what == '\0' ? std::string(message) : std::string(what) + ": " + message);
  } catch (...) {
    // A message lost for want of memory; the call's own failure says more.
  }
}

PyObject* list_of(const Said& said) {
  PyObject* list = PyList_New(0);
  if (list == nullptr) return nullptr;
  for (const std::string& line : said) {
    PyObject* item = text_of(line.c_str());
    // PyList_Append takes a reference of its own, so this one is released on both paths; `item`
    // may be null here, hence the X form.
    if (item == nullptr || PyList_Append(list, item) != 0) {
      Py_XDECREF(item);
      Py_DECREF(list);
      return nullptr;
    }
    Py_DECREF(item);
  }
  return list;
}

// Raises what `error` says: OSError (with errno and `filename`), FormatError
// (with check and slot), MemoryError, ValueError or tarvok.Error; the
// messages said during the call, if any, as its `messages`.
PyObject* raise(const tarvok_error& error, PyObject* filename, const Said* said = nullptr) {
  // Every path returns null with a Python exception set, so that callers can write `return
  // raise(...)`. The GIL must be held.
  PyObject* message = text_of(error.message);
  if (message == nullptr) return nullptr;
  PyObject* exception = nullptr;
  switch (error.code) {
    case TARVOK_E_SYSTEM:
      // With these three arguments OSError picks the subclass that fits the errno, such as
      // FileNotFoundError for ENOENT. This is the one case that uses `filename`.
      exception = PyObject_CallFunction(PyExc_OSError, "iOO", error.system_error, message,
                                        filename != nullptr ? filename : Py_None);
      break;
    case TARVOK_E_FORMAT:
      exception = PyObject_CallFunctionObjArgs(g_format_error, message, nullptr);
      if (exception != nullptr) {
        PyObject* check = PyLong_FromUnsignedLong(error.check);
        PyObject* slot = PyLong_FromUnsignedLongLong(error.slot);
        // Setting an attribute does not take over the reference, so both numbers are released
        // below either way. When one step fails, the exception being built is dropped and the
        // Python error of that step is what the caller sees.
        if (check == nullptr || slot == nullptr || PyObject_SetAttrString(exception, "check", check) != 0 ||
            PyObject_SetAttrString(exception, "slot", slot) != 0) {
          Py_CLEAR(exception);
        }
        Py_XDECREF(check);
        Py_XDECREF(slot);
      }
      break;
    case TARVOK_E_MEMORY:
      // This return skips the shared release below, so the message is let go here; a MemoryError
      // carries no `messages`.
      Py_DECREF(message);
      return PyErr_NoMemory();
    case TARVOK_E_ARGUMENT:
      exception = PyObject_CallFunctionObjArgs(PyExc_ValueError, message, nullptr);
      break;
    default:
      exception = PyObject_CallFunctionObjArgs(g_error, message, nullptr);
      break;
  }
  Py_DECREF(message);
  if (exception == nullptr) return nullptr;
  // A call that gathers messages gets the attribute even when the list is empty; calls that pass
  // no `said` do not set it.
  if (said != nullptr) {
    PyObject* messages = list_of(*said);
    if (messages == nullptr || PyObject_SetAttrString(exception, "messages", messages) != 0) {
      Py_XDECREF(messages);
      Py_DECREF(exception);
      return nullptr;
    }
    Py_DECREF(messages);
  }
  // The type is taken from the object, not from the switch, because calling OSError may have made
  // one of its subclasses.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception)), exception);
  Py_DECREF(exception);
  return nullptr;
}

// A writable buffer of the caller's, held while it is used.
class WritableBuffer {
 public:
  // A constructor cannot return the failure: the Python error stays set, and the caller must test
  // `held()` before it uses the data.
  explicit WritableBuffer(PyObject* object) {
    // The flags refuse read-only objects and those with gaps, so that one pointer and one length
    // describe all of the memory that the library fills.
    held_ = PyObject_GetBuffer(object, &view_, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) == 0;
  }
  WritableBuffer(const WritableBuffer&) = delete;
  WritableBuffer& operator=(const WritableBuffer&) = delete;
  ~WritableBuffer() {
    // Needs the GIL, so the object must outlive the unlocked call. Until then the hold keeps a
    // bytearray, for one, from being resized under the read.
    if (held_) PyBuffer_Release(&view_);
  }
  [[nodiscard]] bool held() const noexcept { return held_; }
  [[nodiscard]] void* data() const noexcept { return view_.buf; }
  [[nodiscard]] std::size_t size() const noexcept { return static_cast<std::size_t>(view_.len); }

 private:
  Py_buffer view_{};
  bool held_ = false;
};

// A path as bytes for the system (str, bytes or os.PathLike), held.
class PathArgument {
 public:
  PathArgument() = default;
  PathArgument(const PathArgument&) = delete;
  PathArgument& operator=(const PathArgument&) = delete;
  ~PathArgument() { Py_XDECREF(bytes_); }
  // On success this owns a new bytes object. Call it once per object, since a second call would
  // overwrite the reference without releasing it.
  bool take(PyObject* object) { return PyUnicode_FSConverter(object, &bytes_) != 0; }
  // Valid only after a `take` that succeeded; callers that accept None test for it before they
  // come here.
  [[nodiscard]] const char* c_str() const noexcept { return PyBytes_AS_STRING(bytes_); }

 private:
  PyObject* bytes_ = nullptr;
};

// A sequence of paths (or names) as bytes for the system, held; None, where
// allowed, as a null pointer.
class PathList {
 public:
  // On failure the list is left partly filled with a Python error set, and the callers return
  // without using it.
  bool take(PyObject* sequence, bool nones = false) {
    const Py_ssize_t count = PySequence_Length(sequence);
    if (count < 0) return false;
    for (Py_ssize_t i = 0; i < count; ++i) {
      PyObject* item = PySequence_GetItem(sequence, i);
      if (item == nullptr) return false;
      if (nones && item == Py_None) {
        // The null keeps its place, so that entry i here still belongs to entry i of a list passed
        // beside this one.
        pointers_.push_back(nullptr);
      } else if (held_.emplace_back().take(item)) {
        pointers_.push_back(held_.back().c_str());
      } else {
        Py_DECREF(item);
        return false;
      }
      Py_DECREF(item);
    }
    return true;
  }
  // Never null, so that an empty list stays a list given (one that selects
  // nothing), not "none given".
  [[nodiscard]] const char* const* data() const noexcept {
    return pointers_.empty() ? &none_ : pointers_.data();
  }
  [[nodiscard]] std::size_t size() const noexcept { return pointers_.size(); }

 private:
  const char* none_ = nullptr;
  // A PathArgument can be neither copied nor moved, which a vector would need when it grows; a
  // deque adds at its end without moving what it holds.
  std::deque<PathArgument> held_;
  std::vector<const char*> pointers_;
};

// ---- Containers ----------------------------------------------------------

// A handle is used by one call at a time: each runs without the GIL under
// the object's lock, so that threads sharing a container take turns and a
// close waits for the call in progress.
template <typename Object, typename Call>
bool locked_call(Object* self, Call call) {
  bool open = true;
  // The GIL is let go before the wait for the lock, so that a thread queued behind a long read
  // does not stop the whole interpreter. From here to the end of the block `call` may use only C
  // and C++ data.
  Py_BEGIN_ALLOW_THREADS
  PyThread_acquire_lock(self->lock, WAIT_LOCK);
  // Tested under the lock, since another thread may have closed the handle during the wait. The
  // exception has to wait until the GIL is held again, hence the flag.
  if (self->handle == nullptr) {
    open = false;
  } else {
    call(self->handle);
  }
  PyThread_release_lock(self->lock);
  Py_END_ALLOW_THREADS
  if (!open) PyErr_SetString(PyExc_ValueError, Object::kClosed);
  return open;
}

template <typename Object, typename Close>
void close_handle(Object* self, Close close) {
  Py_BEGIN_ALLOW_THREADS
  PyThread_acquire_lock(self->lock, WAIT_LOCK);
  // A second close passes null, so the `close` given here has to accept it. Clearing the handle
  // before the lock is released is what makes every later `locked_call` report a closed object.
  close(self->handle);
  self->handle = nullptr;
  PyThread_release_lock(self->lock);
  Py_END_ALLOW_THREADS
}

template <typename Object, typename Close>
void dealloc_handle(Object* self, Close close) {
  // No lock is needed: a thread inside a method holds a reference, so none can be in a call once
  // the last one is gone. As in `close_handle`, the handle may already be null.
  close(self->handle);
  if (self->lock != nullptr) PyThread_free_lock(self->lock);
  Py_XDECREF(self->name);
  Py_TYPE(self)->tp_free(reinterpret_cast<PyObject*>(self));
}

// A new object of `type` holding `handle` (closed with `close` where the
// object cannot be made), named `name` in errors.
template <typename Object, typename Handle, typename Close>
PyObject* new_handle_object(PyTypeObject& type, Handle* handle, PyObject* name, Close close) {
  // Takes over `handle` whatever happens, so the caller never closes it afterwards, even when null
  // is returned.
  PyThread_type_lock lock = PyThread_allocate_lock();
  auto* self = lock != nullptr ? PyObject_New(Object, &type) : nullptr;
  if (self == nullptr) {
    if (lock != nullptr) PyThread_free_lock(lock);
    close(handle);
    // A failed PyObject_New has set its own exception; a failed lock has not, so that one is
    // raised here.
    return lock != nullptr ? nullptr : PyErr_NoMemory();
  }
  // PyObject_New initialises the object header only. Each field must be set before the object can
  // be released, because deallocation reads all of them.
  self->handle = handle;
  self->lock = lock;
  // The name is borrowed from the argument tuple of the call, which the object outlives.
  Py_INCREF(name);
  self->name = name;
  return reinterpret_cast<PyObject*>(self);
}

// Up to `count` bytes read by `read(handle, buffer, count, done, error)` into
// a new bytes object, filled in place and cut to what was read.
template <typename Object, typename Read>
PyObject* read_bytes(Object* self, unsigned long long count, Read read) {
  // Passing null leaves the contents unset. Writing into a bytes object is allowed here because
  // nothing else has a reference to it yet, which also lets the read fill it without the GIL.
  PyObject* bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(count));
  if (bytes == nullptr) return nullptr;
  char* into = PyBytes_AS_STRING(bytes);
  tarvok_error error;
  std::size_t done = 0;
  int code = TARVOK_OK;
  // The generic lambda takes either kind of handle, so one function serves members and pieces.
  // False means closed, with the exception set already and only the buffer left to release.
  if (!locked_call(self, [&](auto* handle) { code = read(handle, into, static_cast<std::size_t>(count), done, error); })) {
    Py_DECREF(bytes);
    return nullptr;
  }
  if (code != TARVOK_OK) {
    Py_DECREF(bytes);
    return raise(error, self->name);
  }
  // A short read is cut, so no unset byte gets out. If the resize fails it has released the old
  // object and set `bytes` to null, which leaves nothing to free.
  if (done != count && _PyBytes_Resize(&bytes, static_cast<Py_ssize_t>(done)) != 0) return nullptr;
  return bytes;
}

// The bytes asked for of [0, size) from `position` on: none past the end.
unsigned long long wanted(unsigned long long size, unsigned long long position, long long count) {
  // The test comes before the subtraction because unsigned numbers would wrap. With size 100 and
  // position 90, 10 are left: a count of 20 or -1 gives 10, a count of 4 gives 4, and position 100
  // or more gives 0.
  const unsigned long long left = position < size ? size - position : 0;
  return count < 0 ? left : std::min(left, static_cast<unsigned long long>(count));
}

struct ContainerObject {
  // The names `handle`, `name`, `lock` and `kClosed` are those the templates above rely on;
  // BlobObject has the same ones.
  PyObject_HEAD
  tarvok_container* handle;
  PyObject* name;  // what errors name as the file
  PyThread_type_lock lock;
  static constexpr const char* kClosed = "the container is closed";
};

void container_dealloc(ContainerObject* self) {
  dealloc_handle(self, tarvok_close);
}

PyObject* container_close(ContainerObject* self, PyObject* /*unused*/) {
  close_handle(self, tarvok_close);
  Py_RETURN_NONE;
}

// The next member as (index, offset, size, window, name, fate, stop), or
// None after the last.
PyObject* container_next(ContainerObject* self, PyObject* /*unused*/) {
  tarvok_member member;
  tarvok_error error;
  int code = TARVOK_OK;
  // The object keeps no place in the walk itself, so every user of this handle advances the same
  // one, and `rewind` restarts it for all of them.
  if (!locked_call(self, [&](tarvok_container* handle) { code = tarvok_next(handle, &member, &error); })) {
    return nullptr;
  }
  // The end is an answer and not an error, so it is told apart before anything is raised.
  if (code == TARVOK_END) Py_RETURN_NONE;
  if (code != TARVOK_OK) return raise(error, self->name);
  // The window and the name go out as bytes with explicit lengths, which leaves decoding to the
  // package. A null `stop` would become None, as `s` does with null pointers.
  return Py_BuildValue("(KKKy#y#is)", static_cast<unsigned long long>(member.index),
                       static_cast<unsigned long long>(member.offset),
                       static_cast<unsigned long long>(member.size),
                       reinterpret_cast<const char*>(member.window), static_cast<Py_ssize_t>(sizeof member.window),
                       member.name, static_cast<Py_ssize_t>(member.name_size), member.fate, member.stop);
}

PyObject* container_rewind(ContainerObject* self, PyObject* /*unused*/) {
  tarvok_error error;
  int code = TARVOK_OK;
  if (!locked_call(self, [&](tarvok_container* handle) { code = tarvok_rewind(handle, &error); })) return nullptr;
  if (code != TARVOK_OK) return raise(error, self->name);
  Py_RETURN_NONE;
}

PyObject* container_size(ContainerObject* self, PyObject* /*unused*/) {
  std::uint64_t size = 0;
  // The size call reports no error, so a closed container is the only failure on this path.
  if (!locked_call(self, [&](tarvok_container* handle) { size = tarvok_size(handle); })) return nullptr;
  return PyLong_FromUnsignedLongLong(size);
}

// readinto(offset, size, position, buffer): of the member at `offset` of
// `size` bytes, from `position` on, into `buffer`; how many bytes.
PyObject* container_readinto(ContainerObject* self, PyObject* args) {
  unsigned long long offset = 0;
  unsigned long long size = 0;
  unsigned long long position = 0;
  PyObject* target = nullptr;
  if (PyArg_ParseTuple(args, "KKKO:readinto", &offset, &size, &position, &target) == 0) return nullptr;
  // Declared before the call so that its release comes after it, with the GIL held again.
  const WritableBuffer buffer(target);
  if (!buffer.held()) return nullptr;
  // The caller names a member by its range alone; the other fields stay zero. The range is not
  // tested here: what `tarvok_read` returns decides.
  tarvok_member member{};
  member.offset = offset;
  member.size = size;
  tarvok_error error;
  std::size_t done = 0;
  int code = TARVOK_OK;
  if (!locked_call(self, [&](tarvok_container* handle) {
        code = tarvok_read(handle, &member, position, buffer.data(), buffer.size(), &done, &error);
      })) {
    return nullptr;
  }
  if (code != TARVOK_OK) return raise(error, self->name);
  // May be less than the buffer's size; the rest of the buffer is not touched here.
  return PyLong_FromSize_t(done);
}

// read(offset, size, position, count): up to `count` bytes (-1: all left)
// of the member at `offset` of `size` bytes, from `position` on.
PyObject* container_read(ContainerObject* self, PyObject* args) {
  unsigned long long offset = 0;
  unsigned long long size = 0;
  unsigned long long position = 0;
  long long count = -1;
  // K does not check for overflow: a position of -1 arrives as the largest 64-bit number, lies
  // past the end of an ordinary member and so asks for no bytes. The count is signed, so that a
  // negative one can mean all that is left.
  if (PyArg_ParseTuple(args, "KKKL:read", &offset, &size, &position, &count) == 0) return nullptr;
  tarvok_member member{};
  member.offset = offset;
  member.size = size;
  // The request is cut to what the member has left before memory is taken: a count of 1000000 on a
  // member of 10 bytes allocates 10.
  return read_bytes(self, wanted(size, position, count),
                    [&](tarvok_container* handle, char* into, std::size_t want, std::size_t& done, tarvok_error& error) {
                      return tarvok_read(handle, &member, position, into, want, &done, &error);
                    });
}

// extract(directory, existing, names): the messages said; raises where
// vok extract's status is not 0.
PyObject* container_extract(ContainerObject* self, PyObject* args) {
  PyObject* directory_object = nullptr;
  int existing = TARVOK_REPLACE;
  PyObject* names_object = nullptr;
  int keep_going = 0;
  // Four arguments are required; the last, `keep_going`, accepts any object and becomes 0 or 1 by
  // its truth.
  if (PyArg_ParseTuple(args, "OiOp:extract", &directory_object, &existing, &names_object, &keep_going) == 0) {
    return nullptr;
  }
  PathArgument directory;
  if (directory_object != Py_None && !directory.take(directory_object)) return nullptr;
  PathList names;
  // None and an empty list differ: None leads to a null pointer, which stands for no selection,
  // while an empty list gives a pointer that is not null with size 0.
  if (names_object != Py_None && !names.take(names_object)) return nullptr;
  Said said;
  // The last field has the opposite sense of `keep_going`: true gives 0 and false gives 1. The
  // options hold pointers into `names` and `said`, so both must live until the call returns.
  const tarvok_extract_options options{existing, names_object != Py_None ? names.data() : nullptr,
                                       names.size(), note_said, &said, keep_going != 0 ? 0 : 1};
  tarvok_error error;
  int code = TARVOK_OK;
  // None becomes a null pointer; `directory` holds no bytes then, so its `c_str` must not be
  // called.
  const char* into = directory_object != Py_None ? directory.c_str() : nullptr;
  if (!locked_call(self, [&](tarvok_container* handle) { code = tarvok_extract_open(handle, into, &options, &error); })) {
    return nullptr;
  }
  // A system error names the directory as its file, which may be None. The messages gathered up to
  // the failure go with the exception.
  if (code != TARVOK_OK) return raise(error, code == TARVOK_E_SYSTEM ? directory_object : self->name, &said);
  return list_of(said);
}

struct Findings {
  // Each entry is ((slot, is error), (kind, message)). The texts are copied, as the callback's
  // pointers are not relied on after it returns.
  std::vector<std::pair<std::pair<std::uint64_t, int>, std::pair<std::string, std::string>>> found;
};

// Called without the GIL, like `note_said`, so it stores plain data and lets no exception out.
void note_finding(const tarvok_finding* finding, void* user) {
  try {
    static_cast<Findings*>(user)->found.push_back({{finding->slot, finding->error}, {finding->kind, finding->message}});
  } catch (...) {
    // Lost for want of memory.
  }
}

// check(): (errors, notes, [(slot, is_error, kind, message)]).
PyObject* container_check(ContainerObject* self, PyObject* /*unused*/) {
  Findings findings;
  unsigned errors = 0;
  unsigned notes = 0;
  tarvok_error error;
  int code = TARVOK_OK;
  if (!locked_call(self, [&](tarvok_container* handle) {
        code = tarvok_check_open(handle, note_finding, &findings, &errors, &notes, &error);
      })) {
    return nullptr;
  }
  // When the check itself cannot be completed, the findings gathered so far are dropped; findings
  // alone raise nothing and are returned.
  if (code != TARVOK_OK) return raise(error, self->name);
  PyObject* list = PyList_New(0);
  if (list == nullptr) return nullptr;
  for (const auto& [where, what] : findings.found) {
    PyObject* kind = text_of(what.first.c_str());
    PyObject* message = text_of(what.second.c_str());
    // Stays null if either text could not be made, so that one test below covers all three
    // failures. The tuple takes references of its own, which is why both texts are released right
    // after.
    PyObject* item = kind != nullptr && message != nullptr
                         ? Py_BuildValue("(KOOO)", static_cast<unsigned long long>(where.first),
                                         where.second != 0 ? Py_True : Py_False, kind, message)
                         : nullptr;
    Py_XDECREF(kind);
    Py_XDECREF(message);
    if (item == nullptr || PyList_Append(list, item) != 0) {
      Py_XDECREF(item);
      Py_DECREF(list);
      return nullptr;
    }
    Py_DECREF(item);
  }
  // The tuple adds its own reference to the list, so ours is dropped whether or not the tuple
  // could be built.
  PyObject* result = Py_BuildValue("(IIO)", errors, notes, list);
  Py_DECREF(list);
  return result;
}

// The casts are needed because these functions take the concrete object type as `self`. The type
// keeps a pointer to this table, so it must have static lifetime, and the null entry marks its
// end.
PyMethodDef g_container_methods[] = {
    {"next", reinterpret_cast<PyCFunction>(container_next), METH_NOARGS, "the next member, or None"},
    {"rewind", reinterpret_cast<PyCFunction>(container_rewind), METH_NOARGS, "walk again from the first member"},
    {"size", reinterpret_cast<PyCFunction>(container_size), METH_NOARGS, "the container's size"},
    {"readinto", reinterpret_cast<PyCFunction>(container_readinto), METH_VARARGS, "read a member's bytes"},
    {"read", reinterpret_cast<PyCFunction>(container_read), METH_VARARGS, "a member's bytes, as bytes"},
    {"extract", reinterpret_cast<PyCFunction>(container_extract), METH_VARARGS, "extract as vok extract"},
    {"check", reinterpret_cast<PyCFunction>(container_check), METH_NOARGS, "check as vok check"},
    {"close", reinterpret_cast<PyCFunction>(container_close), METH_NOARGS, "close the container"},
    {nullptr, nullptr, 0, nullptr}};

// Only the header is set here; `ready` fills in the rest before the first object is made. With no
// `tp_new`, Python code cannot create a handle itself, so every one comes from `new_handle_object`
// with its fields set.
PyTypeObject g_container_type = {PyVarObject_HEAD_INIT(nullptr, 0)};

// open(path) or open(descriptor, name): a container handle.
PyObject* open_container(PyObject* /*module*/, PyObject* args) {
  PyObject* source = nullptr;
  PyObject* name = nullptr;
  if (PyArg_ParseTuple(args, "OO:open", &source, &name) == 0) return nullptr;
  tarvok_container* container = nullptr;
  tarvok_error error;
  int code = TARVOK_OK;
  // An integer is taken as a descriptor; anything else must convert to a path, or the conversion
  // raises.
  if (PyLong_Check(source)) {
    const long value = PyLong_AsLong(source);
    // -1 is both a possible value and the error mark, so the pending exception tells them apart; a
    // plain -1 goes on to the range test.
    if (value == -1 && PyErr_Occurred() != nullptr) return nullptr;
    // Keeps the cast below exact: 2147483647 passes, while 2147483648 is refused instead of
    // turning into another descriptor.
    if (value < 0 || value > 0x7FFFFFFFL) {
      PyErr_SetString(PyExc_ValueError, "a descriptor is a small number, 0 or more");
      return nullptr;
    }
    const auto descriptor = static_cast<int>(value);
    // No object lock is taken, since nothing else can know of this handle before it is returned.
    Py_BEGIN_ALLOW_THREADS
    code = tarvok_open_fd(descriptor, &container, &error);
    Py_END_ALLOW_THREADS
  } else {
    PathArgument path;
    if (!path.take(source)) return nullptr;
    Py_BEGIN_ALLOW_THREADS
    code = tarvok_open(path.c_str(), &container, &error);
    Py_END_ALLOW_THREADS
  }
  // The name is the caller's in both forms, so an error on a descriptor can still say which file
  // it was.
  if (code != TARVOK_OK) return raise(error, name);
  return new_handle_object<ContainerObject>(g_container_type, container, name, tarvok_close);
}

// ---- Writing -------------------------------------------------------------

// pack(path, files, names, pad): the messages said.
PyObject* pack(PyObject* /*module*/, PyObject* args) {
  PyObject* path_object = nullptr;
  PyObject* files_object = nullptr;
  PyObject* names_object = nullptr;
  int pad = 0;
  if (PyArg_ParseTuple(args, "OOOp:pack", &path_object, &files_object, &names_object, &pad) == 0) return nullptr;
  PathArgument path;
  if (!path.take(path_object)) return nullptr;
  PathList files;
  PathList names;
  if (!files.take(files_object) || (names_object != Py_None && !names.take(names_object, true))) return nullptr;
  // The library gets one count for both arrays, so a shorter list of names would be read past its
  // end.
  if (names_object != Py_None && names.size() != files.size()) {
    PyErr_SetString(PyExc_ValueError, "as many names as files");
    return nullptr;
  }
  // Filled by `note_said` while the GIL is released. It is local to this call, so packs running in
  // several threads do not mix their messages.
  Said said;
  tarvok_error error;
  int code = TARVOK_OK;
  Py_BEGIN_ALLOW_THREADS
  code = tarvok_pack(path.c_str(), files.data(), names_object != Py_None ? names.data() : nullptr, files.size(),
                     pad, note_said, &said, &error);
  Py_END_ALLOW_THREADS
  if (code != TARVOK_OK) return raise(error, path_object, &said);
  return list_of(said);
}

// The messages said by an edit that ended with `code`, or its exception.
PyObject* edited(int code, const tarvok_error& error, PyObject* path_object, const Said& said) {
  // Shared by delete, rename and add: the messages are returned on success and travel with the
  // exception on failure.
  if (code != TARVOK_OK) return raise(error, path_object, &said);
  return list_of(said);
}

// delete(path, names, force): the messages said.
PyObject* edit_delete(PyObject* /*module*/, PyObject* args) {
  PyObject* path_object = nullptr;
  PyObject* names_object = nullptr;
  int force = 0;
  if (PyArg_ParseTuple(args, "OOp:delete", &path_object, &names_object, &force) == 0) return nullptr;
  PathArgument path;
  PathList names;
  // Names go through the same conversion as paths, and None is not accepted among them. The first
  // failure stops the rest and leaves its exception set.
  if (!path.take(path_object) || !names.take(names_object)) return nullptr;
  Said said;
  tarvok_error error;
  int code = TARVOK_OK;
  Py_BEGIN_ALLOW_THREADS
  code = tarvok_delete(path.c_str(), names.data(), names.size(), force, note_said, &said, &error);
  Py_END_ALLOW_THREADS
  return edited(code, error, path_object, said);
}

// rename(path, old, new, force): the messages said.
PyObject* edit_rename(PyObject* /*module*/, PyObject* args) {
  PyObject* path_object = nullptr;
  PyObject* old_object = nullptr;
  PyObject* new_object = nullptr;
  int force = 0;
  if (PyArg_ParseTuple(args, "OOOp:rename", &path_object, &old_object, &new_object, &force) == 0) return nullptr;
  PathArgument path;
  PathArgument old_name;
  PathArgument new_name;
  // All three must be held before the GIL is released, because the call uses pointers into their
  // bytes.
  if (!path.take(path_object) || !old_name.take(old_object) || !new_name.take(new_object)) return nullptr;
  Said said;
  tarvok_error error;
  int code = TARVOK_OK;
  Py_BEGIN_ALLOW_THREADS
  code = tarvok_rename(path.c_str(), old_name.c_str(), new_name.c_str(), force, note_said, &said, &error);
  Py_END_ALLOW_THREADS
  return edited(code, error, path_object, said);
}

// add(path, files, names, pad, force): the messages said.
PyObject* edit_add(PyObject* /*module*/, PyObject* args) {
  PyObject* path_object = nullptr;
  PyObject* files_object = nullptr;
  PyObject* names_object = nullptr;
  int pad = 0;
  int force = 0;
  if (PyArg_ParseTuple(args, "OOOpp:add", &path_object, &files_object, &names_object, &pad, &force) == 0) {
    return nullptr;
  }
  PathArgument path;
  PathList files;
  PathList names;
  if (!path.take(path_object) || !files.take(files_object) ||
      (names_object != Py_None && !names.take(names_object, true))) {
    return nullptr;
  }
  // Tested before the library is called, so a mismatch raises with the container untouched; as in
  // `pack`, one count covers both arrays.
  if (names_object != Py_None && names.size() != files.size()) {
    PyErr_SetString(PyExc_ValueError, "as many names as files");
    return nullptr;
  }
  Said said;
  tarvok_error error;
  int code = TARVOK_OK;
  Py_BEGIN_ALLOW_THREADS
  code = tarvok_add(path.c_str(), files.data(), names_object != Py_None ? names.data() : nullptr, files.size(), pad,
                    force, note_said, &said, &error);
  Py_END_ALLOW_THREADS
  return edited(code, error, path_object, said);
}

// blob_pack(base, files): the messages said.
PyObject* blob_pack(PyObject* /*module*/, PyObject* args) {
  PyObject* base_object = nullptr;
  PyObject* files_object = nullptr;
  if (PyArg_ParseTuple(args, "OO:blob_pack", &base_object, &files_object) == 0) return nullptr;
  PathArgument base;
  if (!base.take(base_object)) return nullptr;
  // Every entry must be a path, since None is not allowed here as it is among the names of `pack`.
  PathList files;
  if (!files.take(files_object)) return nullptr;
  Said said;
  tarvok_error error;
  int code = TARVOK_OK;
  Py_BEGIN_ALLOW_THREADS
  code = tarvok_blob_pack(base.c_str(), files.data(), files.size(), note_said, &said, &error);
  Py_END_ALLOW_THREADS
  if (code != TARVOK_OK) return raise(error, base_object, &said);
  return list_of(said);
}

// ---- Blobs ---------------------------------------------------------------

struct BlobObject {
  // Laid out with the field names of ContainerObject, so that the locking, closing and reading
  // templates work on both.
  PyObject_HEAD
  tarvok_blob* handle;
  PyObject* name;
  PyThread_type_lock lock;
  static constexpr const char* kClosed = "the blob is closed";
};

void blob_dealloc(BlobObject* self) {
  dealloc_handle(self, tarvok_blob_close);
}

PyObject* blob_close(BlobObject* self, PyObject* /*unused*/) {
  close_handle(self, tarvok_blob_close);
  Py_RETURN_NONE;
}

// The next piece as (index, start, end, name), or None after the last.
PyObject* blob_next(BlobObject* self, PyObject* /*unused*/) {
  tarvok_piece piece;
  tarvok_error error;
  int code = TARVOK_OK;
  if (!locked_call(self, [&](tarvok_blob* handle) { code = tarvok_blob_next(handle, &piece, &error); })) {
    return nullptr;
  }
  if (code == TARVOK_END) Py_RETURN_NONE;
  if (code != TARVOK_OK) return raise(error, self->name);
  // The name has no length beside it and so ends at its first NUL, unlike a member's name, which
  // is passed with its size.
  return Py_BuildValue("(KKKy)", static_cast<unsigned long long>(piece.index),
                       static_cast<unsigned long long>(piece.start), static_cast<unsigned long long>(piece.end),
                       piece.name);
}

// readinto(start, end, position, buffer): of the piece [start, end).
PyObject* blob_readinto(BlobObject* self, PyObject* args) {
  unsigned long long start = 0;
  unsigned long long end = 0;
  unsigned long long position = 0;
  PyObject* target = nullptr;
  if (PyArg_ParseTuple(args, "KKKO:readinto", &start, &end, &position, &target) == 0) return nullptr;
  const WritableBuffer buffer(target);
  if (!buffer.held()) return nullptr;
  // The range is all that the caller gives; the index and the name only fill out the structure.
  const tarvok_piece piece{0, start, end, ""};
  tarvok_error error;
  std::size_t done = 0;
  int code = TARVOK_OK;
  if (!locked_call(self, [&](tarvok_blob* handle) {
        code = tarvok_blob_read(handle, &piece, position, buffer.data(), buffer.size(), &done, &error);
      })) {
    return nullptr;
  }
  if (code != TARVOK_OK) return raise(error, self->name);
  return PyLong_FromSize_t(done);
}

// read(start, end, position, count): up to `count` bytes (-1: all left)
// of the piece [start, end) from `position` on.
PyObject* blob_read(BlobObject* self, PyObject* args) {
  unsigned long long start = 0;
  unsigned long long end = 0;
  unsigned long long position = 0;
  long long count = -1;
  if (PyArg_ParseTuple(args, "KKKL:read", &start, &end, &position, &count) == 0) return nullptr;
  const tarvok_piece piece{0, start, end, ""};
  // An end before the start counts as length 0. Without the test, start 10 and end 4 would wrap to
  // a length near 2^64 and ask for a huge buffer.
  return read_bytes(self, wanted(end >= start ? end - start : 0, position, count),
                    [&](tarvok_blob* handle, char* into, std::size_t want, std::size_t& done, tarvok_error& error) {
                      return tarvok_blob_read(handle, &piece, position, into, want, &done, &error);
                    });
}

PyMethodDef g_blob_methods[] = {
    {"next", reinterpret_cast<PyCFunction>(blob_next), METH_NOARGS, "the next piece, or None"},
    {"readinto", reinterpret_cast<PyCFunction>(blob_readinto), METH_VARARGS, "read a piece's bytes"},
    {"read", reinterpret_cast<PyCFunction>(blob_read), METH_VARARGS, "a piece's bytes, as bytes"},
    {"close", reinterpret_cast<PyCFunction>(blob_close), METH_NOARGS, "close the blob"},
    {nullptr, nullptr, 0, nullptr}};

PyTypeObject g_blob_type = {PyVarObject_HEAD_INIT(nullptr, 0)};

PyObject* open_blob(PyObject* /*module*/, PyObject* args) {
  PyObject* base_object = nullptr;
  if (PyArg_ParseTuple(args, "O:open_blob", &base_object) == 0) return nullptr;
  // There is no descriptor form as there is for containers. The object passed here is also the
  // name that later errors carry.
  PathArgument base;
  if (!base.take(base_object)) return nullptr;
  tarvok_blob* blob = nullptr;
  tarvok_error error;
  int code = TARVOK_OK;
  Py_BEGIN_ALLOW_THREADS
  code = tarvok_blob_open(base.c_str(), &blob, &error);
  Py_END_ALLOW_THREADS
  if (code != TARVOK_OK) return raise(error, base_object);
  return new_handle_object<BlobObject>(g_blob_type, blob, base_object, tarvok_blob_close);
}

// blob_split(base, directory): lensplit's pieces, beside the blob or there.
PyObject* blob_split(PyObject* /*module*/, PyObject* args) {
  PyObject* base_object = nullptr;
  PyObject* directory_object = nullptr;
  if (PyArg_ParseTuple(args, "OO:blob_split", &base_object, &directory_object) == 0) return nullptr;
  PathArgument base;
  PathArgument directory;
  if (!base.take(base_object)) return nullptr;
  if (directory_object != Py_None && !directory.take(directory_object)) return nullptr;
  // None becomes a null pointer. `directory` owns the bytes otherwise and stays alive until this
  // function returns.
  const char* into = directory_object != Py_None ? directory.c_str() : nullptr;
  // The split takes no message callback, so there is no list to return: success gives None, and an
  // exception from here has no `messages`.
  tarvok_error error;
  int code = TARVOK_OK;
  Py_BEGIN_ALLOW_THREADS
  code = tarvok_blob_split(base.c_str(), into, &error);
  Py_END_ALLOW_THREADS
  if (code != TARVOK_OK) return raise(error, code == TARVOK_E_SYSTEM ? directory_object : base_object);
  Py_RETURN_NONE;
}

PyObject* library_version(PyObject* /*module*/, PyObject* /*unused*/) {
  return PyUnicode_FromString(tarvok_version());
}

PyMethodDef g_functions[] = {
    {"open", open_container, METH_VARARGS, "open(path_or_descriptor, name): a container handle"},
    {"open_blob", open_blob, METH_VARARGS, "open_blob(base): a blob handle"},
    {"pack", pack, METH_VARARGS, "pack(path, files, names, pad): the messages said"},
    {"delete", edit_delete, METH_VARARGS, "delete(path, names, force): the messages said"},
    {"rename", edit_rename, METH_VARARGS, "rename(path, old, new, force): the messages said"},
    {"add", edit_add, METH_VARARGS, "add(path, files, names, pad, force): the messages said"},
    {"blob_pack", blob_pack, METH_VARARGS, "blob_pack(base, files): the messages said"},
    {"blob_split", blob_split, METH_VARARGS, "blob_split(base, directory): the pieces, as lensplit writes them"},
    {"version", library_version, METH_NOARGS, "the library's version"},
    {nullptr, nullptr, 0, nullptr}};

// The -1 says that the state lies in globals, here the two types and the two exceptions, so the
// module is not meant for several interpreters in one process.
PyModuleDef g_module = {PyModuleDef_HEAD_INIT, "tarvok._tarvok",
                        "The C interface of tarvok; use the tarvok package.", -1, g_functions,
                        nullptr, nullptr, nullptr, nullptr};

bool ready(PyTypeObject& type, const char* name, Py_ssize_t size, destructor dealloc, PyMethodDef* methods) {
  type.tp_name = name;
  type.tp_basicsize = size;
  type.tp_dealloc = dealloc;
  // Without the base-type flag Python code cannot subclass a handle, so the layout that the casts
  // assume holds.
  type.tp_flags = Py_TPFLAGS_DEFAULT;
  type.tp_methods = methods;
  // Must succeed before an object of the type is made: it also fills inherited slots, among them
  // the `tp_free` that `dealloc_handle` calls. On failure it leaves a Python error set.
  return PyType_Ready(&type) == 0;
}

}  // namespace

// The name CPython looks for when it imports _tarvok: PyInit_ and the
// module's name, whose own underscore makes it a reserved identifier.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
PyMODINIT_FUNC PyInit__tarvok(void) {
  // The types come first because they need no module; if either fails, the import ends with
  // nothing to release.
  if (!ready(g_container_type, "tarvok._tarvok.ContainerHandle", sizeof(ContainerObject),
             reinterpret_cast<destructor>(container_dealloc), g_container_methods) ||
      !ready(g_blob_type, "tarvok._tarvok.BlobHandle", sizeof(BlobObject),
             reinterpret_cast<destructor>(blob_dealloc), g_blob_methods)) {
    return nullptr;
  }
  PyObject* module = PyModule_Create(&g_module);
  if (module == nullptr) return nullptr;
  g_error = PyErr_NewExceptionWithDoc("tarvok.Error", "A container or blob that cannot be used as asked.",
                                      nullptr, nullptr);
  // Not attempted when its base could not be made, so that the one null test below covers both
  // exceptions.
  g_format_error = g_error == nullptr ? nullptr
                                      : PyErr_NewExceptionWithDoc(
                                            "tarvok.FormatError",
                                            "A damaged directory or member range: `check` is the failed "
                                            "check (33, 39, 44 or 51), `slot` its directory slot.",
                                            g_error, nullptr);
  // PyModule_AddObjectRef adds references of its own, so the globals keep theirs and stay valid
  // for `raise` even if Python code deletes the module's attributes.
  if (g_format_error == nullptr || PyModule_AddObjectRef(module, "Error", g_error) != 0 ||
      PyModule_AddObjectRef(module, "FormatError", g_format_error) != 0) {
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}
