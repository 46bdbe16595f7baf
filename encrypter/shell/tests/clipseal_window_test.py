#!/usr/bin/python3
"""Drives the real clipseal window on the current X display.

Types paths into the path box with xdotool and presses Enter, reads each message
box's text through the accessibility tree (AT-SPI), checks the protected file on
disk, and checks that the new file is shown in a file manager: first through a
stand-in file manager on the session bus, then through the xdg-open fallback.

usage: clipseal_window_test.py CLIPSEAL DECRYPT_TOOL
Exit code 0 on success, 1 on failure, 77 when there is no display or no tools.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
MAIN_TITLE = "KovanFlv视频加密程序演示"
BOX_TITLE = "clipseal"
SEALED_TEXT = "创建加密文件成功！"
CHOOSE_EXISTING_TEXT = "请选择存在的文件！"
STEP_TIMEOUT = 20.0
PRIVATE_BUS_MARK = "CLIPSEAL_WINDOW_TEST_PRIVATE_BUS"


class Failure(Exception):
    pass


def wait_for(what, probe, timeout=STEP_TIMEOUT):
    """Polls probe() until it returns something true; fails after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.1)


def run(*argv):
    return subprocess.run(argv, capture_output=True, text=True, timeout=15)


def xdotool(*args):
    result = run("xdotool", *args)
    if result.returncode != 0:
        raise Failure("xdotool %s failed: %s" % (" ".join(args), result.stderr.strip()))
    return result.stdout


def visible_windows():
    """Title of every visible clipseal window, by X window id."""
    found = run("xdotool", "search", "--onlyvisible", "--class", "clipseal")
    windows = {}
    for window in found.stdout.split():
        # GTK sets only the UTF-8 title property for these titles.
        prop = run("xprop", "-id", window, "_NET_WM_NAME").stdout
        if "=" in prop:
            windows[window] = prop.split("=", 1)[1].strip().strip('"')
    return windows


def window_titled(title):
    for window, name in visible_windows().items():
        if name == title:
            return window
    return None


def box_texts():
    """Texts of the labels in clipseal's open message box, or None while there is none."""
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    def labels(node, depth=0):
        if depth > 12:
            return []
        found = [node.get_name()] if node.get_role() == Atspi.Role.LABEL else []
        for i in range(node.get_child_count()):
            found += labels(node.get_child_at_index(i), depth + 1)
        return found

    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or app.get_name() != "clipseal":
            continue
        for j in range(app.get_child_count()):
            window = app.get_child_at_index(j)
            # GTK names a message box after its kind ("Information"), not its title.
            showing = window.get_state_set().contains(Atspi.StateType.SHOWING)
            if showing and window.get_role() == Atspi.Role.ALERT:
                return labels(window)
    return None


def press_keys_in(window, *keys):
    xdotool("windowfocus", "--sync", window)
    xdotool("key", "--clearmodifiers", *keys)


def submit_path(main_window, path):
    """Replaces the path box's text with path and presses Enter in it."""
    xdotool("windowfocus", "--sync", main_window)
    xdotool("key", "--clearmodifiers", "ctrl+a", "BackSpace")
    xdotool("type", "--delay", "10", path)
    xdotool("key", "Return")


def expect_box(text):
    """Waits for the message box, checks its text and closes it with Enter."""
    box = wait_for("the message box", lambda: window_titled(BOX_TITLE))
    texts = wait_for("the message box's text", box_texts)
    if text not in texts:
        raise Failure("message box shows %r, expected %r" % (texts, text))
    press_keys_in(box, "Return")
    wait_for("the message box to close", lambda: window_titled(BOX_TITLE) is None)


def expect_sealed(decrypt_tool, source):
    sealed = source + ".frmv"
    if not os.path.isfile(sealed):
        raise Failure(sealed + " was not written")
    plain = sealed + ".check"
    if subprocess.run([decrypt_tool, sealed, plain], timeout=60).returncode != 0:
        raise Failure(sealed + " does not decode")
    with open(source, "rb") as a, open(plain, "rb") as b:
        if a.read() != b.read():
            raise Failure(sealed + " decodes to other bytes than its source")


def read_log(path):
    try:
        with open(path, encoding="utf-8") as log:
            return log.read()
    except FileNotFoundError:
        return ""


def file_manager_main(log_path):
    """Stand-in desktop file manager: records every ShowItems call in log_path."""
    from gi.repository import Gio, GLib

    xml = """<node><interface name='org.freedesktop.FileManager1'>
      <method name='ShowItems'>
        <arg type='as' name='uris' direction='in'/>
        <arg type='s' name='startup_id' direction='in'/>
      </method></interface></node>"""
    interface = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
    loop = GLib.MainLoop()

    def on_call(_bus, _sender, _path, _iface, method, params, invocation):
        with open(log_path, "a", encoding="utf-8") as log:
            log.write("%s %s\n" % (method, " ".join(params.unpack()[0])))
        invocation.return_value(None)

    def on_bus(bus, _name):
        bus.register_object("/org/freedesktop/FileManager1", interface, on_call)

    def on_name(_bus, _name):
        with open(log_path, "a", encoding="utf-8") as log:
            log.write("ready\n")

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1",
                     Gio.BusNameOwnerFlags.NONE, on_bus, on_name, lambda *_: loop.quit())
    GLib.timeout_add_seconds(200, loop.quit)
    loop.run()
    return 0


def window_test(clipseal, decrypt_tool, work):
    fm_log = os.path.join(work, "file-manager.log")
    open_log = os.path.join(work, "xdg-open.log")
    stub_dir = os.path.join(work, "bin")
    os.mkdir(stub_dir)
    # Stands in for xdg-open so that no real program is started.
    with open(os.path.join(stub_dir, "xdg-open"), "w") as stub:
        stub.write('#!/bin/sh\necho "$@" >> "%s"\n' % open_log)
    os.chmod(os.path.join(stub_dir, "xdg-open"), 0o755)
    env = dict(os.environ, PATH=stub_dir + os.pathsep + os.environ.get("PATH", ""))

    film = os.path.join(work, "film.flv")
    with open(film, "wb") as out:
        out.write(os.urandom(6 * 1024 * 1024))
    clip = os.path.join(work, "clip.flv")
    with open(clip, "wb") as out:
        out.write(os.urandom(1000))

    file_manager = subprocess.Popen([sys.executable, __file__, "--file-manager", fm_log])
    program = None
    try:
        wait_for("the stand-in file manager", lambda: "ready" in read_log(fm_log))
        program = subprocess.Popen([clipseal], env=env, cwd=work)
        main_window = wait_for("the main window", lambda: window_titled(MAIN_TITLE))

        # Enter in the path box encrypts; the file manager is asked to show the result.
        submit_path(main_window, film)
        expect_box(SEALED_TEXT)
        expect_sealed(decrypt_tool, film)
        uri = "file://" + film + ".frmv"
        wait_for("ShowItems " + uri, lambda: ("ShowItems " + uri) in read_log(fm_log))

        # A path that names nothing is refused before any work.
        missing = os.path.join(work, "missing.flv")
        submit_path(main_window, missing)
        expect_box(CHOOSE_EXISTING_TEXT)
        if os.path.exists(missing + ".frmv"):
            raise Failure("a missing source produced a protected file")

        # Without a file manager on the bus the containing folder is opened instead.
        file_manager.terminate()
        file_manager.wait(timeout=10)
        submit_path(main_window, clip)
        expect_box(SEALED_TEXT)
        expect_sealed(decrypt_tool, clip)
        wait_for("xdg-open " + work, lambda: work in read_log(open_log))

        # Enter never closed the window; Escape acts as Close and ends the program.
        if window_titled(MAIN_TITLE) != main_window:
            raise Failure("the main window went away")
        press_keys_in(main_window, "Escape")
        if program.wait(timeout=STEP_TIMEOUT) != 0:
            raise Failure("clipseal exited with %d" % program.returncode)
    finally:
        for process in (program, file_manager):
            if process is not None and process.poll() is None:
                process.kill()
                process.wait(timeout=10)


def main(argv):
    if len(argv) == 3 and argv[1] == "--file-manager":
        return file_manager_main(argv[2])
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    if not os.environ.get("DISPLAY") or not all(
            shutil.which(tool) for tool in ("xdotool", "xprop", "dbus-run-session")):
        print("no X display or no xdotool/xprop/dbus-run-session: skipped", file=sys.stderr)
        return SKIP
    try:
        import gi

        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi  # noqa: F401
    except (ImportError, ValueError):
        print("no python3-gi with gir1.2-atspi-2.0 to read message boxes: skipped",
              file=sys.stderr)
        return SKIP
    # The accessibility bus and the stand-in file manager live on a session bus of
    # the test's own, so nothing reaches the desktop of whoever runs the test.
    if os.environ.get(PRIVATE_BUS_MARK) != "1":
        env = dict(os.environ, **{PRIVATE_BUS_MARK: "1"})
        env.pop("AT_SPI_BUS_ADDRESS", None)
        return subprocess.run(["dbus-run-session", "--", sys.executable, *argv],
                              env=env, timeout=220).returncode
    clipseal, decrypt_tool = (os.path.abspath(path) for path in argv[1:])
    with tempfile.TemporaryDirectory(prefix="clipseal-window-") as work:
        try:
            window_test(clipseal, decrypt_tool, work)
        except Failure as failure:
            print("FAILED:", failure, file=sys.stderr)
            return 1
    print("clipseal window test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
