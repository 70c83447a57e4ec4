#!/usr/bin/env python3
"""Side-by-side timing of zendrafix, ffmpeg, lame and mpg123 on one recording.

Every comparison alternates its commands (A B C A B C ...) after one warm-up round and reports the
median, so that machine noise cancels in the ratios. Peak memory is each child's own maximum
resident set (wait4), not the whole process tree's.
"""
import argparse
import datetime
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time

MUSIC_GLOB = "/usr/share/games/warzone2100/music/albums"


def sh(cmd, **kw):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def measure(cmd):
    """One run: wall seconds, CPU seconds, peak RSS in MB."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit("failed: " + " ".join(cmd))
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


def compare(named_cmds, runs):
    """Alternates the commands; returns {name: (median wall, median cpu, max rss)}."""
    samples = {name: [] for name, _ in named_cmds}
    for name, cmd in named_cmds:  # warm-up: caches, page faults, CPU frequency
        measure(cmd)
    for _ in range(runs):
        for name, cmd in named_cmds:
            samples[name].append(measure(cmd))
    return {name: (statistics.median(s[0] for s in v), statistics.median(s[1] for s in v),
                   max(s[2] for s in v)) for name, v in samples.items()}


def find_recording():
    best = None
    for dirpath, _, files in os.walk(MUSIC_GLOB):
        for f in files:
            if f.endswith((".opus", ".ogg")):
                path = os.path.join(dirpath, f)
                if best is None or os.path.getsize(path) > os.path.getsize(best):
                    best = path
    return best


def prepare(work, minutes):
    os.makedirs(work, exist_ok=True)
    src = find_recording()
    label = ("real recording: " + os.path.relpath(src, MUSIC_GLOB) +
             " (warzone2100-music)") if src else "synthesized mix (no music package found)"
    seconds = str(int(minutes * 60))
    files = {}
    for rate in (44100, 48000):
        wav = os.path.join(work, f"src{rate}.wav")
        mp3 = os.path.join(work, f"in{rate}.mp3")
        if not os.path.exists(mp3):
            if src:
                sh(["ffmpeg", "-y", "-i", src, "-t", seconds, "-ar", str(rate), "-ac", "2", wav])
            else:
                expr = ("0.3*sin(2*PI*220*t)*exp(-3*mod(t,0.5))+0.2*sin(2*PI*330*t+sin(2*PI*2*t))"
                        "+0.05*sin(2*PI*1760*t)*exp(-8*mod(t,0.25))")
                sh(["ffmpeg", "-y", "-f", "lavfi", "-i",
                    f"aevalsrc={expr}|{expr}:s={rate}:d={seconds}", wav])
            sh(["lame", "-b", "320", wav, mp3])
            os.remove(wav)
        files[rate] = mp3
    pcm = os.path.join(work, "dec44100.wav")
    if not os.path.exists(pcm):
        sh(["ffmpeg", "-y", "-i", files[44100], pcm])
    long_mp3 = os.path.join(work, "in60min.mp3")
    if not os.path.exists(long_mp3):
        sh(["ffmpeg", "-y", "-stream_loop", "-1", "-i", pcm, "-t", "3600",
            "-c:a", "libmp3lame", "-b:a", "128k", long_mp3])
    short = os.path.join(work, "in5min.mp3")
    if not os.path.exists(short):
        sh(["ffmpeg", "-y", "-stream_loop", "-1", "-i", pcm, "-t", "300", "-c:a", "libmp3lame",
            "-b:a", "320k", short])
    files.update(pcm=pcm, long=long_mp3, short=short, label=label)
    return files


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zendrafix", required=True)
    ap.add_argument("--micro")
    ap.add_argument("--work", default="bench/work")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--minutes", type=float, default=4.0)
    args = ap.parse_args()
    z = os.path.abspath(args.zendrafix)
    work = os.path.abspath(args.work)
    f = prepare(work, args.minutes)
    out = lambda name: os.path.join(work, name)
    runs = args.runs
    rows = []

    def add(task, result, ref=None, limit=None):
        for name, (wall, cpu, rss) in result.items():
            rows.append((task, name, wall, cpu, rss,
                         wall / result[ref][0] if ref and name != ref else None,
                         wall / limit if limit else None))

    limit = compare([("lame (encode PCM only)", ["lame", "-q", "5", "-b", "128", f["pcm"],
                                                 out("limit.mp3")])], runs)
    limit_wall = limit["lame (encode PCM only)"][0]
    add("2 limit: encode decoded PCM", limit)

    conv = compare([
        ("zendrafix", [z, "convert", f[44100], out("z.mp3"), "--bitrate", "128", "-q", "-y"]),
        ("ffmpeg", ["ffmpeg", "-y", "-i", f[44100], "-c:a", "libmp3lame", "-b:a", "128k",
                    "-compression_level", "5", "-ar", "44100", "-ac", "2", out("f.mp3")]),
        ("lame --mp3input", ["lame", "--mp3input", "-q", "5", "-b", "128", f[44100], out("l.mp3")]),
    ], runs)
    add("1 MP3 320k -> 128k CBR", conv, "ffmpeg", limit_wall)

    res = compare([
        ("zendrafix", [z, "convert", f[48000], out("z48.mp3"), "--bitrate", "128", "--rate",
                       "44100", "-q", "-y"]),
        ("ffmpeg", ["ffmpeg", "-y", "-i", f[48000], "-c:a", "libmp3lame", "-b:a", "128k",
                    "-compression_level", "5", "-ar", "44100", "-ac", "2", out("f48.mp3")]),
    ], runs)
    add("3 48 kHz MP3 -> 44.1 kHz 128k", res, "ffmpeg")

    dec = compare([
        ("zendrafix", [z, "convert", f[44100], out("z.wav"), "-q", "-y"]),
        ("ffmpeg", ["ffmpeg", "-y", "-i", f[44100], out("f.wav")]),
        ("mpg123", ["mpg123", "-q", "-w", out("m.wav"), f[44100]]),
    ], runs)
    add("4 decode MP3 -> WAV", dec, "ffmpeg")

    preview = compare([
        ("zendrafix --end 5000", [z, "convert", f["short"], out("p.mp3"), "--bitrate", "128",
                                  "--end", "5000", "-q", "-y"]),
    ], runs)
    add("6 preview: first 5 s of 5 min", preview)

    long = compare([
        ("zendrafix", [z, "convert", f["long"], out("z60.mp3"), "--bitrate", "128", "-q", "-y"]),
        ("ffmpeg", ["ffmpeg", "-y", "-i", f["long"], "-c:a", "libmp3lame", "-b:a", "128k",
                    "-compression_level", "5", out("f60.mp3")]),
    ], 1)
    add("5 60-minute MP3 -> 128k", long, "ffmpeg")

    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as fh:
            cpu = next(l.split(":", 1)[1].strip() for l in fh if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], capture_output=True,
                            text=True).stdout.strip()
    print(f"date {datetime.date.today()}  commit {commit}  machine {cpu}, {os.cpu_count()} cores")
    print(f"music: {f['label']}, {args.minutes:g} min, MP3 320 kbit/s; median of {runs} runs "
          f"after a warm-up, commands alternating")
    print()
    print("| task | program | wall s | CPU s | peak MB | wall / ffmpeg | wall / limit |")
    print("|---|---|---:|---:|---:|---:|---:|")
    for task, name, wall, cpu_s, rss, ratio, lim in sorted(rows, key=lambda r: r[0]):
        fmt = lambda v: f"{v:.2f}" if v is not None else ""
        print(f"| {task} | {name} | {wall:.3f} | {cpu_s:.3f} | {rss:.1f} | {fmt(ratio)} | {fmt(lim)} |")
    if args.micro and os.path.exists(args.micro):
        print()
        sys.stdout.flush()
        subprocess.run([args.micro, "--benchmark_min_time=0.2"], check=False)


if __name__ == "__main__":
    main()
