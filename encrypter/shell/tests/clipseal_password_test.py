#!/usr/bin/python3
"""Drives the real clipseal window's password fields on the current X display.

Two different passwords are refused with a message and nothing written; the same password
twice seals a copy that only that password opens (checked with the independent Python
reader); both fields are empty again afterwards. The sealed copy itself is refused.

usage: clipseal_password_test.py CLIPSEAL SEALED_REFERENCE
Exit code 0 on success, 1 on failure, 77 when there is no display or no tools.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import clipseal_window_test as window  # noqa: E402

DIFFER_TEXT = "两次输入的播放密码不一致，请重新输入"
ALREADY_SEALED_TEXT = "源文件已经加密过，不需要重复加密！"


def text_fields():
    """The path box and the two password boxes of clipseal's main window, as AT-SPI nodes."""
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    found = {"text": [], "password": []}

    def walk(node, depth=0):
        if node is None or depth > 12:
            return
        role = node.get_role()
        if role == Atspi.Role.PASSWORD_TEXT:
            found["password"].append(node)
        elif role == Atspi.Role.TEXT:
            found["text"].append(node)
        for i in range(node.get_child_count()):
            walk(node.get_child_at_index(i), depth + 1)

    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == "clipseal":
            walk(app)
    return found if len(found["password"]) == 2 and found["text"] else None


def type_into(main_window, node, text):
    node.get_component_iface().grab_focus()
    window.xdotool("windowfocus", "--sync", main_window)
    window.xdotool("key", "--clearmodifiers", "ctrl+a", "BackSpace")
    if text:
        window.xdotool("type", "--delay", "10", text)


def field_text(node):
    iface = node.get_text_iface()
    return iface.get_text(0, iface.get_character_count())


def password_test(clipseal, reference, work):
    film = os.path.join(work, "film.flv")
    with open(film, "wb") as out:
        out.write(os.urandom(200000))
    program = subprocess.Popen([clipseal], cwd=work)
    try:
        main_window = window.wait_for("the main window",
                                      lambda: window.window_titled(window.MAIN_TITLE))
        fields = window.wait_for("the path and password boxes", text_fields)
        path_box = fields["text"][0]
        password, confirmation = fields["password"]

        type_into(main_window, password, "one")
        type_into(main_window, confirmation, "two")
        type_into(main_window, path_box, film)
        window.xdotool("key", "Return")
        window.expect_box(DIFFER_TEXT)
        if os.path.exists(film + ".frmv"):
            raise window.Failure("two different passwords still sealed the file")

        type_into(main_window, password, "lesson one")
        type_into(main_window, confirmation, "lesson one")
        type_into(main_window, path_box, film)
        window.xdotool("key", "Return")
        window.expect_box(window.SEALED_TEXT)
        with open(film + ".frmv", "rb") as sealed:
            if sealed.read(24)[20] != 2:
                raise window.Failure("the copy is not of the password kind")
        password_file = os.path.join(work, "password")
        with open(password_file, "w") as out:
            out.write("lesson one\n")
        opened = os.path.join(work, "opened.flv")
        if subprocess.run([sys.executable, reference, "open", film + ".frmv", password_file,
                           opened], timeout=60).returncode != 0:
            raise window.Failure("the password does not open the copy")
        with open(film, "rb") as a, open(opened, "rb") as b:
            if a.read() != b.read():
                raise window.Failure("the copy opens to other bytes than its source")
        if field_text(password) or field_text(confirmation):
            raise window.Failure("a password box still holds text after sealing")

        # The sealed copy, given again without a password, is refused: never hidden inside a
        # copy of the other kind.
        type_into(main_window, path_box, film + ".frmv")
        window.xdotool("key", "Return")
        window.expect_box(ALREADY_SEALED_TEXT)
        if os.path.exists(film + ".frmv.frmv"):
            raise window.Failure("the sealed copy was sealed once more")

        window.press_keys_in(main_window, "Escape")
        if program.wait(timeout=window.STEP_TIMEOUT) != 0:
            raise window.Failure("clipseal exited with %d" % program.returncode)
    finally:
        if program.poll() is None:
            program.kill()
            program.wait(timeout=10)


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    if not os.environ.get("DISPLAY") or not all(
            shutil.which(tool) for tool in ("xdotool", "xprop", "dbus-run-session")):
        print("no X display or no xdotool/xprop/dbus-run-session: skipped", file=sys.stderr)
        return window.SKIP
    if os.environ.get(window.PRIVATE_BUS_MARK) != "1":
        env = dict(os.environ, **{window.PRIVATE_BUS_MARK: "1"})
        env.pop("AT_SPI_BUS_ADDRESS", None)
        return subprocess.run(["dbus-run-session", "--", sys.executable, *argv],
                              env=env, timeout=220).returncode
    clipseal, reference = (os.path.abspath(path) for path in argv[1:])
    with tempfile.TemporaryDirectory(prefix="clipseal-password-") as work:
        try:
            password_test(clipseal, reference, work)
        except window.Failure as failure:
            print("FAILED:", failure, file=sys.stderr)
            return 1
    print("clipseal password test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
