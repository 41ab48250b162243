#!/usr/bin/env python3
# The table of bench/wine_ffmpeg.sh, in Markdown, from what commands_bench
# printed in each round R: OUT/native.R and OUT/wine.R, lines of "name value"
# (files, then the seconds of measure, encode and startup).
#
# Usage: wine_ffmpeg_table.py OUT ROUNDS
import statistics, sys

if len(sys.argv) != 3:
    sys.exit("usage: wine_ffmpeg_table.py OUT ROUNDS")
out, rounds = sys.argv[1], int(sys.argv[2])
def read(kind, r):
    return dict(l.split() for l in open(f"{out}/{kind}.{r}").read().split("\n") if l.strip())
rows = []
for what, label in (("measure", "measuring"), ("encode", "encoding")):
    ratios, nat, win = [], [], []
    for r in range(rounds):
        n, w = float(read("native", r)[what]), float(read("wine", r)[what].replace("\r", ""))
        nat.append(n); win.append(w); ratios.append(w / n)
    rows.append("| %s commands, the shipped ffmpeg.exe under Wine vs the Linux FFmpeg natively "
                "| %.1f s | %.1f s | %.3f | %.3f to %.3f | ≤ 1.10 |" % (
                    label, statistics.median(win), statistics.median(nat),
                    statistics.median(ratios), min(ratios), max(ratios)))
nat = [float(read("native", r)["startup"]) for r in range(rounds)]
win = [float(read("wine", r)["startup"].replace("\r", "")) for r in range(rounds)]
ratios = [w / n for w, n in zip(win, nat)]
rows.append("| FFmpeg's start-up alone (`-version`, per command), the shipped ffmpeg.exe under Wine "
            "vs the Linux FFmpeg natively | %.0f ms | %.0f ms | %.2f | %.2f to %.2f | — |" % (
                statistics.median(win) * 1000, statistics.median(nat) * 1000,
                statistics.median(ratios), min(ratios), max(ratios)))
print("\n| what | Wine | native | ratio | ratio per round | target |\n|---|---|---|---|---|---|")
print("\n".join(rows))
print("\n%d rounds, %s files." % (rounds, read("native", 0)["files"]))
