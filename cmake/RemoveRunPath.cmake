# Removes the run path of the ELF file FILE (cmake -DFILE=... -P this): the
# Debian package's module finds the library where the system keeps it.
file(RPATH_REMOVE FILE "${FILE}")
