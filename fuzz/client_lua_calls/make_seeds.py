#!/usr/bin/env python3
"""Writes the seed corpus of the client_lua_calls fuzz target.

Each seed is a list of statements naming the target's functions and values
as its tables in client_lua_calls_fuzz.cpp list them. Run from anywhere:
    fuzz/client_lua_calls/make_seeds.py
"""
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = open(os.path.join(HERE, "client_lua_calls_fuzz.cpp")).read()


def table(name):
    body = SOURCE[SOURCE.index(name + "[] = {"):]
    body = body[body.index("{") + 1:body.index("\n};")]
    return [bytes(t, "ascii").decode("unicode_escape") for t in re.findall(r'"((?:[^"\\]|\\.)*)"', body)]


FUNCTIONS = table("kFunctions")
VALUES = table("kValues")


def call(name, *values):
    return bytes([0, FUNCTIONS.index(name), len(values)] + [VALUES.index(v) for v in values])


def advance(tens_of_ms):
    return bytes([3, tens_of_ms])


GC = bytes([4])

SEEDS = {
    "colours": call("color", "0x11223344") + call("color") + call("color", "nil", "nil", "nil")
    + call("color", "{1, 2}") + call("color", "1", "3", "20", "255", "300")
    + call("color", "'#FF000080'") + call("color", "true") + call("unpack_rgba_color", "-1")
    + call("unpack_rgba_color", "R") + GC,
    "resolutions": call("get_resolution_list") + call("change_resolution", "640")
    + call("change_resolution", "640", "480") + call("change_resolution", "16385", "480")
    + call("change_resolution", "0/0", "1/0", "1") + call("change_game_resolution", "-1")
    + call("change_game_resolution", "640", "'640'") + call("get_current_video_mode")
    + call("center_window") + call("set_window_title", "string.rep('a', 5000)"),
    "fades": call("set_grayscale", "true") + call("set_grayscale", "false")
    + call("set_color_filter", "true", "'not a colour'") + call("set_color_filter", "true", "O")
    + call("color", "1") + call("set_color_filter", "false", "R") + advance(30),
    "progress_events": call("create_progress_event", "0", "3", "1", "0", "F", "R")
    + advance(1) + call("create_progress_event", "-1", "-2147483649", "0", "1", "'F'")
    + call("create_progress_event", "0", "20", "-1", "20", "print")
    + call("create_progress_event", "1e300", "1", "1", "1", "{}") + advance(5) + GC,
    "web_pages": call("launch_web_browser", "''") + call("launch_web_browser", "'file:///etc/passwd'")
    + call("launch_web_browser", "'javascript:x'") + call("launch_web_browser", "'x\\0y'")
    + call("change_resolution", "640", "480", "1") + call("launch_web_browser", "'https://example.org/x'")
    + call("launch_web_browser", "O"),
    "program_and_textures": call("restart_client") + advance(1) + call("quit_requested")
    + call("get_client_build") + call("get_video_device") + call("get_texture_info", "1")
    + call("get_texture_info", "R") + call("get_resource_type", "0")
    + call("capture_last_frame_texture") + call("get_last_frame_texture")
    + call("release_last_frame_texture") + call("set_flat_camera_parameters", "F", "O"),
}

os.makedirs(os.path.join(HERE, "corpus"), exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(HERE, "corpus", name), "wb") as f:
        f.write(data)
