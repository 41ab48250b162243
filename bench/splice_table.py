#!/usr/bin/env python3
# Puts a table between the markers <!-- NAME:start --> and <!-- NAME:end --> of
# a Markdown file, in place of what was there; the text around them is kept as
# it is. A file without those markers gets them, with the table, at the end of
# the OUTER section (before <!-- OUTER:end -->) when --in OUTER is given and
# the file has it, else at the end of the file.
#
# Usage: splice_table.py FILE NAME TABLE [--in OUTER]
#   bench/run puts its whole table in the README's performance section, and
#   bench/peers.sh --write its own in the peers section inside it.
import argparse
import sys


def splice(text, name, table, outer=None):
    start, end = f"<!-- {name}:start -->", f"<!-- {name}:end -->"
    if table and not table.endswith("\n"):
        table += "\n"
    marked = start + "\n" + table + end
    if start in text:
        head, rest = text.split(start, 1)
        if end not in rest:
            raise ValueError(f"{start} has no {end} after it")
        return head + marked + rest.split(end, 1)[1]
    if end in text:
        raise ValueError(f"{end} has no {start} before it")
    outer_end = f"<!-- {outer}:end -->" if outer else None
    if outer_end and outer_end in text:
        return text.replace(outer_end, marked + "\n" + outer_end, 1)
    return text.rstrip("\n") + "\n" + marked + "\n"


def main():
    args = argparse.ArgumentParser(description="Puts a table between a Markdown file's markers.")
    args.add_argument("file")
    args.add_argument("name", help="the markers' name: <!-- NAME:start --> ... <!-- NAME:end -->")
    args.add_argument("table", help="a file holding the table")
    args.add_argument("--in", dest="outer", metavar="OUTER",
                      help="without the markers, add them at the end of this marked section")
    a = args.parse_args()
    # newline="": the bytes of the file and the table go through as they are.
    with open(a.table, encoding="utf-8", newline="") as f:
        table = f.read()
    with open(a.file, encoding="utf-8", newline="") as f:
        text = f.read()
    try:
        text = splice(text, a.name, table, a.outer)
    except ValueError as e:
        sys.exit(f"splice_table.py: {a.file}: {e}")
    with open(a.file, "w", encoding="utf-8", newline="") as f:
        f.write(text)


if __name__ == "__main__":
    main()
