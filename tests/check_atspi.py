#!/usr/bin/python3
"""What a screen reader hears of the program over AT-SPI.

Starts the program in the desktop session around it (tests/on_desktop.sh openbox) on a private
session bus (dbus-run-session), with the accessibility bus and registry that the bus starts on
demand, and reads the window as a screen reader does: through the registry, from another process.
Usage: check_atspi.py <program> [--print]   (--print: show the serial options frame's tree)
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# get_action_name is the one name Qt's bridge answers for; the call is marked deprecated.
warnings.simplefilter("ignore", DeprecationWarning)

LISTS = {
    "端口": ([f"COM{n}" for n in range(1, 17)], "COM1"),
    "波特率": (["300", "600", "1200", "2400", "4800", "9600", "19200", "38400", "57600",
             "115200"], "115200"),
    "校验位": (["无校验", "偶校验", "奇校验", " MACK", "标  记"], "无校验"),
    "数据位": (["8", "7", "6", "5"], "8"),
    "停止位": (["1", "1.5", "2"], "1"),
}
# Which parity each of the two unclear captions chooses: mark sends code 1, space code 0.
PARITY_WORDS = {" MACK": ("Mark", "1"), "标  记": ("Space", "0")}
PANELS = ("TCP/UDP测试", "COM 测试")

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print(f"FAIL: {what}", file=sys.stderr)
    return condition


def children(node):
    return [node.get_child_at_index(i) for i in range(node.get_child_count())]


def states(node):
    state_set = node.get_state_set()
    return [Atspi.StateType(s).value_nick for s in range(Atspi.StateType.LAST_DEFINED)
            if state_set.contains(s)]


def actions(node):
    if "Action" not in node.get_interfaces():
        return []
    # Qt's bridge gives no localized name; an action's own words are its description.
    return [(Atspi.Action.get_action_name(node, i), Atspi.Action.get_action_description(node, i))
            for i in range(Atspi.Action.get_n_actions(node))]


def walk(node, depth=0):
    yield node, depth
    for child in children(node):
        yield from walk(child, depth + 1)


def find(node, role, name):
    for found, _ in walk(node):
        if found.get_role_name() == role and found.get_name() == name:
            return found
    return None


def describe(node, depth):
    text = f"{'  ' * depth}[{node.get_role_name()}] \"{node.get_name()}\""
    if node.get_description():
        text += f" description=\"{node.get_description()}\""
    named = [f"{name}: {words}" for name, words in actions(node)]
    if named:
        text += f" actions={named}"
    return text + f" states={states(node)}"


def spin(seconds, until=lambda: False):
    """Runs the main loop, so events arrive, until `until` holds or the time is up."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end and not until():
        while context.pending():
            context.iteration(False)
        time.sleep(0.02)
    return until()


def find_application(pid):
    for _ in range(200):
        desktop = Atspi.get_desktop(0)
        for app in children(desktop):
            if app is not None and app.get_process_id() == pid:
                # Its window may come a moment after the application.
                if app.get_child_count() > 0:
                    return app
        time.sleep(0.05)
    return None


def check_window(app):
    windows = children(app)
    check(len(windows) == 1, f"one top-level window, not {len(windows)}")
    window = windows[0]
    check(window.get_role_name() == "frame",
          f"the window is a frame, not a {window.get_role_name()}")
    check(window.get_name().startswith("Tessaline_V"), f"the window's title: {window.get_name()}")
    return window


def check_lists(options):
    for name, (items, shown) in LISTS.items():
        combo = find(options, "combo box", name)
        if not check(combo is not None, f"a combo box named {name} in the serial options"):
            continue
        lists = children(combo)
        if not check(len(lists) == 1 and lists[0].get_role_name() == "list",
                     f"{name}: one list child, not {[c.get_role_name() for c in lists]}"):
            continue
        entries = children(lists[0])
        check([e.get_name() for e in entries] == items,
              f"{name}: items {[e.get_name() for e in entries]}")
        check(all(e.get_role_name() == "list item" for e in entries), f"{name}: list items")
        selected = [e.get_name() for e in entries if "selected" in states(e)]
        check(selected == [shown], f"{name}: selected {selected}, not [{shown}]")
        check(lists[0].get_parent().get_name() == name, f"{name}: its list's parent is the list")
        if name == "校验位":
            for entry in entries:
                words = PARITY_WORDS.get(entry.get_name())
                if words:
                    check(all(w in entry.get_description() for w in words),
                          f"parity {entry.get_name()!r} says {words}: "
                          f"{entry.get_description()!r}")


def check_change_announced(options):
    combo = find(options, "combo box", "波特率")
    heard = []
    focused = []

    def hear(event):
        try:
            heard.append((event.type, event.source.get_name()))
            if event.type == "object:state-changed:focused" and event.detail1 == 1:
                focused.append(event.source.get_role_name())
        except GLib.Error:
            pass  # gone before it was asked

    listener = Atspi.EventListener.new(hear)
    # Every object event, as a screen reader listens: Qt sends a list's change only to a
    # client that asks for value changes too.
    listener.register("object:")
    combo.grab_focus()
    if not check(spin(5, lambda: "focused" in states(combo)), "the baud list takes the focus"):
        return
    spin(0.3)
    heard.clear()
    # One item up, as a user with the keyboard changes it.
    subprocess.run(["xdotool", "key", "Up"], check=True)
    check(spin(5, lambda: ("object:selection-changed", "波特率") in heard),
          f"a change of the baud rate is announced on its list: {heard}")
    check(("object:state-changed:selected", "57600") in heard,
          f"the item chosen is announced selected: {heard}")
    # The item is chosen in the closed list: the focus stays on the list itself.
    check("list item" not in focused, f"the focus stays on the baud list: {focused}")
    entries = [entry for view in children(combo) for entry in children(view)]
    selected = [e.get_name() for e in entries if "selected" in states(e)]
    check(selected == ["57600"], f"after Up the baud list selects {selected}")
    check(combo.get_name() == "波特率", f"the list keeps its name: {combo.get_name()}")
    listener.deregister("object:")


def check_link_and_counters(window):
    link = find(window, "link", "tldp.org")
    if check(link is not None, "the web link is a link"):
        check(any(name == "Press" for name, _ in actions(link)), f"link actions {actions(link)}")
        check("http" in link.get_description(), f"the link says where: {link.get_description()}")
    for panel_name in PANELS:
        panel = find(window, "panel", panel_name)
        for counter in ("TX：0", "RX：0"):
            button = find(panel, "push button", counter) if panel else None
            if not check(button is not None, f"{panel_name}: counter {counter} is a button"):
                continue
            check(("Press", "清零") in actions(button), f"{counter} actions {actions(button)}")
            check("清零" in button.get_description() and panel_name in button.get_description(),
                  f"{counter} description {button.get_description()!r}")


def check_repeated_names(window):
    named = {}
    for panel_name in PANELS:
        panel = find(window, "panel", panel_name)
        for node, _ in walk(panel):
            if node is not panel and node.get_name().strip():
                named.setdefault(node.get_name(), []).append((panel_name, node))
    repeated = {n: nodes for n, nodes in named.items()
                if {p for p, _ in nodes} == set(PANELS)}
    check(len(repeated) >= 6, f"names both panels use: {sorted(repeated)}")
    for name, nodes in repeated.items():
        for panel_name, node in nodes:
            check(panel_name in node.get_description(),
                  f"{name!r} in {panel_name} says its panel: {node.get_description()!r}")


def check_menu_key(window):
    """Shift+F10 in a box opens its menu, as a laptop's keyboard asks for one."""
    shown = []

    def hear(event):
        try:
            if event.type == "object:state-changed:showing" and event.detail1 == 1:
                shown.append(event.source.get_role_name())
        except GLib.Error:
            pass  # gone before it was asked

    listener = Atspi.EventListener.new(hear)
    listener.register("object:state-changed:showing")
    for name in ("TCP/UDP接收区", "COM发送区"):
        box = find(window, "text", name)
        if not check(box is not None, f"the box {name}"):
            continue
        box.grab_focus()
        if not check(spin(5, lambda: "focused" in states(box)), f"{name} takes the focus"):
            continue
        spin(0.3)
        shown.clear()
        subprocess.run(["xdotool", "key", "shift+F10"], check=True)
        check(spin(5, lambda: "popup menu" in shown), f"Shift+F10 in {name} opens a menu")
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        spin(0.3)
    listener.deregister("object:state-changed:showing")


# The windows a box's menu opens: the box, the access keys of the item (and its submenu), the
# window's title, names a
# screen reader must hear in it (Qt's bridge leaves out the ampersand of an access key), and
# whether Escape closes it (in the command list it stops a run).
SIDE_WINDOWS = [
    ("TCP/UDP发送区", ["m"], "TCP/UDP发送列表",
     {"命令", "名称", "内容", "次数", "状态", "添加(A)", "删除(D)", "运行(R)", "导入(I)…"}, False),
    ("TCP/UDP接收区", ["a"], "TCP/UDP自动应答",
     {"启用自动应答(N)", "分包间隔", "按行(L)", "应答规则", "启用", "匹配", "方式", "应答", "延时",
      "命中", "添加(A)", "命中清零(C)", "导入(I)…", "状态"}, True),
    ("COM接收区", ["f"], "查找 - COM接收区",
     {"查找内容", "区分大小写(C)", "下一个(N)", "上一个(P)", "关闭", "查找结果"}, True),
    ("COM接收区", ["n", "m"], "端口映射", {"端口", "找到的适配器", "映射到所选端口(M)", "关闭(C)"},
     False),
]
# What a user reaches with Tab or works with the keyboard: each must say what it is.
CONTROLS = {"push button", "check box", "text", "table", "spin button", "combo box",
            "radio button", "toggle button"}


def check_side_windows(app, window):
    """Each window a box's menu opens is heard whole, and goes with Escape."""
    for box_name, keys, title, names, escape_closes in SIDE_WINDOWS:
        box = find(window, "text", box_name)
        if not check(box is not None, f"the box {box_name}"):
            continue
        box.grab_focus()
        if not check(spin(5, lambda: "focused" in states(box)), f"{box_name} takes the focus"):
            continue
        spin(0.3)
        subprocess.run(["xdotool", "key", "shift+F10"], check=True)
        for key in keys:
            spin(0.5)
            subprocess.run(["xdotool", "key", key], check=True)

        def opened():
            return next((w for w in children(app)
                         if w.get_name() == title and "showing" in states(w)), None)

        if not check(spin(5, lambda: opened() is not None),
                     f"{box_name}'s menu opens the window {title}: "
                     f"{[w.get_name() for w in children(app)]}"):
            continue
        side = opened()
        heard = {node.get_name() for node, _ in walk(side)}
        check(names <= heard, f"{title}: names missing {sorted(names - heard)}")
        for node, _ in walk(side):
            if node.get_role_name() in CONTROLS and "showing" in states(node):
                check(node.get_name().strip() != "",
                      f"{title}: a {node.get_role_name()} without a name")
        spin(0.3)
        if escape_closes:
            subprocess.run(["xdotool", "key", "Escape"], check=True)
            check(spin(5, lambda: opened() is None), f"{title} closes with Escape")
        else:
            subprocess.run(["xdotool", "key", "alt+F4"], check=True)
            check(spin(5, lambda: opened() is None), f"{title} closes")


def main():
    program = sys.argv[1]
    home = tempfile.mkdtemp()
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"))
    process = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL)
    try:
        app = find_application(process.pid)
        if not check(app is not None, "the program shows on the accessibility bus"):
            return 1
        window = check_window(app)
        options = find(window, "panel", "COM选项")
        if not check(options is not None, "the serial options frame"):
            return 1
        if "--print" in sys.argv:
            print(describe(window, 0).split(" states=")[0])
            for node, depth in walk(options):
                print(describe(node, depth + 1))
        check_lists(options)
        check_link_and_counters(window)
        check_repeated_names(window)
        check_change_announced(options)
        check_menu_key(window)
        check_side_windows(app, window)
    finally:
        process.terminate()
        process.wait(timeout=10)
        shutil.rmtree(home, ignore_errors=True)
    if failures:
        print(f"{len(failures)} failed", file=sys.stderr)
        return 1
    print("a screen reader hears the window as it is")
    return 0


if __name__ == "__main__":
    sys.exit(main())
