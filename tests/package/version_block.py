#!/usr/bin/env python3
"""Prints a Windows version block (an RT_VERSION resource, as `wrestool -x --raw
-t16` extracts it) read from standard input, one line per item:
    fixed FileVersion=1.2.3.0
    fixed ProductVersion=1.2.3.0
    040a04b0 ProductName=...
(the string tables under their language and code page)."""
import struct
import sys


def node(data, at):
    """One node of the block: (key, value, children, end)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    pos = at + 6
    key_end = pos
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[pos:key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    if kind == 1:  # text, value_length in characters (with the closing zero)
        value = data[pos:pos + 2 * value_length].decode("utf-16-le").rstrip("\0")
        pos += 2 * value_length
    else:
        value = data[pos:pos + value_length]
        pos += value_length
    pos = (pos + 3) & ~3
    children = []
    while pos < end:
        child = node(data, pos)
        children.append(child)
        pos = (child[3] + 3) & ~3
    return key, value, children, end


def version(high, low):
    return f"{high >> 16}.{high & 0xFFFF}.{low >> 16}.{low & 0xFFFF}"


def main():
    data = sys.stdin.buffer.read()
    key, fixed, children, _ = node(data, 0)
    if key != "VS_VERSION_INFO" or len(fixed) < 52:
        sys.exit("not a version block")
    fields = struct.unpack_from("<13I", fixed)
    if fields[0] != 0xFEEF04BD:
        sys.exit("no fixed file information")
    print("fixed FileVersion=" + version(fields[2], fields[3]))
    print("fixed ProductVersion=" + version(fields[4], fields[5]))
    for child_key, _, tables, _ in children:
        if child_key != "StringFileInfo":
            continue
        for table, _, strings, _ in tables:
            for name, value, _, _ in strings:
                print(f"{table} {name}={value}")


if __name__ == "__main__":
    main()
