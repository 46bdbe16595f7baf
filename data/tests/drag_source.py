#!/usr/bin/python3
"""A drag source for window tests: a small window at the top left of the screen that
offers one file as text/uri-list, as a file manager does, when dragged with the mouse
(xdotool). Prints "ready X Y" (the window's centre) once it is shown, and ends after
the drag has ended.

usage: drag_source.py FILE
"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

SIZE = 120


def main():
    uri = GLib.filename_to_uri(GLib.canonicalize_filename(sys.argv[1], None), None)
    window = Gtk.Window(title="drag source")
    window.set_decorated(False)
    window.set_default_size(SIZE, SIZE)
    window.move(0, 0)
    area = Gtk.EventBox()
    area.add(Gtk.Label(label="drag me"))
    window.add(area)
    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    area.drag_source_add_uri_targets()
    area.connect("drag-data-get", lambda _w, _c, data, _i, _t: data.set_uris([uri]))
    area.connect("drag-end", lambda *_: Gtk.main_quit())
    window.connect("destroy", Gtk.main_quit)

    def announce():
        x, y = window.get_position()
        print("ready", x + SIZE // 2, y + SIZE // 2, flush=True)
        return False

    window.connect("map-event", lambda *_: GLib.timeout_add(200, announce) and False)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
