#!/usr/bin/env python3
# The program's measuring command with the FFmpeg that scripts/ffmpeg-build.sh
# makes for Linux (the sources and parts of the ffmpeg.exe that ships) against
# the same command with Debian 13's own FFmpeg, on every file of a corpus, one
# process at a time: each file by both FFmpegs in turn, the order swapped from
# file to file and round to round. CPU is the user + system time of each
# FFmpeg process. Prints, in Markdown, the median of the per-round ratios
# (ours / Debian's; below 1 ours costs less) with their range, the same
# without the true peak, and each FFmpeg's start-up alone; and whether the two
# print the same figures (the meter's summary, character for character).
#
# Usage: debian_ffmpeg.py OURS DEBIAN CORPUS ROUNDS
import os, re, statistics, subprocess, sys

if len(sys.argv) != 5:
    sys.exit("usage: debian_ffmpeg.py OURS DEBIAN CORPUS ROUNDS")
ours, debian, corpus, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
files = sorted(os.path.join(corpus, f) for f in os.listdir(corpus)
               if f.lower().endswith((".mp3", ".mp4", ".m4a")))
if not files:
    sys.exit(f"no MP3 or MP4 files in {corpus}")


def measure_args(path, meter):
    # As measureArgs and kMeterFilter in src/engine/loudness/measure.*: the
    # first pass runs verbose, the meter printing its 100 ms values.
    verbose = ["-v", "verbose"] if "framelog=verbose" in meter else []
    return ["-hide_banner", "-nostats", *verbose, "-protocol_whitelist", "file",
            "-format_whitelist", "mp3,mov", "-i", "file:" + os.path.abspath(path), "-vn", "-sn",
            "-dn", "-map", "0:a:0", "-af", meter, "-f", "null", "-"]


def run(ffmpeg, args):
    """CPU seconds of one FFmpeg process, and what it wrote to standard error."""
    p = subprocess.Popen([ffmpeg, *args], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
    err = p.stderr.read().decode(errors="replace")
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        sys.exit(f"{ffmpeg} failed ({p.returncode}) on {args}:\n{err[-2000:]}")
    return usage.ru_utime + usage.ru_stime, err


def summary(err):
    """The meter's summary: integrated loudness, LRA and true peak as printed."""
    tail = err[err.rfind("Summary:"):]
    return tuple(re.findall(r"^\s+(?:I|LRA|Peak):\s+(\S+)", tail, re.M))


# What each prints: integrated loudness and LRA, and the true peak if asked for.
meters = (("measuring command (`ebur128=peak=true`)", "ebur128=peak=true:framelog=verbose", 3),
          ("the same without the true peak", "ebur128=framelog=quiet", 2))
cpu = {(m, who): [] for _, m, _ in meters for who in ("ours", "debian")}
startup = {"ours": [], "debian": []}
differ = []
for r in range(rounds):
    for _, meter, figures in meters:
        total = {"ours": 0.0, "debian": 0.0}
        for i, path in enumerate(files):
            order = (("ours", ours), ("debian", debian))
            if (i + r) % 2:
                order = order[::-1]
            seen = {}
            for who, ffmpeg in order:
                t, err = run(ffmpeg, measure_args(path, meter))
                total[who] += t
                seen[who] = summary(err)
            if r == 0 and (seen["ours"] != seen["debian"] or len(seen["ours"]) != figures):
                differ.append((os.path.basename(path), meter, seen["ours"], seen["debian"]))
        for who in total:
            cpu[(meter, who)].append(total[who])
    for who, ffmpeg in (("ours", ours), ("debian", debian)):
        startup[who].append(statistics.median(run(ffmpeg, ["-version"])[0] for _ in range(5)))
    print(f"debian_ffmpeg: round {r + 1} of {rounds}", file=sys.stderr)

n = len(files)
print("\n| what | ours | Debian's | ratio | ratio per round |\n|---|---|---|---|---|")
for label, meter, _ in meters:
    o, d = cpu[(meter, "ours")], cpu[(meter, "debian")]
    ratios = [a / b for a, b in zip(o, d)]
    print("| %s, CPU of %d files | %.2f s | %.2f s | %.3f | %.3f to %.3f |" % (
        label, n, statistics.median(o), statistics.median(d), statistics.median(ratios),
        min(ratios), max(ratios)))
    # Each FFmpeg's own start-up taken out of every file's run.
    ratios = [(a - n * so) / (b - n * sd)
              for a, b, so, sd in zip(o, d, startup["ours"], startup["debian"])]
    print("| %s, less each FFmpeg's start-up | | | %.3f | %.3f to %.3f |" % (
        label, statistics.median(ratios), min(ratios), max(ratios)))
print("| FFmpeg's start-up alone (`-version`), CPU per run | %.0f ms | %.0f ms | | |" % (
    statistics.median(startup["ours"]) * 1000, statistics.median(startup["debian"]) * 1000))
print("\n%d rounds, %d files (%s), %d logical processors." % (
    rounds, n, corpus, os.cpu_count()))
if differ:
    print("\nThe figures DIFFER (I, LRA, true peak; ours, then Debian's):")
    for name, meter, a, b in differ:
        print(f"- {name} ({meter}): {a} against {b}")
    sys.exit(1)
print("\nBoth print the same figures (I, LRA, true peak) for every file.")
