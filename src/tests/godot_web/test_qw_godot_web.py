#!/usr/bin/env python3
"""The pack writer of qw_godot_web.py, read back field by field as Godot's
pack reader reads a pack of format 3 with file offsets relative to its file
base."""
import hashlib
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qw_godot_web  # noqa: E402


def read_pack(data):
    magic, version, major, minor, patch, flags, file_base, directory = struct.unpack_from("<4sIIIIIQQ", data, 0)
    count = struct.unpack_from("<I", data, directory)[0]
    at = directory + 4
    files = []
    for _ in range(count):
        length = struct.unpack_from("<I", data, at)[0]
        path = data[at + 4:at + 4 + length].rstrip(b"\0").decode()
        at += 4 + length
        offset, size = struct.unpack_from("<QQ", data, at)
        md5 = data[at + 16:at + 32]
        file_flags = struct.unpack_from("<I", data, at + 32)[0]
        at += 36
        files.append((path, data[file_base + offset:file_base + offset + size], md5, file_flags, length))
    return (magic, version, (major, minor, patch), flags, file_base, at), files


class PackTest(unittest.TestCase):
    def test_header_and_directory_read_back(self):
        files = [("project.godot", b"config_version=5\n"), ("a/b.gd", b"extends Node\n"), ("empty.txt", b"")]
        data = qw_godot_web.pack_bytes(files)
        (magic, version, engine, flags, file_base, end), read = read_pack(data)
        self.assertEqual((magic, version, engine, flags, file_base), (b"GDPC", 3, (4, 6, 0), 2, 104))
        self.assertEqual(data[40:104], b"\0" * 64)
        self.assertEqual(end, len(data))
        self.assertEqual([(p, d) for p, d, _, _, _ in read], files)
        for path, body, md5, file_flags, length in read:
            self.assertEqual(md5, hashlib.md5(body).digest())
            self.assertEqual(file_flags, 0)
            self.assertEqual(length % 4, 0)

    def test_files_start_aligned_after_the_header(self):
        data = qw_godot_web.pack_bytes([("x", b"123"), ("y", b"4567")])
        _, read = read_pack(data)
        self.assertEqual([d for _, d, _, _, _ in read], [b"123", b"4567"])
        self.assertEqual(data[104:107], b"123")
        self.assertEqual(data[120:124], b"4567")


if __name__ == "__main__":
    unittest.main()
