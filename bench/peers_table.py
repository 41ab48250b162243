#!/usr/bin/env python3
# The work of bench/peers.sh: sonarelo-cli against loudgain, bs1770gain and
# rsgain on a corpus (their figures, then measuring and leveling timed over
# interleaved rounds, and FFmpeg's start-up). Details go to standard error;
# the table, in Markdown, to standard output.
#
# Usage: peers_table.py CLI FFMPEG DEBIAN_FFMPEG RSGAIN CORPUS ROUNDS WORK
#   FFMPEG is the one the program runs, DEBIAN_FFMPEG the set-up's; RSGAIN
#   runs Debian 13's rsgain (bench/peers.sh makes it); WORK is an empty
#   folder for the leveled copies.
import json, os, re, resource, shutil, statistics, subprocess, sys, time

if len(sys.argv) != 8:
    sys.exit("usage: peers_table.py CLI FFMPEG DEBIAN_FFMPEG RSGAIN CORPUS ROUNDS WORK")
cli, ffmpeg, debian, rsgain, corpus = sys.argv[1:6]
rounds, work = int(sys.argv[6]), sys.argv[7]
files = sorted(os.path.join(corpus, f) for f in os.listdir(corpus) if f.endswith((".mp3", ".mp4")))
mp3s = [f for f in files if f.endswith(".mp3")]
mp4s = [f for f in files if f.endswith(".mp4")]
say = lambda *a: print(*a, file=sys.stderr)
# The program's store of measures lives in the work folder, never the user's;
# the timed rounds measure afresh (--sin-memoria), the "again" rows take it.
os.environ["SONARELO_CACHE_DIR"] = os.path.join(work, "memoria")
median = statistics.median

def out(cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout

def version(cmd, pattern):
    text = subprocess.run(cmd, capture_output=True, text=True)
    m = re.search(pattern, text.stdout + text.stderr)
    return m.group(1) if m else "?"

v_loudgain = version(["loudgain", "--version"], r"loudgain ([0-9.]+)")
v_bs = version(["bs1770gain", "--version"], r"bs1770gain ([0-9.]+)")
# rsgain colours its name even into a pipe.
v_rs = version([rsgain, "--version"], r"rsgain(?:\x1b\[[0-9;]*m)?\s+([0-9.]+)")
v_ffmpeg = version([ffmpeg, "-hide_banner", "-version"], r"ffmpeg version (\S+)")
v_debian = version([debian, "-hide_banner", "-version"], r"ffmpeg version (\S+)")

# 1. Agreement, file by file.
ours = {r["archivo"]: r for r in json.loads(out([cli, "medir", "--ffmpeg", ffmpeg, "--formato", "json", *files]))}
say(f"agreement on {len(files)} files (ours / loudgain / bs1770gain / rsgain):")
worst = {"loudgain": [0, 0], "bs1770gain": [0, 0], "rsgain": [0, 0]}
for f in files:
    lg = out(["loudgain", "-s", "s", "-q", "-O", f]).splitlines()[1].split("\t")
    lg_i, lg_tp = float(lg[1].split()[0]), float(lg[4].split()[0])
    bs = out(["bs1770gain", "-i", "-t", f])
    bs_i = float(re.findall(r"integrated[^:]*:\s*(-?[0-9.]+) LUFS", bs)[-1])
    bs_tp = float(re.findall(r"true peak:\s*(-?[0-9.]+) TPFS", bs)[-1])
    # Filename, loudness (LUFS), gain, peak, peak (dB), peak type, clipping.
    rs = out([rsgain, "custom", "-s", "s", "-t", "-q", "-O", f]).splitlines()[1].split("\t")
    rs_i, rs_tp = float(rs[1]), float(rs[4])
    o = ours[f]
    for name, i, tp in (("loudgain", lg_i, lg_tp), ("bs1770gain", bs_i, bs_tp), ("rsgain", rs_i, rs_tp)):
        worst[name][0] = max(worst[name][0], abs(o["lufs"] - i))
        worst[name][1] = max(worst[name][1], abs(o["pico_dbtp"] - tp))
    say(f"  {os.path.basename(f)}: I {o['lufs']:.2f} / {lg_i:.2f} / {bs_i:.2f} / {rs_i:.2f} LUFS,"
        f" TP {o['pico_dbtp']:.2f} / {lg_tp:.2f} / {bs_tp:.2f} / {rs_tp:.2f} dBTP")
agree = True
for name, (di, dtp) in worst.items():
    ok = di <= 0.3 and dtp <= 0.5
    agree = agree and ok
    say(f"  largest difference from {name}: {di:.2f} LU, {dtp:.2f} dB: "
        + ("agree" if ok else "DIFFER (a finding to explain)"))

# 2 and 3. Timed runs: wall time and the CPU of the whole process tree.
quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
def call(*cmd):
    subprocess.run(list(cmd), check=True, **quiet)
def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder
d_ours, d_bs = os.path.join(work, "ours"), os.path.join(work, "bs1770gain")
def bs_apply(folder):
    # One call per kind: bs1770gain takes one output codec and suffix per call.
    common = ["bs1770gain", "--apply=1", "--norm=-14", "-i", "-t", "--suppress-progress", "-o", folder]
    if mp3s: call(*common, "--codec=libmp3lame", "--suffix=mp3", *mp3s)
    if mp4s: call(*common, "--codec=aac", "--suffix=mp4", *mp4s)
medir = [cli, "medir", "--sin-memoria", "--ffmpeg", ffmpeg]
nivelar = [cli, "nivelar", "--sin-memoria", "--ffmpeg", ffmpeg, "--sin-limite", "--salida"]
again = [cli, "medir", "--ffmpeg", ffmpeg]
call(*again, *files)  # the store holds the corpus from here on
groups = {
    "measuring": {
        "medir": lambda: call(*medir, *files),
        "medir1": lambda: call(*medir, "--trabajos", "1", *files),
        "medir1_debian": lambda: call(cli, "medir", "--sin-memoria", "--ffmpeg", debian, "--trabajos", "1", *files),
        "medir1_again": lambda: call(*again, "--trabajos", "1", *files),
        "lg": lambda: call("loudgain", "-s", "s", "-q", *files),
        "lg_each": lambda: [call("loudgain", "-s", "s", "-q", f) for f in files],
        "bs": lambda: call("bs1770gain", "-i", "-t", *files),
        "bs_each": lambda: [call("bs1770gain", "-i", "-t", f) for f in files],
        "rs": lambda: call(rsgain, "custom", "-s", "s", "-t", "-q", *files),
        "rs_each": lambda: [call(rsgain, "custom", "-s", "s", "-t", "-q", f) for f in files],
    },
    "leveling": {
        "nivelar": lambda: call(*nivelar, fresh(d_ours), *files),
        "nivelar1": lambda: call(*nivelar, fresh(d_ours), "--trabajos", "1", *files),
        "bs_apply": lambda: bs_apply(fresh(d_bs)),
    },
}
def children_cpu():
    u = resource.getrusage(resource.RUSAGE_CHILDREN)
    return u.ru_utime + u.ru_stime
wall, cpu = {}, {}
for r in range(rounds):
    for runs in groups.values():
        names = list(runs)
        for n in names[r % len(names):] + names[:r % len(names)]:
            c0, t0 = children_cpu(), time.monotonic()
            runs[n]()
            wall.setdefault(n, []).append(time.monotonic() - t0)
            cpu.setdefault(n, []).append(children_cpu() - c0)
    say(f"round {r + 1}/{rounds} done")

# How close each leveled copy comes to -14 LUFS, measured by the program.
def reached(folder):
    rows = json.loads(out([cli, "medir", "--ffmpeg", ffmpeg, "--formato", "json", folder]))
    return max(abs(x["lufs"] + 14) for x in rows), sum(os.path.getsize(x["archivo"]) for x in rows)
dev_ours, size_ours = reached(d_ours)
dev_bs, size_bs = reached(d_bs)

# 4. FFmpeg's start-up alone, each build.
def startup(program):
    w, c = [], []
    for _ in range(20):
        c0, t0 = children_cpu(), time.monotonic()
        call(program, "-hide_banner", "-version")
        w.append(time.monotonic() - t0)
        c.append(children_cpu() - c0)
    return median(w), median(c)
sw, sc = startup(ffmpeg)
dw, dc = startup(debian)

n = len(files)
rows = []
def row(what, a, b, target="—"):
    ratios = [x / y for x, y in zip(wall[a], wall[b])]
    # Small figures (measures taken from the store) keep their digits.
    t = lambda x: f"{x:.2f}" if x >= 0.1 else f"{x:.4f}"
    rows.append(f"| {what} | {t(median(wall[a]))} s | {t(median(wall[b]))} s | {t(median(ratios))} "
                f"| {t(min(ratios))} to {t(max(ratios))} | {t(median(cpu[a]) / n)} s / {t(median(cpu[b]) / n)} s "
                f"| {target} |")
row("`sonarelo-cli medir` (2 at a time) vs loudgain, one call", "medir", "lg", "≤ 0.9")
row("`sonarelo-cli medir` vs loudgain, a call per file", "medir", "lg_each", "≤ 0.9")
row("`sonarelo-cli medir` vs bs1770gain, one call", "medir", "bs", "≤ 0.9")
row("`sonarelo-cli medir` vs bs1770gain, a call per file", "medir", "bs_each", "≤ 0.9")
row("`sonarelo-cli medir` vs rsgain, one call", "medir", "rs", "≤ 0.9")
row("`sonarelo-cli medir` vs rsgain, a call per file", "medir", "rs_each", "≤ 0.9")
row("`sonarelo-cli medir --trabajos 1` vs loudgain, one call", "medir1", "lg")
row("`sonarelo-cli medir --trabajos 1` vs bs1770gain, one call", "medir1", "bs")
row("`sonarelo-cli medir --trabajos 1` vs rsgain, one call", "medir1", "rs")
row("`sonarelo-cli nivelar --sin-limite` (2 at a time) vs bs1770gain's gain-applied copies", "nivelar", "bs_apply")
row("`sonarelo-cli nivelar --sin-limite --trabajos 1` vs bs1770gain's gain-applied copies", "nivelar1", "bs_apply")
row("`sonarelo-cli nivelar --trabajos 2` vs `--trabajos 1`", "nivelar", "nivelar1", "≤ 0.6")
row("`sonarelo-cli medir --trabajos 1`, the program's FFmpeg vs Debian's", "medir1", "medir1_debian")
row("`sonarelo-cli medir --trabajos 1` again (measures kept) vs rsgain, one call", "medir1_again", "rs")
row("`sonarelo-cli medir --trabajos 1` again (measures kept) vs the first time", "medir1_again", "medir1")

print(f"""
Against three general-purpose loudness tools from Debian, loudgain {v_loudgain} (`loudgain -s s -q`: true peak, no tags), bs1770gain {v_bs} (`bs1770gain -i -t`; for leveling `bs1770gain --apply=1 --norm=-14 -i -t -o DIR` with `--codec=libmp3lame --suffix=mp3` for the MP3 files and `--codec=aac --suffix=mp4` for the MP4 files) and Debian 13's rsgain {v_rs} (`rsgain custom -s s -t -q`: scan only, true peak; run from a minimal Debian 13 root of its own through that root's loader, as the set-up runs Debian 13's FFmpeg), made by `bash bench/peers.sh --rounds {rounds}` on {n} files of the corpus ({len(mp3s)} MP3, {len(mp4s)} MP4), {os.cpu_count()} logical processors. The program runs FFmpeg {v_ffmpeg} as `scripts/ffmpeg-build.sh linux` makes it (the sources and parts of the ffmpeg.exe that ships; Debian's FFmpeg {v_debian} in the last row). Their figures {"agree with ours on every file" if agree else "DIFFER from ours (see the bench's output)"}: at most {worst["loudgain"][0]:.2f} LU and {worst["loudgain"][1]:.2f} dB from loudgain, {worst["bs1770gain"][0]:.2f} LU and {worst["bs1770gain"][1]:.2f} dB from bs1770gain, {worst["rsgain"][0]:.2f} LU and {worst["rsgain"][1]:.2f} dB from rsgain.

| what | ours | theirs | ratio (median of rounds) | ratio per round | CPU per file, ours / theirs | target |
|---|---|---|---|---|---|---|""")
print("\n".join(rows))
print(f"""
{rounds} interleaved rounds, each in another order; CPU is the user + system time of the whole process tree (FFmpeg's included). Leveling is measuring and encoding for both: the copies reach -14 LUFS within {dev_ours:.2f} LU (ours, {size_ours / 1e6:.0f} MB: 320 kb/s as the program always writes) and {dev_bs:.2f} LU (bs1770gain, {size_bs / 1e6:.0f} MB: its encoders' default bit rates, which it has no option to change). FFmpeg's start-up alone (`ffmpeg -version`), a fixed cost of every file: {sw * 1000:.0f} ms wall and {sc * 1000:.0f} ms CPU for the program's FFmpeg ({sw * n / median(wall["medir1"]) * 100:.0f} % of `medir --trabajos 1`), {dw * 1000:.0f} ms wall and {dc * 1000:.0f} ms CPU for Debian's ({dw * n / median(wall["medir1_debian"]) * 100:.0f} % of the same with it).""")
