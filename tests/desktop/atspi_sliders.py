#!/usr/bin/python3
"""Prints, as JSON, every slider the accessibility bus shows for the application whose process is
argv[1]: its name, its value and the value text a screen reader speaks (the "valuetext"
attribute), as a screen reader on this desktop reads them."""
import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def sliders(node, found, depth=0):
    if node is None or depth > 80:
        return
    try:
        role = node.get_role()
    except Exception:
        return
    if role == Atspi.Role.SLIDER:
        value = Atspi.Accessible.get_value_iface(node)
        found.append(
            {
                "name": node.get_name(),
                "value": value.get_current_value() if value else None,
                "valuetext": (node.get_attributes() or {}).get("valuetext"),
            }
        )
    for index in range(node.get_child_count()):
        sliders(node.get_child_at_index(index), found, depth + 1)


def main():
    pid = int(sys.argv[1])
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is not None and app.get_process_id() == pid:
            found = []
            sliders(app, found)
            print(json.dumps(found))
            return
    print(json.dumps(None))


main()
