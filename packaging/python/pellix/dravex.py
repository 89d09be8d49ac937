"""The dravex program bundled in this package.

    import pellix.dravex
    pellix.dravex.path()   # the full path of the bundled program, to run with subprocess

main() runs it with this process's arguments and is the `dravex` command that installing the
package puts on the PATH: `dravex IMAGE OUT_DIR`.
"""
import os
import subprocess
import sys

__all__ = ['path', 'main']


def path():
    """The full path of the dravex program inside this package (dravex.exe on Windows)."""
    name = 'dravex.exe' if sys.platform.startswith(('win32', 'cygwin', 'msys')) else 'dravex'
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), 'bin', name)


def main():
    """Runs the bundled dravex with this process's arguments and returns its exit status; where
    the system allows, the program takes this process's place, so its lines reach the caller
    unbuffered and its status is the process's."""
    program = path()
    arguments = [program] + sys.argv[1:]
    if os.name == 'posix':
        sys.stdout.flush()
        os.execv(program, arguments)
    return subprocess.call(arguments)


if __name__ == '__main__':
    sys.exit(main())
