#!/usr/bin/env python3
"""Batch throughput: 24 pieces of real music (30 s each, MP3 320 kbit/s) to MP3 128 kbit/s, by
zendrafix with one job and with one job per core, beside ffmpeg run over the same files by GNU
parallel. Commands alternate after one warm-up round; medians are reported, so that the machine's
noise falls on all of them alike. Writes the table to stdout (bench/BATCH.md keeps a run).

Usage: bench/batch.py --zendrafix build-release/bin/zendrafix [--runs 3] [--work bench/work/batch]
"""
import argparse
import datetime
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MUSIC = "/usr/share/games/warzone2100/music/albums"
FILES = 24
SECONDS = 30


def sh(cmd):
    subprocess.run(cmd, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def measure(cmd, env=None):
    """Wall s, CPU s of the whole tree, and the peak resident set of its largest process (MB)."""
    rss_file = os.path.join(tempfile.gettempdir(), f"zdx-batch-{os.getpid()}.rss")
    start = time.perf_counter()
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss_file] + cmd,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=dict(os.environ, **(env or {})))
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit("failed: " + " ".join(cmd))
    with open(rss_file) as fh:
        rss_kb = int(fh.read().split()[-1])
    os.remove(rss_file)
    return wall, usage.ru_utime + usage.ru_stime, rss_kb / 1024.0


def prepare(work):
    """24 inputs cut from the music package's recordings (30 s from 20 s in), as MP3 320k."""
    src = sorted(p for p in glob.glob(os.path.join(MUSIC, "**", "*.opus"), recursive=True))
    if len(src) < FILES:
        raise SystemExit(f"needs {FILES} recordings under {MUSIC} (package warzone2100-music)")
    inputs = os.path.join(work, "in")
    os.makedirs(inputs, exist_ok=True)
    files = []
    for i, path in enumerate(src[:FILES]):
        mp3 = os.path.join(inputs, f"{i:02d}.mp3")
        if not os.path.exists(mp3):
            wav = mp3[:-4] + ".wav"
            sh(["ffmpeg", "-nostdin", "-y", "-ss", "20", "-t", str(SECONDS), "-i", path, "-ar",
                "44100", "-ac", "2", wav])
            sh(["lame", "-b", "320", wav, mp3])
            os.remove(wav)
        files.append(mp3)
    return files


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zendrafix", required=True)
    ap.add_argument("--work", default="bench/work/batch")
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    if not shutil.which("parallel"):
        raise SystemExit("needs GNU parallel (scripts/setup installs it)")
    z = os.path.abspath(args.zendrafix)
    work = os.path.abspath(args.work)
    files = prepare(work)
    cores = os.cpu_count() or 1
    out = lambda name: os.path.join(work, name)

    def ours(jobs, name, env=None):
        return ([z, "convert", *files, "-o", out(name), "--bitrate", "128", "-q", "-y", "-j",
                 str(jobs)], env)

    def ffmpeg(jobs, name):
        os.makedirs(out(name), exist_ok=True)
        return (["parallel", "--will-cite", "-j", str(jobs), "ffmpeg", "-nostdin", "-v", "error",
                 "-y", "-i", "{}", "-c:a", "libmp3lame", "-b:a", "128k", "-compression_level", "5",
                 "-ar", "44100", "-ac", "2", out(name) + "/{/.}.mp3", ":::", *files], None)

    commands = [
        ("zendrafix -j 1", ours(1, "z1")),
        (f"zendrafix -j {cores}", ours(cores, "zn")),
        (f"zendrafix -j {cores}, decoding on each job's worker",
         ours(cores, "zna", {"ZENDRAFIX_DECODE_AHEAD": "0"})),
        ("ffmpeg, parallel -j 1", ffmpeg(1, "f1")),
        (f"ffmpeg, parallel -j {cores}", ffmpeg(cores, "fn")),
    ]
    load_before = " ".join(f"{v:.2f}" for v in os.getloadavg())
    samples = {name: [] for name, _ in commands}
    for round_ in range(args.runs + 1):  # the first round warms caches and is not counted
        for name, (cmd, env) in commands:
            result = measure(cmd, env)
            if round_ > 0:
                samples[name].append(result)
    load_after = " ".join(f"{v:.2f}" for v in os.getloadavg())
    med = {name: (statistics.median(s[0] for s in v), statistics.median(s[1] for s in v),
                  max(s[2] for s in v)) for name, v in samples.items()}
    audio_s = FILES * SECONDS

    commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], capture_output=True,
                            text=True).stdout.strip()
    print(f"date {datetime.date.today()}  commit {commit}  {cores} cores")
    print(f"load average (1, 5, 15 min) before {load_before}, after {load_after}")
    print(f"{FILES} files x {SECONDS} s of warzone2100-music, MP3 320k -> MP3 128k; median of "
          f"{args.runs} runs after a warm-up, commands alternating")
    print()
    print("| program | wall s | CPU s | x real time | peak MB (largest process) |")
    print("|---|---:|---:|---:|---:|")
    for name, (wall, cpu, rss) in med.items():
        print(f"| {name} | {wall:.2f} | {cpu:.2f} | {audio_s / wall:.1f} | {rss:.1f} |")
    z1, zn = med["zendrafix -j 1"], med[f"zendrafix -j {cores}"]
    fn = med[f"ffmpeg, parallel -j {cores}"]
    print()
    print("| ratio | measured | goal |")
    print("|---|---:|---|")
    print(f"| throughput zendrafix -j {cores} / -j 1 | {z1[0] / zn[0]:.2f} | >= 1.85 |")
    print(f"| throughput zendrafix -j {cores} / ffmpeg with parallel -j {cores} | "
          f"{fn[0] / zn[0]:.2f} | >= 1.00 |")
    print(f"| CPU s per file, zendrafix -j 1 / -j {cores} | {z1[1] / FILES:.3f} / "
          f"{zn[1] / FILES:.3f} | |")
    if cores > 1:
        print(f"| memory per added job: (peak -j {cores} - peak -j 1) / {cores - 1}, MB | "
              f"{(zn[2] - z1[2]) / (cores - 1):.1f} | |")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
