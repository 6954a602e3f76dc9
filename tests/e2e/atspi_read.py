#!/usr/bin/python3
"""Reads Kelvane's window as a screen reader does, over AT-SPI.

atspi_read.py names                  prints role and name of every named object
atspi_read.py text NAME              prints the text of the text object NAME
atspi_read.py caret NAME             prints its caret offset
atspi_read.py focused                prints role and name of the focused object
atspi_read.py events SECONDS CMD...  runs CMD, listens SECONDS and prints the
                                     text-changed and caret-moved events
Fails (status 1) with a message when Kelvane or the object is not found.
"""
import subprocess
import sys

import pyatspi
from gi.repository import GLib


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name.lower().startswith("kelvane"):
            return app
    names = [a.name for a in desktop if a is not None]
    fail("no Kelvane on the accessibility bus (applications: %s)" % names)


def walk(node, depth=0):
    yield node
    if depth > 40:
        return
    for child in node:
        if child is not None:
            yield from walk(child, depth + 1)


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def find(name, role=None):
    for node in walk(application()):
        if node.name == name and showing(node) and (role is None or node.getRoleName() == role):
            return node
    fail("no showing object named %r" % name)


def text_of(node):
    try:
        return node.queryText()
    except NotImplementedError:
        fail("%r (%s) has no Text interface" % (node.name, node.getRoleName()))


def main(args):
    if args[0] == "names":
        for node in walk(application()):
            if node.name and showing(node):
                desc = node.description
                print("%s\t%s\t%s" % (node.getRoleName(), node.name, desc))
    elif args[0] == "text":
        text = text_of(find(args[1]))
        sys.stdout.write(text.getText(0, -1))
    elif args[0] == "caret":
        print(text_of(find(args[1])).caretOffset)
    elif args[0] == "focused":
        for node in walk(application()):
            if node.getState().contains(pyatspi.STATE_FOCUSED):
                print("%s\t%s" % (node.getRoleName(), node.name))
    elif args[0] == "events":
        application()
        seconds = float(args[1])
        command = args[2:]

        def heard(event):
            print("%s\t%s\t%d\t%r" % (event.type, event.source.name, event.detail1,
                                      event.any_data if event.type.startswith("object:text-changed") else ""))
            sys.stdout.flush()

        pyatspi.Registry.registerEventListener(
            heard, "object:text-changed:insert", "object:text-caret-moved")

        def start():
            subprocess.Popen(command)
            return False

        GLib.timeout_add(300, start)
        GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop() or False)
        pyatspi.Registry.start()
    else:
        fail("unknown request " + args[0])


main(sys.argv[1:])
