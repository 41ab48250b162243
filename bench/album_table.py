#!/usr/bin/env python3
# The work of bench/album.sh: each album's figure from album_bench, rsgain's
# and FFmpeg's of the tracks joined; then the measuring pass's extra cost.
# Details go to standard error; the table, in Markdown, to standard output.
#
# Usage: album_table.py ALBUM_BENCH FFMPEG DEBIAN_FFMPEG RSGAIN ROUNDS FOLDER...
#   FFMPEG is the one the program runs; DEBIAN_FFMPEG, the set-up's, joins.
import os, re, subprocess, sys

if len(sys.argv) < 7:
    sys.exit("usage: album_table.py ALBUM_BENCH FFMPEG DEBIAN_FFMPEG RSGAIN ROUNDS FOLDER...")
bench, ffmpeg, debian, rsgain, rounds = sys.argv[1:6]
folders = sys.argv[6:]
say = lambda *a: print(*a, file=sys.stderr)

def out(cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout

def fields(line):
    # A file's name, which may hold blanks, comes last.
    line, _, name = line.partition(" file=")
    f = dict(kv.split("=", 1) for kv in line.split(" ") if "=" in kv)
    if name: f["file"] = name
    return f

def tracks(folder):
    return sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith((".mp3", ".mp4")))

def joined(files):
    # Each track resampled to 48 kHz stereo, joined, metered; the running
    # figure of the last frame has the full precision the summary rounds off.
    args = [debian, "-hide_banner", "-nostats"]
    graph, inputs = "", ""
    for k, f in enumerate(files):
        args += ["-i", f]
        graph += f"[{k}:a]aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo[a{k}];"
        inputs += f"[a{k}]"
    graph += (inputs + f"concat=n={len(files)}:v=0:a=1,"
              "ebur128=framelog=quiet:metadata=1,ametadata=mode=print:key=lavfi.r128.I[out]")
    text = subprocess.run(args + ["-filter_complex", graph, "-map", "[out]", "-f", "null", "-"],
                          capture_output=True, text=True).stderr
    return float(re.findall(r"lavfi\.r128\.I=(-?[0-9.]+)", text)[-1])

rows, sizes = [], []
for folder in folders:
    files = tracks(folder)
    name = os.path.basename(folder.rstrip("/"))
    lines = out([bench, ffmpeg, "figure", folder]).splitlines()
    for l in lines:
        if " file=" in l:
            f = fields(l)
            sizes.append((int(f["bytes"]), int(f["blocks"])))
            say(f"  {name}/{f['file']}: I {float(f['I']):.2f} LUFS, TP {float(f['TP']):.2f} dBTP,"
                f" {f['blocks']} blocks in {f['bytes']} bytes")
    ours = fields(next(l for l in lines if l.startswith("album=")))
    # Filename, loudness (LUFS), gain, peak, peak (dB), peak type, clipping.
    rs = out([rsgain, "custom", "-a", "-t", "-s", "s", "-q", "-O", *files]).splitlines()
    album = next(l for l in rs if l.startswith("Album\t")).split("\t")
    rs_i, rs_tp = float(album[1]), float(album[4])
    whole = joined(files)
    rows.append((name, len(files), float(ours["I"]), rs_i, whole, float(ours["TP"]), rs_tp))

print("| album | files | ours (LUFS) | rsgain -a | ours − rsgain | FFmpeg, tracks joined | ours − joined | peak ours / rsgain (dBTP) |")
print("|---|---|---|---|---|---|---|---|")
for name, n, i, rs_i, whole, tp, rs_tp in rows:
    print(f"| {name} | {n} | {i:.2f} | {rs_i:.2f} | {i - rs_i:+.2f} | {whole:.2f} | {i - whole:+.2f} | {tp:.2f} / {rs_tp:.2f} |")

corpus = tracks(folders[-1])
print()
print("Measuring pass on the corpus: medians of interleaved rounds, as ratios to the pass without"
      " the blocks (the log's extra kB a second of audio in the last column).")
print()
print("| FFmpeg | the meter's blocks | wall | FFmpeg's CPU | log |")
print("|---|---|---|---|---|")
ways = (("quiet", "none (as before)"), ("blocks", "every 100 ms in the log (`framelog=verbose`, chosen)"),
        ("metadata", "frame metadata (`metadata=1,ametadata=mode=print`)"))
for which, program in (("the program's", ffmpeg), ("Debian's", debian)):
    c = fields(out([bench, program, "cost", rounds, *corpus]).strip())
    for way, what in ways:
        if way + "_wall_s" not in c:
            print(f"| {which} | {what} | (no ametadata in this build) | | |")
            continue
        print(f"| {which} | {what} | {float(c[way + '_wall_ratio']):.3f} ({float(c[way + '_wall_s']):.2f} s)"
              f" | {float(c[way + '_cpu_ratio']):.3f} ({float(c[way + '_cpu_s']):.2f} s)"
              f" | +{float(c[way + '_log_bytes_per_s']) / 1000:.2f} |")
    say(f"  {which} FFmpeg: the chosen pass's log is read in {float(c['parse_ms_per_file']):.2f} ms a file")
print()
print(f"Block histograms: {min(b for b, _ in sizes)} to {max(b for b, _ in sizes)} bytes a file"
      f" (mean {sum(b for b, _ in sizes) / len(sizes):.0f});"
      f" 10,000 files like the corpus's take {10000 * (sum(b for b, _ in sizes) / len(sizes) + 80) / 1e6:.1f} MB"
      " (with some 80 bytes of fixed part each).")
