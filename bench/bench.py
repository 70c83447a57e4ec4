#!/usr/bin/env python3
"""Side-by-side timing of zendrafix, ffmpeg, lame, mpg123, flac and opusenc on one recording.

Every comparison alternates its commands (A B C A B C ...) after one warm-up round and reports the
median, so that machine noise cancels in the ratios. Peak memory is each command's own maximum
resident set (as GNU time reports it), not the whole process tree's.
"""
import argparse
import datetime
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MUSIC_GLOB = "/usr/share/games/warzone2100/music/albums"


def sh(cmd, **kw):
    subprocess.run(cmd, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, **kw)


def measure(cmd):
    """One run: wall seconds, CPU seconds, peak RSS in MB. A leading {"VAR": "value"} sets
    environment variables for the command."""
    env = None
    if isinstance(cmd[0], dict):
        env = dict(os.environ, **cmd[0])
        cmd = cmd[1:]
    # The peak comes from GNU time: a child forked from this interpreter starts with the
    # interpreter's own resident pages, which would set a floor of some 15 MB under every figure.
    rss_file = os.path.join(tempfile.gettempdir(), f"zdx-bench-{os.getpid()}.rss")
    start = time.perf_counter()
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss_file] + cmd,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=env)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit("failed: " + " ".join(str(c) for c in cmd))
    with open(rss_file) as fh:
        rss_kb = int(fh.read().split()[-1])
    os.remove(rss_file)
    # CPU: time's own share is a millisecond or so; the command's comes with it (reaped child).
    return wall, usage.ru_utime + usage.ru_stime, rss_kb / 1024.0


def compare(named_cmds, runs, warmup=True):
    """Alternates the commands; returns {name: (median wall, median cpu, max rss)}."""
    samples = {name: [] for name, _ in named_cmds}
    for name, cmd in named_cmds if warmup else ():  # warm-up: caches, page faults, CPU frequency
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


def load_average():
    try:
        return " ".join(f"{v:.2f}" for v in os.getloadavg())
    except OSError:
        return "unknown"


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
    load_before = load_average()
    rows = []

    def add(task, result, ref=None, limits=()):
        for name, (wall, cpu, rss) in result.items():
            rows.append((task, name, wall, cpu, rss,
                         wall / result[ref][0] if ref and name != ref else None,
                         [wall / lim if lim else None for lim in limits]))

    ffmpeg_mp3 = ["-c:a", "libmp3lame", "-b:a", "128k", "-compression_level", "5", "-ar", "44100",
                  "-ac", "2"]
    # 1 and 2 alternate in one group, so the ratios to the limits share the machine's state.
    LIMIT, LIMIT_S = "lame encode PCM (limit)", "lame -m s encode PCM (plain-stereo limit)"
    conv = compare([
        ("zendrafix", [z, "convert", f[44100], out("z.mp3"), "--bitrate", "128", "-q", "-y"]),
        ("zendrafix, decoding on the worker", [{"ZENDRAFIX_DECODE_AHEAD": "0"}, z, "convert",
                                               f[44100], out("z1.mp3"), "--bitrate", "128", "-q",
                                               "-y"]),
        ("ffmpeg", ["ffmpeg", "-nostdin", "-y", "-i", f[44100]] + ffmpeg_mp3 + [out("f.mp3")]),
        ("lame --mp3input", ["lame", "--mp3input", "-q", "5", "-b", "128", f[44100], out("l.mp3")]),
        (LIMIT, ["lame", "-q", "5", "-b", "128", f["pcm"], out("limit.mp3")]),
        (LIMIT_S, ["lame", "-m", "s", "-q", "5", "-b", "128", f["pcm"], out("limit_s.mp3")]),
    ], runs)
    limit_walls = (conv[LIMIT][0], conv[LIMIT_S][0])
    add("1 MP3 320k -> 128k CBR", {k: v for k, v in conv.items() if k not in (LIMIT, LIMIT_S)},
        "ffmpeg", limit_walls)
    add("2 limit: encode decoded PCM", {k: conv[k] for k in (LIMIT, LIMIT_S)}, None, limit_walls)

    res = compare([
        ("zendrafix", [z, "convert", f[48000], out("z48.mp3"), "--bitrate", "128", "--rate",
                       "44100", "-q", "-y"]),
        ("ffmpeg", ["ffmpeg", "-nostdin", "-y", "-i", f[48000]] + ffmpeg_mp3 + [out("f48.mp3")]),
    ], runs)
    add("3 48 kHz MP3 -> 44.1 kHz 128k", res, "ffmpeg")

    dec = compare([
        ("zendrafix", [z, "convert", f[44100], out("z.wav"), "-q", "-y"]),
        ("ffmpeg", ["ffmpeg", "-nostdin", "-y", "-i", f[44100], out("f.wav")]),
        ("mpg123", ["mpg123", "-q", "-w", out("m.wav"), f[44100]]),
    ], runs)
    add("4 decode MP3 -> WAV", dec, "ffmpeg")

    long = compare([
        ("zendrafix (60 min)", [z, "convert", f["long"], out("z60.mp3"), "--bitrate", "128", "-q",
                                "-y"]),
    ], 1, warmup=False)
    add("5 60-minute MP3 -> 128k", long)

    preview = compare([
        ("zendrafix --end 5000", [z, "convert", f["short"], out("p.mp3"), "--bitrate", "128",
                                  "--end", "5000", "-q", "-y"]),
    ], runs)
    add("6 preview: first 5 s of 5 min", preview)

    # Lossless and Opus output from the same decoded PCM (44.1 kHz; Opus resamples it to 48 kHz in
    # each program), every encoder at its usual setting: FLAC level 5, Opus 96 kbit/s VBR.
    flac = compare([
        ("zendrafix", [z, "convert", f["pcm"], out("z.flac"), "--quality", "5", "-q", "-y"]),
        ("flac", ["flac", "-5", "-s", "-f", "-o", out("x.flac"), f["pcm"]]),
        ("ffmpeg", ["ffmpeg", "-nostdin", "-y", "-i", f["pcm"], "-c:a", "flac",
                    "-compression_level", "5", out("f.flac")]),
    ], runs)
    add("7 FLAC encode PCM (level 5)", flac, "ffmpeg")

    opus = compare([
        ("zendrafix", [z, "convert", f["pcm"], out("z.opus"), "--bitrate", "96", "-q", "-y"]),
        ("opusenc", ["opusenc", "--quiet", "--bitrate", "96", f["pcm"], out("x.opus")]),
        ("ffmpeg", ["ffmpeg", "-nostdin", "-y", "-i", f["pcm"], "-c:a", "libopus", "-b:a", "96k",
                    out("f.opus")]),
    ], runs)
    add("8 Opus encode PCM (96k VBR)", opus, "ffmpeg")
    sizes = {name: os.path.getsize(out(fname)) / 1e6 for name, fname in (
        ("FLAC zendrafix", "z.flac"), ("FLAC flac", "x.flac"), ("FLAC ffmpeg", "f.flac"),
        ("Opus zendrafix", "z.opus"), ("Opus opusenc", "x.opus"), ("Opus ffmpeg", "f.opus"))}

    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as fh:
            cpu = next(l.split(":", 1)[1].strip() for l in fh if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], capture_output=True,
                            text=True).stdout.strip()
    print(f"date {datetime.date.today()}  commit {commit}  machine {cpu}, {os.cpu_count()} cores")
    print(f"load average (1, 5, 15 min) before {load_before}, after {load_average()}")
    print(f"music: {f['label']}, {args.minutes:g} min, MP3 320 kbit/s; median of {runs} runs "
          f"after a warm-up, commands alternating")
    print()
    print("| task | program | wall s | CPU s | peak MB | wall / ffmpeg | wall / limit "
          "| wall / plain-stereo limit |")
    print("|---|---|---:|---:|---:|---:|---:|---:|")
    fmt = lambda v: f"{v:.2f}" if v is not None else ""
    for task, name, wall, cpu_s, rss, ratio, lims in sorted(rows, key=lambda r: r[0]):
        lims = (lims + [None, None])[:2]
        print(f"| {task} | {name} | {wall:.3f} | {cpu_s:.3f} | {rss:.1f} | {fmt(ratio)} | "
              f"{fmt(lims[0])} | {fmt(lims[1])} |")

    zc, zr, zd = conv["zendrafix"], res["zendrafix"], dec["zendrafix"]
    peaks = [conv["zendrafix"][2], long["zendrafix (60 min)"][2]]
    goals = [
        ("1 conversion: wall / ffmpeg <= 0.95", zc[0] / conv["ffmpeg"][0], 0.95),
        ("1 conversion: wall / limit <= 1.08", zc[0] / limit_walls[0], 1.08),
        ("1 conversion: wall / plain-stereo limit <= 1.08 (like for like)",
         zc[0] / limit_walls[1], 1.08),
        ("3 with resampling: wall / ffmpeg <= 1.0", zr[0] / res["ffmpeg"][0], 1.0),
        ("4 decoding: wall / ffmpeg < 1.0", zd[0] / dec["ffmpeg"][0], 1.0 - 1e-9),
        ("5 peak memory, 4 and 60 min: MB < 30", max(peaks), 30.0 - 1e-9),
        ("6 preview: wall s < 0.150", preview["zendrafix --end 5000"][0], 0.150 - 1e-9),
    ]
    print()
    print("| goal | measured | met |")
    print("|---|---:|---|")
    for goal, value, bound in goals:
        print(f"| {goal} | {value:.3f} | {'yes' if value <= bound else 'NO'} |")
    print(f"\npeak memory 4 min {peaks[0]:.1f} MB, 60 min {peaks[1]:.1f} MB")
    print("output sizes, MB: " + ", ".join(f"{k} {v:.2f}" for k, v in sizes.items()))
    if args.micro and os.path.exists(args.micro):
        print()
        sys.stdout.flush()
        subprocess.run([args.micro, "--benchmark_min_time=0.2"], check=False)


if __name__ == "__main__":
    main()
