"""Where, under the install prefix given, the interpreter that runs this
looks for modules: Debian's dist-packages for /usr (deb_system) and
/usr/local (posix_local), the interpreter's own layout for any other prefix
(lib/python3.X/site-packages, which is also a user's ~/.local)."""
import sys
import sysconfig

prefix = sys.argv[1].rstrip("/") or "/"
schemes = sysconfig.get_scheme_names()
if prefix == "/usr" and "deb_system" in schemes:
    print("lib/python3/dist-packages")
elif prefix == "/usr/local" and "posix_local" in schemes:
    # posix_local puts /usr/local's modules under the base /usr.
    print(sysconfig.get_path("platlib", "posix_local", {"platbase": "/usr", "base": "/usr"})[len("/usr/local/"):])
else:
    print(sysconfig.get_path("platlib", "posix_prefix", {"platbase": "/P", "base": "/P"})[len("/P/"):])
