#!/usr/bin/env bash
# sonarelo-cli against two general-purpose loudness meters, loudgain (a
# ReplayGain 2 scanner) and bs1770gain (an EBU R 128 meter), on the bench
# corpus: first whether their figures agree with ours (integrated loudness
# within 0.3 LU, true peak within 0.5 dB), then wall time side by side,
# interleaved, each round in another order; prints the median of the
# per-round ratios (ours / theirs; below 1 is faster).
#
# Usage: bench/peers.sh [--rounds N] [--files N]
#   The peers are installed from Debian here (the tests do not need them).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
rounds=7 files=6
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --files) files="$2"; shift 2 ;;
    *) echo "usage: bench/peers.sh [--rounds N] [--files N]" >&2; exit 2 ;;
  esac
done

missing=()
for tool in loudgain bs1770gain; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
fi

corpus="$(bash bench/run --corpus-only --files "$files" | tail -n 1)"
. scripts/env.sh
cmake --preset host -DSONARELO_FFMPEG="$SONARELO_FFMPEG" >/dev/null
cmake --build --preset host --target sonarelo-cli >/dev/null
cli="$root/build/host/bin/sonarelo-cli"

exec python3 - "$cli" "$SONARELO_FFMPEG" "$corpus" "$rounds" <<'PY'
import json, os, re, statistics, subprocess, sys, time

cli, ffmpeg, corpus, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
files = sorted(os.path.join(corpus, f) for f in os.listdir(corpus) if f.endswith((".mp3", ".mp4")))

def out(cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout

# Agreement, file by file.
ours = {r["archivo"]: r for r in json.loads(out([cli, "medir", "--ffmpeg", ffmpeg, "--formato", "json", *files]))}
print(f"agreement on {len(files)} files (ours / loudgain / bs1770gain):")
worst = {"loudgain": [0, 0], "bs1770gain": [0, 0]}
for f in files:
    lg = out(["loudgain", "-s", "s", "-q", "-O", f]).splitlines()[1].split("\t")
    lg_i, lg_tp = float(lg[1].split()[0]), float(lg[4].split()[0])
    bs = out(["bs1770gain", "-i", "-t", f])
    bs_i = float(re.findall(r"integrated[^:]*:\s*(-?[0-9.]+) LUFS", bs)[-1])
    bs_tp = float(re.findall(r"true peak:\s*(-?[0-9.]+) TPFS", bs)[-1])
    o = ours[f]
    for name, i, tp in (("loudgain", lg_i, lg_tp), ("bs1770gain", bs_i, bs_tp)):
        worst[name][0] = max(worst[name][0], abs(o["lufs"] - i))
        worst[name][1] = max(worst[name][1], abs(o["pico_dbtp"] - tp))
    print(f"  {os.path.basename(f)}: I {o['lufs']:.2f} / {lg_i:.2f} / {bs_i:.2f} LUFS,"
          f" TP {o['pico_dbtp']:.2f} / {lg_tp:.2f} / {bs_tp:.2f} dBTP")
for name, (di, dtp) in worst.items():
    verdict = "agree" if di <= 0.3 and dtp <= 0.5 else "DIFFER (a finding to explain)"
    print(f"  largest difference from {name}: {di:.2f} LU, {dtp:.2f} dB: {verdict}")

quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
runs = {
    "sonarelo-cli medir": lambda: subprocess.run([cli, "medir", "--ffmpeg", ffmpeg, *files], check=True, **quiet),
    "sonarelo-cli medir --trabajos 1": lambda: subprocess.run(
        [cli, "medir", "--trabajos", "1", "--ffmpeg", ffmpeg, *files], check=True, **quiet),
    "loudgain, one call": lambda: subprocess.run(["loudgain", "-s", "s", "-q", *files], check=True, **quiet),
    "loudgain, a call per file": lambda: [subprocess.run(["loudgain", "-s", "s", "-q", f], check=True, **quiet)
                                          for f in files],
    "bs1770gain, one call": lambda: subprocess.run(["bs1770gain", "-i", "-t", *files], check=True, **quiet),
    "bs1770gain, a call per file": lambda: [subprocess.run(["bs1770gain", "-i", "-t", f], check=True, **quiet)
                                            for f in files],
}
names = list(runs)
times = {n: [] for n in names}
for r in range(rounds):
    order = names[r % len(names):] + names[:r % len(names)]
    for n in order:
        start = time.monotonic()
        runs[n]()
        times[n].append(time.monotonic() - start)
print(f"\nwall time, {rounds} interleaved rounds, medians of per-round ratios:")
for n in names:
    print(f"  {n}: median {statistics.median(times[n]):.2f} s")
for ours_name in names[:2]:
    for peer in names[2:]:
        ratios = [a / b for a, b in zip(times[ours_name], times[peer])]
        print(f"  {ours_name} / {peer}: {statistics.median(ratios):.2f}"
              f" (rounds {min(ratios):.2f} to {max(ratios):.2f})")
PY
