#!/usr/bin/python3
"""Stops the real clipseal part-way through a long seal on the current X display.

Ctrl-C (SIGINT) and SIGTERM: the program removes its temporary file and ends with the
signal. SIGKILL leaves the temporary file, and the next seal of that target removes it.
The source is a sparse file far larger than can be sealed before the signal.

usage: clipseal_signal_test.py CLIPSEAL
Exit code 0 on success, 1 on failure, 77 when there is no display or no xdotool.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import clipseal_window_test as cw  # noqa: E402


def temporary_files(folder, target):
    prefix = "." + os.path.basename(target) + "."
    return sorted(name for name in os.listdir(folder) if name.startswith(prefix))


def being_written(folder, target):
    """The temporary files that already hold data: the job is at work."""
    return [name for name in temporary_files(folder, target)
            if os.path.getsize(os.path.join(folder, name)) > 0]


def start_sealing(clipseal, source, work):
    program = subprocess.Popen([clipseal, source], cwd=work)
    main_window = cw.wait_for("the main window", lambda: cw.window_titled(cw.MAIN_TITLE))
    cw.press_keys_in(main_window, "Return")
    return program


def signal_test(clipseal, work):
    source = os.path.join(work, "huge.flv")
    with open(source, "wb") as out:
        out.write(b"FLV")
        out.truncate(4 << 30)
    target = source + ".frmv"

    program = None
    try:
        for number in (signal.SIGINT, signal.SIGTERM):
            program = start_sealing(clipseal, source, work)
            cw.wait_for("the seal to start writing", lambda: being_written(work, target))
            program.send_signal(number)
            status = program.wait(timeout=cw.STEP_TIMEOUT)
            if status != -number:
                raise cw.Failure("after %s clipseal ended with %d" % (number.name, status))
            left = temporary_files(work, target)
            if left or os.path.exists(target):
                raise cw.Failure("%s left %s" % (number.name, left or [target]))

        # Killed outright, nothing can clean up; the next seal of the target does.
        program = start_sealing(clipseal, source, work)
        killed = cw.wait_for("the seal to start writing", lambda: being_written(work, target))
        program.kill()
        program.wait(timeout=cw.STEP_TIMEOUT)
        if temporary_files(work, target) != killed:
            raise cw.Failure("a killed seal left %s" % temporary_files(work, target))
        program = start_sealing(clipseal, source, work)
        cw.wait_for("the next seal to clear the leftover",
                    lambda: [name for name in being_written(work, target) if name not in killed]
                    and not any(name in killed for name in temporary_files(work, target)))
        program.send_signal(signal.SIGTERM)
        program.wait(timeout=cw.STEP_TIMEOUT)
        if temporary_files(work, target):
            raise cw.Failure("left %s" % temporary_files(work, target))
    finally:
        if program is not None and program.poll() is None:
            program.kill()
            program.wait(timeout=10)


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    if not os.environ.get("DISPLAY") or not shutil.which("xdotool"):
        print("no X display or no xdotool: skipped", file=sys.stderr)
        return cw.SKIP
    with tempfile.TemporaryDirectory(prefix="clipseal-signal-") as work:
        try:
            signal_test(os.path.abspath(argv[1]), work)
        except cw.Failure as failure:
            print("FAILED:", failure, file=sys.stderr)
            return 1
    print("clipseal signal test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
