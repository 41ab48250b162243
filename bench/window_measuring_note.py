#!/usr/bin/env python3
# For bench/run: adds to TABLE (its Markdown) a sentence on the window's
# measuring of the corpus under Wine, from window_bench --measure's line
# ("window, N worker(s): S s"), against the bare ebur128 commands' time that
# ffmpeg_ways_bench left in TABLE.ebur128. Without that line, nothing is added.
#
# Usage: window_measuring_note.py TABLE WINDOW_LINE
import re, sys

if len(sys.argv) != 3:
    sys.exit("usage: window_measuring_note.py TABLE WINDOW_LINE")
table, line = sys.argv[1], sys.argv[2]
m = re.search(r"window, (\d+) worker\(s\): ([0-9.]+) s", line)
ebur = float(open(table + ".ebur128").read())
if m:
    ours = float(m.group(2))
    with open(table, "a") as f:
        workers = m.group(1) + (" worker" if m.group(1) == "1" else " workers")
        f.write("\nThrough the window under Wine (the analysis batch with %s, the shipped "
                "ffmpeg.exe): %.1f s for the corpus, %.3f times the bare ebur128 "
                "commands run natively (%.1f s).\n" % (workers, ours, ours / ebur, ebur))
