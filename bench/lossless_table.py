#!/usr/bin/env python3
# The work of bench/lossless.sh: the MP3 gain editor against FFmpeg's
# re-encoding and Debian's mp3gain on one long file, then a corpus leveled by
# the command line with and without --sin-recodificar. Details go to standard
# error; the table, in Markdown, to standard output.
#
# Usage: lossless_table.py CLI LOSSLESS_BENCH FFMPEG DEBIAN_FFMPEG LONG CORPUS ROUNDS WORK
#   FFMPEG is the one the program runs (it times the re-encoding too);
#   DEBIAN_FFMPEG, the set-up's, decodes to raw samples (the program's own
#   FFmpeg has no raw muxer). WORK is an empty folder for the copies.
import json, math, os, re, resource, shutil, statistics, struct, subprocess, sys, time
import tempfile
# The program's store of measures: a folder of this run's, never the user's.
os.environ["SONARELO_CACHE_DIR"] = tempfile.mkdtemp(prefix="sonarelo-bench-")

if len(sys.argv) != 9:
    sys.exit("usage: lossless_table.py CLI LOSSLESS_BENCH FFMPEG DEBIAN_FFMPEG LONG CORPUS ROUNDS WORK")
cli, editor, ffmpeg, debian, long_mp3, corpus = sys.argv[1:7]
rounds, work = int(sys.argv[7]), sys.argv[8]
STEPS = 4
say = lambda *a: print(*a, file=sys.stderr)
median = statistics.median
quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def out(cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def call(*cmd):
    subprocess.run(list(cmd), check=True, **quiet)


def version(cmd, pattern):
    text = subprocess.run(cmd, capture_output=True, text=True)
    m = re.search(pattern, text.stdout + text.stderr)
    return m.group(1) if m else "?"


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def children_cpu():
    u = resource.getrusage(resource.RUSAGE_CHILDREN)
    return u.ru_utime + u.ru_stime


def fields(line):
    return dict(kv.split("=", 1) for kv in line.split())


v_mp3gain = version(["mp3gain", "-v"], r"version ([0-9.]+)")
v_ffmpeg = version([ffmpeg, "-hide_banner", "-version"], r"ffmpeg version (\S+)")
v_debian = version([debian, "-hide_banner", "-version"], r"ffmpeg version (\S+)")

# 1 and 2. The long file, every way interleaved.
base = os.path.basename(long_mp3)
d = {n: os.path.join(work, n) for n in ("editor", "cli", "cli_encode", "ffmpeg", "mp3gain")}
for folder in d.values():
    os.makedirs(folder)
ours_mp3 = os.path.join(d["editor"], base)
ffmpeg_mp3 = os.path.join(d["ffmpeg"], base)
mp3gain_mp3 = os.path.join(d["mp3gain"], base)
gain_db = 6.02  # 20·log10(2^(4/4)) = 6.0206 dB, as one would type it
inner = {"write": [], "memory": []}
edit_report = {}


def run_editor():
    f = fields(out([editor, "edit", long_mp3, str(STEPS), ours_mp3]))
    inner["write"].append(float(f["write_s"]))
    inner["memory"].append(float(f["memory_s"]))
    edit_report.update(f)


def run_cli(*extra):
    folder = fresh(d["cli" if not extra else "cli_encode"])
    flags = ["--sin-recodificar"] if not extra else []
    rows = json.loads(out([cli, "nivelar", "--sin-memoria", "--ffmpeg", ffmpeg, "--sin-limite", *flags, "--formato", "json",
                           "--salida", folder, long_mp3]))
    want = "recodificado" if extra else "sin recodificar"
    if rows[0]["modo"] != want:
        sys.exit(f"lossless: nivelar{' --sin-recodificar' if not extra else ''} went "
                 f"{rows[0]['modo']!r}, not {want!r}: {rows[0]['estado']}")


def run_mp3gain():
    shutil.copyfile(long_mp3, mp3gain_mp3)
    t0 = time.monotonic()
    call("mp3gain", "-q", "-g", str(STEPS), mp3gain_mp3)
    return time.monotonic() - t0


runs = {
    "editor": run_editor,
    "cli": lambda: run_cli(),
    "cli_encode": lambda: run_cli("encode"),
    "ffmpeg": lambda: call(ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", long_mp3,
                           "-af", f"volume={gain_db}dB", "-c:a", "libmp3lame", "-b:a", "320k", ffmpeg_mp3),
    "mp3gain": run_mp3gain,
    "medir": lambda: call(cli, "medir", "--sin-memoria", "--ffmpeg", ffmpeg, long_mp3),
}
wall, cpu = {}, {}
for r in range(rounds):
    names = list(runs)
    for n in names[r % len(names):] + names[:r % len(names)]:
        c0, t0 = children_cpu(), time.monotonic()
        inside = runs[n]()
        wall.setdefault(n, []).append(inside if inside is not None else time.monotonic() - t0)
        cpu.setdefault(n, []).append(children_cpu() - c0)
    say(f"one file: round {r + 1}/{rounds} done")
wall["write"], wall["memory"] = inner["write"], inner["memory"]

cli_mp3 = os.path.join(d["cli"], base)
with open(cli_mp3, "rb") as f1, open(ours_mp3, "rb") as f2:
    cli_same = f1.read() == f2.read()
if not cli_same:
    sys.exit("lossless: the command line's copy differs from the editor's at four steps")


# The audio between the tags: a leading ID3v2 tag (or several), found by its
# header's syncsafe size (plus a footer when its flag says so); at the end,
# ID3v1 ("TAG", 128 bytes), APEv2 (its footer's "APETAGEX" and size, plus a
# header when its flags say so) and Lyrics3 v2 ("LYRICS200" after a 6-digit
# size), peeled off in whatever order they stand.
def audio_span(b):
    start = 0
    while b[start:start + 3] == b"ID3" and len(b) >= start + 10:
        s = b[start + 6:start + 10]
        start += 10 + ((s[0] << 21) | (s[1] << 14) | (s[2] << 7) | s[3]) + (10 if b[start + 5] & 0x10 else 0)
    end, peeled = len(b), []
    while True:
        if end - start >= 128 and b[end - 128:end - 125] == b"TAG":
            end -= 128
            peeled.append("ID3v1")
        elif end - start >= 32 and b[end - 32:end - 24] == b"APETAGEX":
            size, flags = struct.unpack("<I", b[end - 20:end - 16])[0], struct.unpack("<I", b[end - 12:end - 8])[0]
            end -= size + (32 if flags & 0x80000000 else 0)
            peeled.append("APEv2")
        elif end - start >= 15 and b[end - 9:end] == b"LYRICS200" and b[end - 15:end - 9].isdigit():
            end -= 15 + int(b[end - 15:end - 9])
            peeled.append("Lyrics3")
        else:
            return start, end, peeled


with open(long_mp3, "rb") as f:
    original = f.read()
with open(ours_mp3, "rb") as f:
    ours_bytes = f.read()
with open(mp3gain_mp3, "rb") as f:
    theirs_bytes = f.read()
o0, o1, o_tags = audio_span(ours_bytes)
t0_, t1_, t_tags = audio_span(theirs_bytes)
s0, s1, s_tags = audio_span(original)
ours_audio, theirs_audio = ours_bytes[o0:o1], theirs_bytes[t0_:t1_]
identical = ours_audio == theirs_audio
if identical:
    differing = ""
elif len(ours_audio) != len(theirs_audio):
    differing = f"their lengths differ ({len(ours_audio)} and {len(theirs_audio)} bytes)"
else:
    at = [i for i in range(len(ours_audio)) if ours_audio[i] != theirs_audio[i]]
    differing = f"{len(at)} bytes differ, the first at byte {at[0]} of the audio"
say(f"audio frames: ours {o0}..{o1} (tags after: {o_tags}), mp3gain's {t0_}..{t1_} (tags after: {t_tags}),"
    f" the original's {s0}..{s1}: " + ("byte-identical" if identical else differing))


# The first frame, when it is the encoder's information frame (MPEG-1 Layer III
# from FFmpeg's LAME: "Info" or "Xing" after the 32 bytes of side information),
# found by its header's bit rate, sample rate and padding.
def first_frame(b, at):
    h = b[at:at + 4]
    if len(h) < 4 or h[0] != 0xFF or (h[1] & 0xFE) != 0xFA:
        return None
    rate = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320][h[2] >> 4]
    hz = [44100, 48000, 32000][(h[2] >> 2) & 3]
    frame = b[at:at + 144000 * rate // hz + ((h[2] >> 1) & 1)]
    side = 17 if (h[3] >> 6) == 3 else 32
    return frame if frame[4 + side:8 + side] in (b"Info", b"Xing") else None


info = first_frame(original, s0)
info_kept = info is not None and first_frame(ours_bytes, o0) == info

# The error of each copy against the original × 2, decoded to floats.
ser = {}
for name, copy in (("ours", ours_mp3), ("ffmpeg", ffmpeg_mp3), ("mp3gain", mp3gain_mp3)):
    ser[name] = fields(out([editor, "ser", debian, long_mp3, copy, str(STEPS)]))
    say(f"error of {name}: {ser[name]}")

# 3. The corpus through the command line, both ways, interleaved.
files = sorted(os.path.join(corpus, f) for f in os.listdir(corpus) if f.endswith((".mp3", ".mp4")))
mp3s = [f for f in files if f.endswith(".mp3")]
c_rounds = min(rounds, 3)
modes = {}
reached = {}


def level_corpus(name, *flags):
    rows = json.loads(out([cli, "nivelar", "--sin-memoria", "--ffmpeg", ffmpeg, *flags, "--formato", "json",
                           "--salida", fresh(os.path.join(work, "corpus-" + name)), *files]))
    modes[name] = {}
    for row in rows:
        modes[name][row["modo"]] = modes[name].get(row["modo"], 0) + 1
    reached[name] = [row["alcanzado"] for row in rows if row["alcanzado"] is not None]


corpus_runs = {"lossless": lambda: level_corpus("lossless", "--sin-recodificar"),
               "encode": lambda: level_corpus("encode")}
for r in range(c_rounds):
    names = list(corpus_runs)
    for n in names[r % len(names):] + names[:r % len(names)]:
        c0, t0 = children_cpu(), time.monotonic()
        corpus_runs[n]()
        wall.setdefault("c_" + n, []).append(time.monotonic() - t0)
        cpu.setdefault("c_" + n, []).append(children_cpu() - c0)
    say(f"corpus: round {r + 1}/{c_rounds} done")
say(f"corpus, the ways files went: {modes}")


def fmt(s):
    return f"{s * 1000:.0f} ms" if s < 1 else f"{s:.2f} s"


rows = []


def row(what, a, b):
    ratios = [x / y for x, y in zip(wall[a], wall[b])]
    rows.append(f"| {what} | {fmt(median(wall[a]))} | {fmt(median(wall[b]))} | {median(ratios):.3g} "
                f"| {min(ratios):.3g} to {max(ratios):.3g} |")


ffmpeg_cmd = f"`ffmpeg -i IN -af volume={gain_db}dB -c:a libmp3lame -b:a 320k OUT`"
row(f"the editor in-process (`mp3::writeWithGain`, file to file) vs FFmpeg re-encoding, {ffmpeg_cmd}",
    "write", "ffmpeg")
row("the editor over the file in memory (`mp3::editInMemory`) vs FFmpeg re-encoding", "memory", "ffmpeg")
row("`sonarelo-cli nivelar --sin-recodificar` (measuring, then the editor) vs FFmpeg re-encoding alone",
    "cli", "ffmpeg")
row("`sonarelo-cli nivelar --sin-recodificar` vs `sonarelo-cli nivelar` (measuring, then re-encoding)",
    "cli", "cli_encode")
row(f"the editor in-process vs `mp3gain -g {STEPS}` (on a copy, in place)", "write", "mp3gain")
row(f"`sonarelo-cli nivelar --sin-recodificar` vs `mp3gain -g {STEPS}`", "cli", "mp3gain")
n_mp3, n = len(mp3s), len(files)
row(f"{n} files of the corpus ({n_mp3} MP3, {n - n_mp3} MP4): `sonarelo-cli nivelar --sin-recodificar` vs "
    "`sonarelo-cli nivelar`", "c_lossless", "c_encode")


def ser_cell(s):
    if s["ser_db"] == "inf":
        return "exact: no sample differs"
    return f"{float(s['ser_db']):.1f} dB"


def ways(m):
    return ", ".join(f"{count} {mode}" for mode, count in sorted(m.items(), key=lambda kv: kv[0] or ""))


size_mb = os.path.getsize(long_mp3) / 1e6
print(f"""
Made by `bash bench/lossless.sh --rounds {rounds}` ({os.cpu_count()} logical processors). The file: 10 minutes of stereo pink noise with a slow swell over a 220 Hz tone, 44.1 kHz, made with FFmpeg and LAME at 320 kb/s ({size_mb:.1f} MB, with the ID3v2 tag and the LAME information frame FFmpeg writes), at {json.loads(out([cli, "medir", "--sin-memoria", "--ffmpeg", ffmpeg, "--formato", "json", long_mp3]))[0]["lufs"]:.1f} LUFS, so that the program raises it by {STEPS} steps (+6.02 dB, ×2; `--sin-limite`, as the peaks then pass 0 dBFS). The program runs FFmpeg {v_ffmpeg} as `scripts/ffmpeg-build.sh linux` makes it, which also times the re-encoding; mp3gain {v_mp3gain} is Debian's. {rounds} interleaved rounds on the one file, {c_rounds} on the corpus, each in another order; times are medians, ratios the medians of per-round ratios (below 1 is faster).

| what | ours | theirs | ratio (ours / theirs) | ratio per round |
|---|---|---|---|---|""")
print("\n".join(rows))
print(f"""
The edit in memory, the tests' and the fuzzer's way, is the slower of the editor's two: it holds the file and its copy whole, and its time goes mostly to the first touch of that fresh memory (page faults, in a profile of it), where the program's own way streams the file through a small buffer. The command line's time on the one file is mostly its measuring pass: `sonarelo-cli medir` alone takes {fmt(median(wall["medir"]))} of its {fmt(median(wall["cli"]))}. Its copy is byte for byte the in-process editor's ({edit_report["frames"]} frames raised, {edit_report["clamped"]} gains clamped){"; its first frame, LAME's information frame, is left byte for byte as it was" if info_kept else ""}.

Each copy against the original × 2, both decoded by Debian's FFmpeg {v_debian} with its float decoder (`-c:a mp3float -i FILE -f f32le -`), sample by sample: the signal-to-error ratio 10·log10(Σ ref² / Σ (copy − ref)²).

| copy | signal-to-error ratio | largest sample error | samples (original / copy) |
|---|---|---|---|""")
for name, label in (("ours", f"the editor's ({STEPS} steps)"), ("ffmpeg", f"FFmpeg's re-encoding (`volume={gain_db}dB`, 320 kb/s)"),
                    ("mp3gain", f"mp3gain's (`-g {STEPS}`)")):
    s = ser[name]
    print(f"| {label} | {ser_cell(s)} | {float(s['max_error']):.3g} | {s['samples']} / {s['copy_samples']} |")
if ser["ours"]["ser_db"] != "inf" and float(ser["ours"]["ser_db"]) > 100:
    print(f"""
The editor's copy decodes to twice the original up to the rounding of the float decoder's arithmetic, which falls differently at the two gains: its largest error, {float(ser["ours"]["max_error"]):.2g}, is about {-math.log2(float(ser["ours"]["max_error"])):.0f} bits below full scale, and the coded spectrum itself is untouched. FFmpeg's copy is a new encoding of the decoded sound, with its own coding error.""")
print(f"""
mp3gain against the editor, the audio frames: {"byte-identical" if identical else "NOT identical: " + differing}. The frames were taken as the bytes between the leading ID3v2 tag (skipped by its header's syncsafe size) and the tags at the end (peeled off by their own markers: ID3v1's `TAG` 128 bytes from the end, APEv2's `APETAGEX` footer and size, Lyrics3 v2's `LYRICS200`): ours end with {", ".join(o_tags) or "no tag"}, mp3gain's with {", ".join(t_tags) or "no tag"} (its undo information), and both hold {len(ours_audio)} bytes of audio.

The corpus (`bench/run`'s, 30 s to 10 min, MP3 at 192 kb/s and MP4 with video, to volume 100 with the peak limit on): with `--sin-recodificar` the files went {ways(modes["lossless"])}; without it, {ways(modes["encode"])}. The volume each file reached (100 is -14 LUFS): {min(reached["lossless"]):.1f} to {max(reached["lossless"]):.1f} with the option (whole steps of 1.5 dB, and the peak limit), {min(reached["encode"]):.1f} to {max(reached["encode"]):.1f} without. CPU of the whole process tree (FFmpeg's included), per run: {median(cpu["c_lossless"]):.1f} s with the option, {median(cpu["c_encode"]):.1f} s without.""")
