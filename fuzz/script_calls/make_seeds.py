#!/usr/bin/env python3
"""Writes the seed corpus of the script_calls fuzz target.

Each seed is a list of statements written with the names of the grammar's
entries; the entry numbers come from the tables of script_writer.cpp, so the
seeds follow the grammar when entries are added. Run from anywhere:
    fuzz/script_calls/make_seeds.py
The first seeds are the hostile scripts of the script layer's tests, call
for call; the others reach the rest of the grammar.
"""
import os
import re
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

KINDS = {"set": 0, "global": 1, "method": 2, "invoke": 3, "construct": 4, "get": 5, "put": 6,
         "walk": 7, "gc": 8, "file": 9, "advance": 10, "scene": 11, "connect": 12,
         "orphan": 13, "reuse": 14, "part": 15, "handler": 16}


def read_tables():
    source = open(os.path.join(HERE, "script_writer.cpp")).read()
    string = r'"((?:[^"\\]|\\.)*)"'
    tables = {}
    for match in re.finditer(r"// table: (\w+)\n", source):
        body = source[match.end():]
        body = body[body.index("= {") + 3:body.index("\n};")]
        if re.match(r"\s*\{", body):
            entries = []
            for group in re.findall(r"\{([^{}]*)\}", body):
                parts = re.findall(string, group)
                numbers = re.findall(r",\s*(\d+)\s*$", group)
                entries.append((".".join(parts), int(numbers[0]) if numbers else None))
        else:
            # An entry may be adjacent literals, as a long line gets broken.
            entries = []
            for entry in re.findall(r'((?:"(?:[^"\\]|\\.)*"\s*)+),', body):
                entries.append(("".join(re.findall(string, entry)), None))
        tables[match.group(1)] = entries
    return tables


TABLES = read_tables()


def index(table, name):
    names = [n for n, _ in TABLES[table]]
    if name not in names:
        sys.exit("no entry %r in table %s" % (name, table))
    return names.index(name)


def max_arguments(table, name):
    return TABLES[table][index(table, name)][1]


def value(v):
    """A value: a pool entry as written in the table, or a tuple."""
    if isinstance(v, str):
        return bytes([index("values", v)])
    kind = v[0]
    if kind == "text":
        raw = v[1].encode("latin-1") if isinstance(v[1], str) else v[1]
        assert len(raw) < 64
        return bytes([index("values", "$text"), len(raw)]) + raw
    if kind == "num":
        return bytes([index("values", "$number")]) + struct.pack("<i", v[1]) + b"\0\0"
    if kind in ("table", "keyed"):
        assert len(v[1]) < 4
        out = bytes([index("values", "$" + kind), len(v[1])])
        for item in v[1]:
            out += value(item[0]) + value(item[1]) if kind == "keyed" else value(item)
        return out
    if kind in ("int", "short_int", "float"):
        return bytes([index("values", "$" + kind)]) + value(v[1])
    if kind == "marker":
        return bytes([index("values", "$marker")]) + value(v[1]) + value(v[2])
    raise ValueError(v)


def arguments(values, limit, in_thread=False):
    assert len(values) <= limit, (values, limit)
    out = bytes([len(values) | (0x80 if in_thread else 0)])
    for v in values:
        out += value(v)
    return out


def statement(s):
    """A statement; a call that ends with "in_thread" runs in a coroutine."""
    in_thread = s[-1] == "in_thread"
    if in_thread:
        s = s[:-1]
    kind, rest = s[0], s[1:]
    out = bytes([KINDS[kind]])
    if kind == "set":
        slot, v = rest
        return out + bytes([slot - 1]) + value(v)
    if kind == "global":
        slot, name, args = rest
        return (out + bytes([slot - 1, index("globals", name)]) +
                arguments(args, max_arguments("globals", name), in_thread))
    if kind == "method":
        slot, name, self, args = rest
        return (out + bytes([slot - 1, index("methods", name)]) + value(self) +
                arguments(args, max_arguments("methods", name), in_thread))
    if kind == "invoke":
        slot, name, obj, args = rest
        return (out + bytes([slot - 1, index("invoked", name)]) + value(obj) +
                arguments(args, 3, in_thread))
    if kind == "construct":
        slot, name, mode, args = rest
        modes = {"new": 0, "new_local": 1, "call": 2}
        return (out + bytes([slot - 1, index("classes", name), modes[mode]]) +
                arguments(args, max_arguments("classes", name), in_thread))
    if kind == "get":
        slot, obj, key = rest
        return out + bytes([slot - 1]) + value(obj) + value(key)
    if kind == "put":
        obj, key, v = rest
        return out + value(obj) + value(key) + value(v)
    if kind == "walk":
        slot, obj, length = rest
        return out + bytes([slot - 1, 1 if length else 0]) + value(obj)
    if kind == "gc":
        return out + bytes([1 if rest[0] else 0])
    if kind == "file":
        call, path, self, text = rest
        return (out + bytes([index("files", call), index("paths", path)]) + value(self) +
                value(text))
    if kind == "advance":
        return out + bytes([rest[0] // 4])
    if kind == "scene":
        return out + bytes([rest[0]])
    if kind == "connect":
        slot, obj, signal, args = rest
        return (out + bytes([slot - 1]) + value(obj) + bytes([index("signals", signal)]) +
                arguments(args, 2, in_thread))
    if kind == "orphan":
        slot, owner, signal, ending = rest
        endings = {"delete": 0, "collect": 1, "kill": 2, "clock": 3, "none": 4}
        return (out + bytes([slot - 1, index("owners", owner), index("signals", signal),
                             endings[ending] | (0x80 if in_thread else 0)]))
    if kind == "handler":
        slot, maker, signal, action, result = rest
        return out + bytes([slot - 1, maker, signal, action, result])
    if kind == "reuse":
        slot, source, use = rest
        return (out + bytes([slot - 1, source - 1,
                             index("uses", use) | (0x80 if in_thread else 0)]))
    if kind == "part":
        slot, owner, reach, use = rest
        return (out + bytes([slot - 1, index("part_owners", owner), index("part_reaches", reach),
                             index("part_uses", use)]))
    raise ValueError(s)


def text(s):
    return ("text", s)


def num(n):
    return ("num", n)


DDS = "DynamicDataStruct"

SEEDS = {
    # The hostile scripts, call for call.
    "hostile_library_handles": [
        ("global", 1, "dds_from_table", [("table", ["io.stdout"])]),
        ("global", 2, "table_from_dds", ["V[1]"]),
        ("walk", 3, "V[2]", False),
        ("construct", 4, DDS, "new_local", []),
        ("global", 5, "table_to_dds", [("keyed", [(text("f"), "io.stdout")]), "V[4]", "true"]),
        ("method", 6, DDS + ".get_var_count", "V[4]", []),
        ("set", 7, "{}"),
        ("global", 5, "dds_to_table", ["V[4]", "V[7]"]),
    ],
    "hostile_reference_in_other_state": [
        ("global", 1, "dds_from_table",
         [("keyed", [(text("x"), "only_here"), (text("y"), "1")])]),
        ("global", 2, "read_in_other_state", ["V[1]"]),
        ("global", 3, "table_from_dds", ["V[1]"]),
        ("get", 4, "V[3]", text("x")),
    ],
    "hostile_xml_comment_before_depth": [
        ("global", 1, "xml_to_table", [
            "'<!--' .. ('</a>'):rep(50) .. '-->' .. ('<a>'):rep(257) .. ('</a>'):rep(257)"]),
        ("walk", 2, "V[1]", False),
    ],
    "hostile_deleted_record_argument": [
        ("construct", 1, DDS, "new", []),
        ("method", 2, DDS + ".set_int_var", "V[1]", [text("a"), "1"]),
        ("invoke", 2, "delete", "V[1]", []),
        ("method", 3, DDS + ".copy_from", "DynamicDataStruct()", ["V[1]"]),
        ("construct", 4, "vector_dds", "call", []),
        ("method", 5, "vector_dds.resize", "V[4]", ["1"]),
        ("put", "V[4]", "0", "V[1]"),
        ("method", 5, "vector_dds.push_back", "V[4]", ["V[1]"]),
        ("method", 6, DDS + ".get_var_count", "V[1]", []),
    ],
    "hostile_pack_to_dds_drops_its_class": [
        ("scene", 1),
        ("construct", 1, DDS, "new_local", []),
        ("global", 2, "table_to_dds", [("keyed", [(text("x"), "packable")]), "V[1]"]),
        ("method", 3, DDS + ".get_dynamic_data_struct_var", "V[1]", [text("x")]),
        ("method", 4, DDS + ".get_str_var", "V[3]", ["-12345"]),
        ("method", 5, DDS + ".get_int_var", "V[3]", [text("p")]),
    ],
    "hostile_zero_length_userdata": [
        ("construct", 1, DDS, "new_local", []),
        ("global", 2, "table_to_dds",
         [("keyed", [(text("p"), "newproxy()"), (text("q"), "newproxy(true)")]), "V[1]", "true"]),
        ("global", 3, "dds_from_table", [("table", ["newproxy()", "newproxy(true)"])]),
        ("global", 4, "table_from_dds", ["V[3]"]),
        ("global", 5, "dds", ["V[1]"]),
        ("put", "V[5]", text("bare"), "newproxy()"),
        ("method", 6, DDS + ".is_var", "V[1]", [text("bare")]),
        ("put", "V[5]", text("proxy"), "newproxy(true)"),
        ("method", 6, DDS + ".get_var_type", "V[1]", [text("proxy")]),
        ("method", 6, DDS + ".get_pointer_var", "V[1]", [text("proxy")]),
    ],
    "hostile_reference_to_deleted_object": [
        ("construct", 1, "regex", "new", ["'a'"]),
        ("global", 2, "dds_from_table", [("keyed", [(text("x"), "V[1]")])]),
        ("global", 3, "table_from_dds", ["V[2]"]),
        ("invoke", 4, "delete", "V[1]", []),
        ("construct", 5, "regex", "new", ["'b'"]),
        ("construct", 6, "regex", "new", ["'b'"]),
        ("construct", 7, "regex", "new", ["'b'"]),
        ("global", 3, "table_from_dds", ["V[2]"]),
        ("get", 4, "V[3]", text("x")),
        ("global", 8, "dds_from_table", [("keyed", [(text("x"), "regex('a*')")])]),
        ("gc", True),
        ("gc", True),
        ("global", 3, "table_from_dds", ["V[8]"]),
        ("get", 4, "V[3]", text("x")),
    ],
    "hostile_borrowed_elements": [
        ("construct", 1, "vector_dds", "call", []),
        ("construct", 2, DDS, "call", []),
        ("method", 3, DDS + ".set_int_var", "V[2]", [text("a"), "1"]),
        ("method", 3, "vector_dds.push_back", "V[1]", ["V[2]"]),
        ("get", 3, "V[1]", "0"),
        ("method", 4, "vector_dds.push_back", "V[1]", ["DynamicDataStruct()"]),
        ("method", 4, "vector_dds.push_back", "V[1]", ["DynamicDataStruct()"]),
        ("method", 4, "vector_dds.push_back", "V[1]", ["DynamicDataStruct()"]),
        ("method", 4, DDS + ".get_int_var", "V[3]", [text("a")]),
        ("method", 4, DDS + ".set_int_var", "V[3]", [text("a"), "2"]),
        ("method", 4, "vector_dds.resize", "V[1]", [num(2000)]),
        ("method", 4, DDS + ".get_int_var", "V[3]", [text("a")]),
        ("method", 5, "vector_dds.back", "V[1]", []),
        ("method", 4, "vector_dds.resize", "V[1]", ["1"]),
        ("method", 4, DDS + ".get_var_count", "V[5]", []),
        ("method", 4, "vector_dds.clear", "V[1]", []),
        ("method", 4, DDS + ".get_var_count", "V[3]", []),
        ("construct", 6, DDS, "call", []),
        ("method", 7, DDS + ".set_dynamic_data_struct_var", "V[6]", [text("n")]),
        ("method", 4, DDS + ".set_int_var", "V[7]", [text("a"), "1"]),
        ("method", 8, DDS + ".set_dynamic_data_struct_array_var", "V[6]", [text("list")]),
        ("method", 4, "vector_dds.resize", "V[8]", ["1"]),
        ("get", 5, "V[8]", "0"),
        ("method", 4, DDS + ".delete_var", "V[6]", [text("n")]),
        ("method", 4, DDS + ".get_int_var", "V[7]", [text("a")]),
        ("method", 4, DDS + ".clear", "V[6]", []),
        ("method", 4, "vector_dds.size", "V[8]", []),
        ("invoke", 4, "empty", "V[5]", []),
    ],
    "hostile_get_vars_on_a_block": [
        ("construct", 1, DDS, "new_local", []),
        ("method", 2, DDS + ".set_data_var", "V[1]", [text("d"), "nil", num(64)]),
        ("method", 2, DDS + ".set_int_var", "V[1]", [text("n"), num(5)]),
        ("method", 3, DDS + ".get_data_var", "V[1]", [text("d")]),
        ("global", 4, "get_vars", ["V[3]", text("n")]),
        ("global", 5, "dds", ["V[1]"]),
        ("get", 6, "V[5]", text("d")),
        ("global", 4, "get_vars", ["V[6]", text("n")]),
        ("global", 4, "get_vars", ["V[1]", text("n")]),
    ],
    "hostile_xml_attribute_closing_tag": [
        ("global", 1, "xml_to_table",
         [r"string.rep('<a v=\"/>\">', 300) .. string.rep('</a>', 300)"]),
        ("global", 2, "table_to_xml", ["wide(1000)", "'x'"]),
        ("global", 3, "xml_to_table", ["V[2]"]),
        ("walk", 4, "V[3]", False),
    ],
    "hostile_reference_book_bounded": [
        ("construct", 1, "regex", "new", ["'a'"]),
        ("global", 2, "dds_from_table", [("table", ["V[1]"])]),
        ("invoke", 3, "delete", "V[1]", []),
        ("construct", 1, "regex", "new", ["'a'"]),
        ("global", 2, "dds_from_table", [("table", ["V[1]"])]),
        ("invoke", 3, "delete", "V[1]", []),
        ("global", 4, "dds_from_table", [("table", ["regex('a*')"])]),
        ("global", 4, "dds_from_table", [("table", ["regex('a*')"])]),
        ("gc", True),
        ("gc", True),
    ],
    # Inputs that found faults, as the grammar now writes them.
    # A progress event made on a coroutine left the coroutine in the list of
    # states searched when such an object goes, after it was collected or
    # its state closed.
    "mend_progress_event_made_on_a_coroutine": [
        ("method", 8, "GlobalVars.get_str_var", "deleted(ProgressEvent, 0, 1)", ["V[1]"],
         "in_thread"),
        ("method", 4, "RemoteFile.get_state", "new_kept(ProgressEvent, 0, 2)", [], "in_thread"),
        ("connect", 1, "V[1]", "'event'", []),
        ("gc", True),
        ("advance", 40),
    ],
    # A class's pack_to_dds that gave back an object other than a record:
    # the check of what it gave named the value by its place from the top of
    # the stack, which the check itself moves.
    "mend_pack_to_dds_gives_another_object": [
        ("scene", 2),
        ("global", 4, "dds_from_table", [("table", ["regex('a*')"])]),
    ],
    # The rest of the grammar.
    "timers_and_signals": [
        ("global", 1, "create_timer_event", []),
        ("method", 2, "TimerEventBase.set_wait_time", "V[1]", ["7"]),
        ("connect", 3, "V[1]", "'event'", ["hostile_delete", "V[1]"]),
        ("method", 2, "TimerEventBase.start", "V[1]", []),
        ("construct", 4, "ProgressEvent", "new", ["0", "3"]),
        ("connect", 5, "V[4]", "'finished'", ["hostile_slots"]),
        ("connect", 5, "V[4]", "'event'", ["'hostile_gc'"]),
        ("advance", 40),
        ("method", 6, "TimerManager.create", "timers", [text("t"), "1"]),
        ("connect", 5, "V[6]", "'event'", ["hostile_error"]),
        ("method", 2, "TimerEventBase.time_reach_event", "V[6]", []),
        ("method", 2, "TimerManager.kill_timer", "timers", [text("t")]),
        ("method", 2, "TimerEventBase.get_name", "V[6]", []),
        ("advance", 400),
        ("global", 7, "days_between_dates", ["1", "1", "2^31-1", "1", "1", "-2^31"]),
    ],
    "signals_kept_past_their_owner": [
        ("orphan", 1, "function() local t = TimerEvent:new_local(nil, 1, 1) t:start() return t end",
         "'event'", "collect"),
        ("reuse", 2, 1, "connect_signal(S, hostile_gc)"),
        ("orphan", 2, "function() return timers:create('orphan', 1) end", "'event'", "kill"),
        ("reuse", 3, 2, "connect_signal(S, 'hostile_delete', S)"),
        ("orphan", 3, "function() return new_kept(ProgressEvent, 0, 2, 1, 10) end", "'finished'",
         "clock"),
        ("orphan", 4, "function() return new_kept(ProgressEvent, 0, 2, 1, 10) end", "'started'",
         "delete"),
        ("reuse", 5, 4, "(function() local f = RemoteFile:new_local() f.loaded = S return f end)()"),
        ("orphan", 5, "function() return new_kept(RemoteFile) end", "'loaded'", "delete"),
        ("orphan", 6, "function() return RemoteFile() end", "'failed'", "collect", "in_thread"),
        ("reuse", 7, 6, "disconnect_signal(connect_signal(S, print))"),
        ("reuse", 7, 5, "(function() local t = TimerEvent:new_local() t.event = S return t end)()"),
        ("orphan", 7, "function() local t = timers:create('orphan', 0) t:start() return t end",
         "'event'", "none"),
        ("connect", 8, "V[7]", "'event'", ["hostile_slots"]),
        ("advance", 40),
        ("orphan", 8, "function() return V[2] end", "'event'", "kill"),
        ("reuse", 1, 7, "connect_signal(S, hostile_gc)"),
        ("gc", True),
        ("advance", 40),
    ],
    # Parts of composites and the program's screen stay with their owners.
    "parts_kept_by_their_owners": [
        ("part", 1, "Window", "O:get_close_button()", "O:set_size(60, 40)"),
        ("part", 2, "Button", "O:get_child(0)", "P:set_parent_deletes()"),
        ("part", 3, "VScrollBar", "O.decrease", "O:delete()"),
        ("reuse", 4, 3, "tolua.type(S)"),
        ("part", 4, "ViewPort", "O.clip_box", "tolua.takeownership(P)"),
        ("part", 5, "TreeItem", "O.label", "tolua.cast(P, 'Window')"),
        ("part", 6, "Notebook", "(O:add_page('p', new_kept(Panel)) and O:get_child(0):get_child(0))",
         "screen:add_child(P)"),
        ("part", 7, "DialogOkCancel", "O:get_child(0):get_child(0)", "P:unparent()"),
        ("part", 8, "ComboBox", "screen:get_toplevel()", "collectgarbage()"),
        ("gc", True),
    ],
    "files_in_the_folder": [
        ("set", 1, "filled()"),
        ("file", "DynamicDataStruct.save_to_file(SELF, PATH)", "'f'", "V[1]", "nil"),
        ("construct", 2, DDS, "new_local", []),
        ("file", "DynamicDataStruct.load_from_file(SELF, PATH)", "'f'", "V[2]", "nil"),
        ("global", 3, "table_from_dds", ["V[2]"]),
        ("put", "global_vars", text("v"), "0.5"),
        ("file", "save_global_vars(PATH)", "'f.cfg'", "nil", "nil"),
        ("file", "GlobalVars:get_instance():load(PATH)", "'f.cfg'", "nil", "nil"),
        ("file", "logger:out_to_file(TEXT, PATH)", "'log.txt'", "nil", "string.rep('x', 300)"),
        ("file", "logger:set_output_filename(PATH)", "'d/f'", "nil", "nil"),
    ],
    "views_and_vectors": [
        ("set", 1, "dds(filled())"),
        ("walk", 2, "V[1]", False),
        ("get", 3, "V[1]", text("ia")),
        ("walk", 4, "V[3]", True),
        ("put", "V[3]", "3", "1"),
        ("put", "V[1]", text("nested"), "cycle()"),
        ("put", "V[1]", text("s"), ("short_int", "70000")),
        ("global", 5, "copy_table", ["V[1]"]),
        ("global", 6, "print_table", ["deep(300)", text("t")]),
        ("global", 6, "print", ["V[1]", "V[3]", "only_here"]),
        ("scene", 4),
        ("global", 6, "print", ["regex('a*')"]),
        ("scene", 0),
        ("scene", 3),
        ("global", 7, "table_from_dds", ["named_classes"]),
    ],
    # A script renames the entity's class: only Lua entity classes are taken,
    # and the entity is pushed under the name it keeps.
    "entity_class_names": [
        ("method", 1, "LuaEntity.set_class_name", "entity", ["'NoSuchClass'"]),
        ("global", 2, "push_entity", []),
        ("method", 3, "LuaEntity.set_class_name", "entity", [text("Message")]),
        ("method", 3, "LuaEntity.set_class_name", "entity", [text("const LuaEntity")]),
        ("method", 3, "LuaEntity.set_class_name", "entity", ["nil"]),
        ("method", 4, "LuaEntity.set_class_name", "entity", ["'LuaEntity'"]),
        ("method", 5, "LuaEntity.get_class_name", "entity", []),
        ("global", 6, "push_entity", []),
        ("method", 7, "LuaEntity.set_class_name", "V[6]", ["'NoSuchClass'"]),
        ("invoke", 8, "set_name", "entity", ["'x'"]),
    ],
}


# The handler scenes' tables (script_writer.cpp's prelude), by position: a
# maker that has each signal.
HANDLER_SIGNALS = [
    (0, "click"), (0, "mouse_motion"), (0, "mouse_enter"), (0, "mouse_leave"), (0, "key_press"),
    (0, "input"), (0, "draw"), (0, "resize"), (0, "focus_in"), (0, "focus_out"), (0, "shown"),
    (0, "hidden"), (0, "added_to_parent_signal"), (2, "toggled"), (1, "push"), (11, "selected"),
    (1, "user_mouse_enter"), (4, "user_mouse_leave"), (4, "format"), (5, "select_row"),
    (6, "first_toggled"), (7, "value_changed"), (10, "return_pressed"), (10, "close"),
]
# Each signal with each of the five deletions, spread over a few inputs.
for part in range(5):
    SEEDS["gui_handler_deletions_%d" % part] = [
        ("handler", i % 8 + 1, maker if name != "return_pressed" else 9, i,
         (i + part) % 5, 2 if name == "format" else 0)
        for i, (maker, name) in enumerate(HANDLER_SIGNALS)
    ]
SEEDS["gui_checkbutton_toggled"] = [("handler", 1, 3, 13, a, 0) for a in range(5)]


def main():
    corpus = os.path.join(HERE, "corpus")
    os.makedirs(corpus, exist_ok=True)
    for name, statements in SEEDS.items():
        data = b"".join(statement(s) for s in statements)
        with open(os.path.join(corpus, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
