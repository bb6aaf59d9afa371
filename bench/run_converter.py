#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs one converter plug-in on one file the way the helper process calls
it (for bench/media_vs_tools.sh): RUN_CONVERTER.py LIBRARY FILE."""
import ctypes
import os
import sys
import tempfile

lib = ctypes.CDLL(sys.argv[1])
path = sys.argv[2]
fd = os.open(path, os.O_RDONLY)
out_fd, out_path = tempfile.mkstemp()
kind = ctypes.create_string_buffer(os.path.splitext(path)[1][1:].encode()[:7], 8)
has_type = ctypes.c_uint8(0)
result = lib.Run_Converter(fd, out_fd, path.encode(), os.path.getsize(path) & 0xFFFFFFFF, 0,
                           kind, ctypes.byref(has_type))
os.close(fd)
os.close(out_fd)
size = os.path.getsize(out_path)
os.remove(out_path)
print(result, kind.value.decode(), size)
