#!/usr/bin/python3
"""Drives clipseal's course window, then clipview on what it wrote, on the current X display.

A course folder of MP4 and FLV lessons and GB18030 subtitles, given as `clipseal DIR`, is
sealed with one play password chosen in the window: the summary counts every file, each copy
in the new folder beside the course opens with that password to its source's bytes, nothing
lands beside the originals, and the file manager is asked to show the new folder. clipview
given that folder asks for the password once, plays the first lesson and draws its subtitle
cue. Sealing a course with a large lesson and cancelling part-way leaves only whole files.
Without a seller's keyring the window says how to make one; with one, a course sealed as a
licensed course under a name typed in the window is sealed for licensed playback of that
course, after a wrong keyring password that sealed nothing.

usage: clipseal_course_test.py CLIPSEAL CLIPVIEW CLIPTOOL SEALED_REFERENCE CLIPS_DIR
Exit code 0 on success, 1 on failure, 77 when there is no display or no tools.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import clipseal_window_test as window  # noqa: E402

COURSE_TITLE = "加密整个课程"
PLAYER_TITLE = "KovanFLV视频加密系统--播放器演示"
PASSWORD_DIALOG_TITLE = "播放密码"
PASSWORD = "course pw"
KEYRING_PASSWORD = "seller pw"
# A cue of full blocks: white where the test pattern has none. In GB18030, as many course
# subtitles come.
CUE = "1\r\n00:00:00,300 --> 00:00:30,000\r\n██████████\r\n██████████\r\n第一课 字幕\r\n"


def nodes(role_name, enabled_only=False):
    """The nodes of the course window of the given AT-SPI role, in tree order."""
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    role = getattr(Atspi.Role, role_name)
    found = []

    def walk(node, depth=0):
        if node is None or depth > 14:
            return
        if node.get_role() == role and (
                not enabled_only or node.get_state_set().contains(Atspi.StateType.ENABLED)):
            found.append(node)
        for i in range(node.get_child_count()):
            walk(node.get_child_at_index(i), depth + 1)

    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or app.get_name() != "clipseal":
            continue
        for j in range(app.get_child_count()):
            top = app.get_child_at_index(j)
            if top is not None and top.get_name() == COURSE_TITLE:
                walk(top)
    return found


def choose_licensed_and_seal(course_window, name, keyring_password):
    """Chooses the licensed course, types its name over the default and the keyring's
    password, and presses Enter."""
    combo = window.wait_for("the protection choice", lambda: nodes("COMBO_BOX"))[0]
    combo.select_child(2)
    field = window.wait_for("the keyring password box enabled",
                            lambda: nodes("PASSWORD_TEXT", enabled_only=True))
    if len(field) != 1:
        raise window.Failure("%d password boxes enabled" % len(field))
    # The name box holds the folder's name at first, the name typed after.
    name_box = [node for node in nodes("TEXT", enabled_only=True) + nodes("ENTRY", True)
                if node.get_text_iface() is not None and
                node.get_text_iface().get_text(0, -1) in ("课程", name)]
    if len(name_box) != 1:
        raise window.Failure("no course name box holding the folder's name")
    name_box[0].get_component_iface().grab_focus()
    window.xdotool("windowfocus", "--sync", course_window)
    window.xdotool("key", "ctrl+a")
    window.xdotool("type", "--delay", "10", name)
    field[0].get_component_iface().grab_focus()
    window.xdotool("windowfocus", "--sync", course_window)
    window.xdotool("type", "--delay", "10", keyring_password)
    window.xdotool("key", "Return")


def choose_password_and_seal(course_window):
    """Chooses the play password as the protection, types it twice and presses Enter."""
    combo = window.wait_for("the protection choice", lambda: nodes("COMBO_BOX"))[0]
    combo.select_child(1)
    fields = window.wait_for("the password boxes enabled",
                             lambda: nodes("PASSWORD_TEXT", enabled_only=True))
    if len(fields) != 2:
        raise window.Failure("%d password boxes enabled" % len(fields))
    for field in fields:
        field.get_component_iface().grab_focus()
        window.xdotool("windowfocus", "--sync", course_window)
        window.xdotool("type", "--delay", "10", PASSWORD)
    window.xdotool("key", "Return")


def expect_summary(*parts):
    box = window.wait_for("the summary", lambda: window.window_titled(window.BOX_TITLE), 180)
    texts = window.wait_for("the summary's text", window.box_texts)
    joined = "\n".join(texts)
    for part in parts:
        if part not in joined:
            raise window.Failure("the summary %r does not say %r" % (joined, part))
    window.press_keys_in(box, "Return")
    window.wait_for("the summary to close", lambda: window.window_titled(window.BOX_TITLE) is None)


def opened(reference, work, sealed):
    """What the sealed file opens to with the password, by the independent reader."""
    password_file = os.path.join(work, "password")
    with open(password_file, "w") as out:
        out.write(PASSWORD + "\n")
    plain = os.path.join(work, "opened")
    if subprocess.run([sys.executable, reference, "open", sealed, password_file, plain],
                      timeout=120).returncode != 0:
        raise window.Failure(sealed + " does not open with the password")
    with open(plain, "rb") as data:
        return data.read()


def read(path):
    with open(path, "rb") as data:
        return data.read()


def start(argv, env, work):
    return subprocess.Popen(argv, env=env, cwd=work)


def stop(program):
    if program is not None and program.poll() is None:
        program.kill()
        program.wait(timeout=10)


def seal_course(clipseal, reference, clips, work, env, open_log):
    course = os.path.join(work, "课程")
    output = course + " 加密版"
    os.mkdir(course)
    lessons = {"第1课.flv": "pattern.flv", "第2课.mp4": "pattern.mp4", "第10课.flv": "long.flv"}
    for lesson, clip in lessons.items():
        shutil.copyfile(os.path.join(clips, clip), os.path.join(course, lesson))
    with open(os.path.join(course, "第1课.srt"), "wb") as out:
        out.write(CUE.encode("gb18030"))
    with open(os.path.join(course, "第2课.zh.srt"), "wb") as out:
        out.write("1\r\n00:00:01,000 --> 00:00:02,000\r\n第二课\r\n".encode("gb18030"))
    with open(os.path.join(course, "说明.txt"), "w") as out:
        out.write("not a lesson\n")

    program = start([clipseal, course], env, work)
    try:
        course_window = window.wait_for("the course window",
                                        lambda: window.window_titled(COURSE_TITLE))
        # No keyring in this data home: no licensed entry, but the way to make one.
        window.wait_for("the keyring hint", lambda: [
            node for node in nodes("LABEL") if "cliptool seller init" in (node.get_name() or "")])
        choose_password_and_seal(course_window)
        expect_summary("已加密 5 个文件", "失败 0 个")
        names = sorted(os.listdir(output))
        expected = sorted(name + ".frmv" for name in list(lessons) + ["第1课.srt", "第2课.zh.srt"])
        if names != sorted(expected + ["course.txt"]):
            raise window.Failure("the output folder holds %r" % names)
        with open(os.path.join(output, "course.txt"), encoding="utf-8") as listed:
            if not listed.readline() == "clip-course 1\n" or listed.read().count("lesson ") != 3:
                raise window.Failure("the course file does not list the three lessons")
        for name in expected:
            if opened(reference, work, os.path.join(output, name)) != read(
                    os.path.join(course, name[:-len(".frmv")])):
                raise window.Failure(name + " opens to other bytes than its source")
        if any(name.endswith(".frmv") for name in os.listdir(course)):
            raise window.Failure("a sealed copy landed beside the originals")
        # No file manager on this bus: the folder is opened instead.
        window.wait_for("the output folder shown", lambda: output in window.read_log(open_log))
        window.press_keys_in(course_window, "Escape")
        main_window = window.wait_for("the main window", lambda: window.window_titled(
            window.MAIN_TITLE))
        window.press_keys_in(main_window, "Escape")
        if program.wait(timeout=window.STEP_TIMEOUT) != 0:
            raise window.Failure("clipseal exited with %d" % program.returncode)
    finally:
        stop(program)
    return output


def cancel_course(clipseal, reference, work, env):
    course = os.path.join(work, "big")
    output = course + " 加密版"
    os.mkdir(course)
    small = os.urandom(5000)
    with open(os.path.join(course, "1.flv"), "wb") as out:
        out.write(small)
    # Sparse, and far larger than can be sealed before the cancel.
    with open(os.path.join(course, "2.flv"), "wb") as out:
        out.truncate(4 << 30)
    with open(os.path.join(course, "3.flv"), "wb") as out:
        out.write(b"3")

    def writing_the_large_one():
        try:
            return any(name.startswith(".2.flv.frmv.") and
                       os.path.getsize(os.path.join(output, name)) > 0
                       for name in os.listdir(output))
        except OSError:
            return False

    program = start([clipseal, course], env, work)
    try:
        course_window = window.wait_for("the course window",
                                        lambda: window.window_titled(COURSE_TITLE))
        choose_password_and_seal(course_window)
        window.wait_for("the large lesson to be written", writing_the_large_one, 60)
        window.press_keys_in(course_window, "Escape")
        expect_summary("已加密 1 个文件", "已取消，未加密 2 个")
        if sorted(os.listdir(output)) != ["1.flv.frmv"]:
            raise window.Failure("after the cancel the output holds %r" % os.listdir(output))
        if opened(reference, work, os.path.join(output, "1.flv.frmv")) != small:
            raise window.Failure("the lesson sealed before the cancel is not whole")
    finally:
        stop(program)


def seal_licensed(clipseal, cliptool, work, env):
    """A keyring made by cliptool; a wrong password seals nothing, the right one seals every
    lesson and subtitle for the course named in the window and adds it to the keyring."""
    data_home = os.path.join(work, "seller-data")
    env = dict(env, XDG_DATA_HOME=data_home)
    password_file = os.path.join(work, "keyring-password")
    with open(password_file, "w") as out:
        out.write(KEYRING_PASSWORD + "\n")
    made = subprocess.run([cliptool, "seller", "init", "--password-file", password_file],
                          env=env, capture_output=True, text=True, timeout=120)
    if made.returncode != 0:
        raise window.Failure("cliptool seller init failed: " + made.stderr)
    course = os.path.join(work, "licensed", "课程")
    output = course + " 加密版"
    os.makedirs(course)
    lesson, subtitle = os.urandom(70000), "1\r\n00:00:01,000 --> 00:00:02,000\r\n一\r\n"
    with open(os.path.join(course, "第1课.flv"), "wb") as out:
        out.write(lesson)
    with open(os.path.join(course, "第1课.srt"), "w", encoding="utf-8") as out:
        out.write(subtitle)
    keyring = os.path.join(data_home, "clipseal", "keyring")
    keyring_before = read(keyring)

    program = start([clipseal, course], env, work)
    try:
        course_window = window.wait_for("the course window",
                                        lambda: window.window_titled(COURSE_TITLE))
        choose_licensed_and_seal(course_window, "Go 入门", "wrong pw")
        expect_summary("密钥环密码不对")
        if os.path.exists(output) or read(keyring) != keyring_before:
            raise window.Failure("a wrong keyring password sealed or changed something")
        choose_licensed_and_seal(course_window, "Go 入门", KEYRING_PASSWORD)
        expect_summary("已加密 2 个文件", "失败 0 个")
        names = sorted(os.listdir(output))
        if names != ["course.txt", "第1课.flv.frmv", "第1课.srt.frmv"]:
            raise window.Failure("the output folder holds %r" % names)
        for name in ("第1课.flv.frmv", "第1课.srt.frmv"):
            info = subprocess.run([cliptool, "info", os.path.join(output, name)], env=env,
                                  capture_output=True, text=True, timeout=60)
            if "for licensed playback" not in info.stdout or "Go 入门" not in info.stdout:
                raise window.Failure("%s is not sealed for the course: %s" % (name, info.stdout))
        if read(keyring) == keyring_before:
            raise window.Failure("the new course was not kept in the keyring")
    finally:
        stop(program)


def play_course(clipview, output, work):
    """clipview on the sealed folder: one password, the first lesson plays with its cue."""
    env = dict(os.environ, XDG_STATE_HOME=os.path.join(work, "state"),
               XDG_CONFIG_HOME=os.path.join(work, "config"))
    program = start([clipview, output], env, work)
    try:
        dialog = window.wait_for("the password dialog", lambda: player_window(
            PASSWORD_DIALOG_TITLE), 60)
        window.xdotool("windowfocus", "--sync", dialog, "type", "--delay", "10", PASSWORD)
        window.xdotool("key", "Return")
        lesson = os.path.join(output, "第1课.flv.frmv")

        def streamed():
            fds = "/proc/%d/fd" % program.pid
            try:
                return any(os.readlink(os.path.join(fds, fd)) == lesson for fd in os.listdir(fds))
            except OSError:
                return False

        window.wait_for("the first lesson to be streamed", streamed, 60)
        main = player_window(PLAYER_TITLE)
        geometry = window.xdotool("getwindowgeometry", "--shell", main)
        values = dict(line.split("=", 1) for line in geometry.split())
        x, y, w, h = (int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        # The 4:3 picture as the view below the 30-pixel band contains it; the cue's white
        # blocks lie in its lower middle, where the pattern has no white.
        view_h = h - 30
        pic_w, pic_h = (view_h * 4 // 3, view_h) if w * 3 > view_h * 4 else (w, w * 3 // 4)
        pic_x, pic_y = x + (w - pic_w) // 2, y + 30 + (view_h - pic_h) // 2
        crop = "%dx%d+%d+%d" % (pic_w * 2 // 5, pic_h * 3 // 10, pic_x + pic_w * 3 // 10,
                                pic_y + pic_h * 3 // 5)

        def shows_cue():
            lines = subprocess.run(["import", "-window", "root", "-crop", crop, "-depth", "8",
                                    "txt:-"], capture_output=True, text=True,
                                   timeout=30).stdout.splitlines()[1:]
            # "x,y: (r,g,b)  #RRGGBB  srgb(...)" per pixel.
            colours = [line.split("(", 1)[1].split(")", 1)[0].split(",")[:3]
                       for line in lines if "(" in line]
            white = sum(1 for rgb in colours if all(float(v) > 200 for v in rgb))
            return colours and white * 20 > len(colours)

        window.wait_for("the subtitle cue over the picture", shows_cue, 40)
        if player_window(PASSWORD_DIALOG_TITLE):
            raise window.Failure("the subtitles asked for the password again")
    finally:
        stop(program)


def player_window(title):
    """The X window of clipview's of the given title, or None; the tree lists titles in UTF-8,
    which the name search of xdotool does not match."""
    tree = window.run("xwininfo", "-root", "-tree").stdout
    for line in tree.splitlines():
        if '"%s":' % title in line:
            return line.split()[0]
    return None


def course_test(clipseal, clipview, cliptool, reference, clips, work):
    open_log = os.path.join(work, "xdg-open.log")
    stub_dir = os.path.join(work, "bin")
    os.mkdir(stub_dir)
    # Stands in for xdg-open so that no real program is started.
    with open(os.path.join(stub_dir, "xdg-open"), "w") as stub:
        stub.write('#!/bin/sh\necho "$@" >> "%s"\n' % open_log)
    os.chmod(os.path.join(stub_dir, "xdg-open"), 0o755)
    # A data home of its own, without a seller's keyring until the licensed run makes one.
    env = dict(os.environ, PATH=stub_dir + os.pathsep + os.environ.get("PATH", ""),
               XDG_DATA_HOME=os.path.join(work, "data"))
    output = seal_course(clipseal, reference, clips, work, env, open_log)
    cancel_course(clipseal, reference, work, env)
    play_course(clipview, output, work)
    seal_licensed(clipseal, cliptool, work, env)


def main(argv):
    if len(argv) != 6:
        print(__doc__, file=sys.stderr)
        return 2
    if not os.environ.get("DISPLAY") or not all(
            shutil.which(tool)
            for tool in ("xdotool", "xprop", "xwininfo", "dbus-run-session", "import")):
        print("no X display or no xdotool/xprop/xwininfo/dbus-run-session/import: skipped",
              file=sys.stderr)
        return window.SKIP
    if os.environ.get(window.PRIVATE_BUS_MARK) != "1":
        env = dict(os.environ, **{window.PRIVATE_BUS_MARK: "1"})
        env.pop("AT_SPI_BUS_ADDRESS", None)
        return subprocess.run(["dbus-run-session", "--", sys.executable, *argv],
                              env=env, timeout=400).returncode
    clipseal, clipview, cliptool, reference, clips = (os.path.abspath(path) for path in argv[1:])
    with tempfile.TemporaryDirectory(prefix="clipseal-course-") as work:
        try:
            course_test(clipseal, clipview, cliptool, reference, clips, work)
        except window.Failure as failure:
            print("FAILED:", failure, file=sys.stderr)
            return 1
    print("clipseal course test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
