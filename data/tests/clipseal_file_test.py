#!/usr/bin/python3
"""Drives an installed clipseal window given a file the usual ways, on the current X
display: `clipseal FILE` opens with FILE in the path box (Enter seals it), a missing FILE
gets the box that a missing path gets, and a file dropped on the window takes the path
box's place the same way. The window helpers are those of the clipseal window test.

usage: clipseal_file_test.py CLIPSEAL DECRYPT_TOOL DRAG_SOURCE WINDOW_TEST_FOLDER
Exit code 0 on success, 1 on failure, 77 when there is no display or no tools.
"""
import os
import subprocess
import sys
import tempfile

PRIVATE_BUS_MARK = "CLIPSEAL_FILE_TEST_PRIVATE_BUS"


def drop(cw, drag_source, path, window):
    """Drags path from the drag source onto the middle of window and lets it go."""
    source = subprocess.Popen([drag_source, path], stdout=subprocess.PIPE, text=True)
    try:
        line = source.stdout.readline().split()
        if len(line) != 3 or line[0] != "ready":
            raise cw.Failure("the drag source did not start")
        sx, sy = int(line[1]), int(line[2])
        geometry = cw.xdotool("getwindowgeometry", "--shell", window)
        values = dict(item.split("=") for item in geometry.split())
        tx = int(values["X"]) + int(values["WIDTH"]) // 2
        ty = int(values["Y"]) + int(values["HEIGHT"]) // 2
        cw.xdotool("mousemove", str(sx), str(sy), "mousedown", "1")
        # Drags start after the pointer has moved a few pixels with the button held.
        for step in range(1, 11):
            cw.xdotool("mousemove", str(sx + (tx - sx) * step // 10),
                       str(sy + (ty - sy) * step // 10), "sleep", "0.05")
        cw.xdotool("mouseup", "1")
        source.wait(timeout=cw.STEP_TIMEOUT)
    finally:
        if source.poll() is None:
            source.kill()
            source.wait(timeout=10)


def ignore_drag_helpers(cw):
    """Leaves the toolkit's drag-and-drop helper out of the window lists: after a drop it
    keeps a 1-pixel window of the program off screen, titled with the program's name,
    which would pass for a message box."""
    helpers = set(cw.visible_windows())
    listed = cw.visible_windows
    cw.visible_windows = lambda: {w: t for w, t in listed().items() if w not in helpers}


def file_test(cw, clipseal, decrypt_tool, drag_source, work):
    films = []
    for name in ("argument.flv", "dropped 视频.flv"):
        films.append(os.path.join(work, name))
        with open(films[-1], "wb") as out:
            out.write(os.urandom(300 * 1024))
    # No file manager is asked to show the result: xdg-open is a stand-in here.
    stub_dir = os.path.join(work, "bin")
    os.mkdir(stub_dir)
    with open(os.path.join(stub_dir, "xdg-open"), "w") as stub:
        stub.write("#!/bin/sh\nexit 0\n")
    os.chmod(os.path.join(stub_dir, "xdg-open"), 0o755)
    env = dict(os.environ, PATH=stub_dir + os.pathsep + os.environ.get("PATH", ""))

    def run_window(*args):
        return subprocess.Popen([clipseal, *args], env=env, cwd=work)

    program = None
    try:
        # A missing FILE: the box of a missing path, then the window as without FILE.
        program = run_window(os.path.join(work, "missing.flv"))
        cw.expect_box(cw.CHOOSE_EXISTING_TEXT)
        main_window = cw.wait_for("the main window", lambda: cw.window_titled(cw.MAIN_TITLE))
        cw.press_keys_in(main_window, "Escape")
        if program.wait(timeout=cw.STEP_TIMEOUT) != 0:
            raise cw.Failure("clipseal exited with %d" % program.returncode)

        # FILE is in the path box: Enter seals it.
        program = run_window(films[0])
        main_window = cw.wait_for("the main window", lambda: cw.window_titled(cw.MAIN_TITLE))
        cw.press_keys_in(main_window, "Return")
        cw.expect_box(cw.SEALED_TEXT)
        cw.expect_sealed(decrypt_tool, films[0])

        # A dropped file replaces the path: Enter seals that one.
        drop(cw, drag_source, films[1], main_window)
        ignore_drag_helpers(cw)
        cw.press_keys_in(main_window, "Return")
        cw.expect_box(cw.SEALED_TEXT)
        cw.expect_sealed(decrypt_tool, films[1])

        cw.press_keys_in(main_window, "Escape")
        if program.wait(timeout=cw.STEP_TIMEOUT) != 0:
            raise cw.Failure("clipseal exited with %d" % program.returncode)
    finally:
        if program is not None and program.poll() is None:
            program.kill()
            program.wait(timeout=10)


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    sys.path.insert(0, argv[4])
    import clipseal_window_test as cw

    if not os.environ.get("DISPLAY"):
        print("no X display: skipped", file=sys.stderr)
        return cw.SKIP
    # Message boxes are read over AT-SPI, on a session bus of the test's own.
    if os.environ.get(PRIVATE_BUS_MARK) != "1":
        env = dict(os.environ, **{PRIVATE_BUS_MARK: "1"})
        env.pop("AT_SPI_BUS_ADDRESS", None)
        return subprocess.run(["dbus-run-session", "--", sys.executable, *argv],
                              env=env, timeout=220).returncode
    clipseal, decrypt_tool, drag_source = (os.path.abspath(path) for path in argv[1:4])
    with tempfile.TemporaryDirectory(prefix="clipseal-file-") as work:
        try:
            file_test(cw, clipseal, decrypt_tool, drag_source, work)
        except cw.Failure as failure:
            print("FAILED:", failure, file=sys.stderr)
            return 1
    print("clipseal file test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
