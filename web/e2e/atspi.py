#!/usr/bin/python3
"""What assistive technology receives from the window: the accessible tree that
the program and its web view export over AT-SPI, read from the accessibility
bus. Run by window-atspi.mjs, which sends one JSON request a line on stdin and
reads one JSON answer a line on stdout:

  {"op": "tree", "pid": N}   the web page's tree: role, name, description,
                             states, attributes, text, relations, children
  {"op": "focused", "pid": N} the object that has the focus, as the last focus
                             event named it (checked to still be focused), else
                             the web page's object in the focused state
  {"op": "dialogs", "pid": N} the program's top-level windows: role and name
  {"op": "said"}              what was announced since the last asking: the
                             text of alerts shown and of live regions changed
  {"op": "textwalk", "pid": N} the text calls a screen reader makes, on every
                             object of the web page and its parent: the text at
                             the start, middle, last character and end in every boundary and
                             granularity, the whole text, the selections and a
                             character's extents; answers how many objects were
                             asked and the last one asked (a page that dies on a
                             call leaves the calls after it failing)

Focus events are followed all along on GLib's main loop, as a screen reader
follows them.
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

Atspi.init()
DEBUG = bool(__import__("os").environ.get("ATSPI_DEBUG"))

# Text longer than this is cut: the page's texts are short, the tree is not.
kTextMax = 200
# Deeper than the page ever nests, so that a cycle can't hold the helper.
kDepthMax = 80

last_focus = {"obj": None}


def on_focus(event):
    if event.detail1:
        last_focus["obj"] = event.source


listener = Atspi.EventListener.new(on_focus)
listener.register("object:state-changed:focused")

# What a screen reader announces without a move of the focus: an alert that
# appears, a live region whose text changes.
said = []


def live(obj):
    attrs = safe(obj.get_attributes, {}) or {}
    return attrs.get("container-live") in ("polite", "assertive") or attrs.get("live") in ("polite", "assertive")


def on_change(event):
    if DEBUG:
        src = event.source
        sys.stderr.write(f"event {event.type} {safe(src.get_role_name)} {text_of(src)!r} {event.any_data!r}\n")
    if event.type.startswith("object:children-changed:add"):
        child = event.any_data
        if isinstance(child, Atspi.Accessible) and (safe(child.get_role) == Atspi.Role.ALERT or live(child)):
            said.append(text_of(child) or safe(child.get_name, "") or "")
    elif event.type.startswith("object:text-changed:insert"):
        if live(event.source):
            said.append(text_of(event.source) or "")


changes = Atspi.EventListener.new(on_change)
changes.register("object:children-changed")
changes.register("object:text-changed")


def states(obj):
    try:
        s = obj.get_state_set()
    except GLib.Error:
        return []
    out = []
    for st in s.get_states():
        out.append(Atspi.StateType(st).value_nick)
    return out


def safe(fn, default=None):
    try:
        return fn()
    except GLib.Error:
        return default
    except Exception:  # a dead object answers with odd errors
        return default


def text_of(obj):
    if "Text" not in (safe(obj.get_interfaces, []) or []):
        return None
    n = safe(lambda: Atspi.Text.get_character_count(obj), 0)
    if not n:
        return ""
    return safe(lambda: Atspi.Text.get_text(obj, 0, min(n, kTextMax)), "")


def relations(obj):
    out = {}
    for rel in safe(obj.get_relation_set, []) or []:
        kind = Atspi.RelationType(rel.get_relation_type()).value_nick
        targets = []
        for i in range(rel.get_n_targets()):
            t = rel.get_target(i)
            targets.append(safe(t.get_name, "") or (text_of(t) or ""))
        out[kind] = targets
    return out


def describe(obj, depth=0, with_children=True):
    node = {
        "role": safe(obj.get_role_name, "?"),
        "name": safe(obj.get_name, "") or "",
        "description": safe(obj.get_description, "") or "",
        "states": states(obj),
        "attributes": safe(obj.get_attributes, {}) or {},
    }
    text = text_of(obj)
    if text is not None:
        node["text"] = text
    rel = relations(obj)
    if rel:
        node["relations"] = rel
    if with_children and depth < kDepthMax:
        kids = []
        for i in range(safe(obj.get_child_count, 0) or 0):
            child = safe(lambda: obj.get_child_at_index(i))
            if child is not None:
                kids.append(describe(child, depth + 1))
        if kids:
            node["children"] = kids
    return node


def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = safe(lambda: desktop.get_child_at_index(i))
        if app is not None and safe(app.get_process_id) == pid:
            return app
    return None


def find_document(obj, depth=0):
    """The web page's document: the first object of role "document web"."""
    if safe(obj.get_role) == Atspi.Role.DOCUMENT_WEB:
        return obj
    if depth > 30:
        return None
    for i in range(safe(obj.get_child_count, 0) or 0):
        child = safe(lambda: obj.get_child_at_index(i))
        if child is None:
            continue
        found = find_document(child, depth + 1)
        if found is not None:
            return found
    return None


def find_focused(obj, depth=0):
    """The object under obj whose state says it has the focus."""
    if depth > kDepthMax:
        return None
    for i in range(safe(obj.get_child_count, 0) or 0):
        child = safe(lambda: obj.get_child_at_index(i))
        if child is None:
            continue
        if "focused" in states(child):
            return child
        found = find_focused(child, depth + 1)
        if found is not None:
            return found
    return None


kBoundaries = [getattr(Atspi.TextBoundaryType, n) for n in ("CHAR", "WORD_START", "WORD_END", "SENTENCE_START", "SENTENCE_END", "LINE_START", "LINE_END")]
kGranularities = [getattr(Atspi.TextGranularity, n) for n in ("CHAR", "WORD", "SENTENCE", "LINE", "PARAGRAPH")]


def trace(what):
    if DEBUG:
        sys.stderr.write(f"  {what}\n")
        sys.stderr.flush()


def text_calls(obj):
    """The calls a screen reader makes on an object's text, inferring a label from it,
    reading it by line or word, or showing where its caret is."""
    if "Text" not in (safe(obj.get_interfaces, []) or []):
        return
    n = safe(lambda: Atspi.Text.get_character_count(obj), 0) or 0
    safe(lambda: Atspi.Text.get_text(obj, 0, -1))
    safe(lambda: Atspi.Text.get_n_selections(obj))
    safe(lambda: Atspi.Text.get_caret_offset(obj))
    for offset in sorted({0, n // 2, max(n - 1, 0), n}):
        for b in kBoundaries:
            trace(f"n={n} at {offset} {b.value_nick}")
            safe(lambda: Atspi.Text.get_text_at_offset(obj, offset, b))
            trace(f"n={n} before {offset} {b.value_nick}")
            safe(lambda: Atspi.Text.get_text_before_offset(obj, offset, b))
            trace(f"n={n} after {offset} {b.value_nick}")
            safe(lambda: Atspi.Text.get_text_after_offset(obj, offset, b))
        for g in kGranularities:
            trace(f"n={n} string {offset} {g.value_nick}")
            safe(lambda: Atspi.Text.get_string_at_offset(obj, offset, g))
        trace(f"n={n} extents {offset}")
        safe(lambda: Atspi.Text.get_character_extents(obj, offset, Atspi.CoordType.SCREEN))
        safe(lambda: Atspi.Text.get_character_at_offset(obj, offset))


def text_walk(doc):
    asked = 0
    last = ""
    seen = set()

    def visit(obj, depth):
        nonlocal asked, last
        if depth > kDepthMax:
            return
        parent = safe(obj.get_parent)
        for o in (obj, parent):
            if o is None:
                continue
            key = getattr(o, "path", None) or id(o)
            if key in seen:
                continue
            seen.add(key)
            last = f"{safe(o.get_role_name, '?')} {safe(o.get_name, '') or ''!r}"
            if DEBUG:
                sys.stderr.write(f"text calls on {last}\n")
            text_calls(o)
            asked += 1
        for i in range(safe(obj.get_child_count, 0) or 0):
            child = safe(lambda: obj.get_child_at_index(i))
            if child is not None:
                visit(child, depth + 1)

    visit(doc, 0)
    return {"asked": asked, "last": last}


def handle(req):
    op = req.get("op")
    if op == "focused":
        obj = last_focus["obj"]
        if obj is None or "focused" not in states(obj):
            # The web view may replace an element's object after its focus event (a
            # restyled button gets a new one): then the focused object is looked up.
            app = application(req["pid"]) if "pid" in req else None
            doc = find_document(app) if app is not None else None
            obj = find_focused(doc) if doc is not None else None
            if DEBUG:
                sys.stderr.write(f"focus looked up: {safe(obj.get_name) if obj else None!r}\n")
            if obj is None:
                return {"focused": None}
        return {"focused": describe(obj, with_children=False)}
    if op == "said":
        out = list(said)
        said.clear()
        return {"said": out}
    app = application(req["pid"])
    if app is None:
        return {"error": "the program is not on the accessibility bus"}
    if op == "dialogs":
        wins = []
        for i in range(safe(app.get_child_count, 0) or 0):
            w = safe(lambda: app.get_child_at_index(i))
            if w is not None:
                wins.append({"role": safe(w.get_role_name, "?"), "name": safe(w.get_name, "") or "", "states": states(w)})
        return {"windows": wins}
    if op == "textwalk":
        doc = find_document(app)
        if doc is None:
            return {"error": "no web document in the program's tree"}
        return text_walk(doc)
    if op == "tree":
        doc = find_document(app)
        if doc is None:
            return {"error": "no web document in the program's tree"}
        return {"tree": describe(doc)}
    return {"error": f"unknown op {op}"}


def on_stdin(source, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    try:
        answer = handle(json.loads(line))
    except Exception as e:  # an answer, never a dead helper
        answer = {"error": repr(e)}
    sys.stdout.write(json.dumps(answer) + "\n")
    sys.stdout.flush()
    return True


loop = GLib.MainLoop()
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_stdin)
sys.stdout.write(json.dumps({"ready": True}) + "\n")
sys.stdout.flush()
loop.run()
