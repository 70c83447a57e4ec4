#!/usr/bin/env python3
"""Side-by-side timing of zendrafix and the program a user would pick instead, for every output
format, on one recording.

Every comparison alternates its commands (A B C A B C ...) after one warm-up round and reports the
median, so that machine noise cancels in the ratios. Peak memory is each command's own maximum
resident set (as GNU time reports it), not the whole process tree's. `--only ogg,aac` runs a
subset of the rows (`--list` names them); the goals table then holds the goals of those rows.
The quality row (`--only quality`) times nothing: it measures the resamplers' frequency response
and aliasing (bench/rate_quality.py).
"""
import argparse
import datetime
import os
import platform
import statistics
import subprocess
import sys
import tempfile
import time

import rate_quality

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


class Inputs:
    """The test files, each made the first time a row asks for it and kept in the work folder."""

    def __init__(self, work, minutes):
        os.makedirs(work, exist_ok=True)
        self.work, self.seconds = work, str(int(minutes * 60))
        self.src = find_recording()
        self.label = ("real recording: " + os.path.relpath(self.src, MUSIC_GLOB) +
                      " (warzone2100-music)") if self.src else \
            "synthesized mix (no music package found)"

    def _made(self, name, make):
        path = os.path.join(self.work, name)
        if not os.path.exists(path):  # made under another name, so a broken-off run leaves none
            base, ext = os.path.splitext(path)
            make(base + ".part" + ext)
            os.replace(base + ".part" + ext, path)
        return path

    def mp3(self, rate):
        """The recording's first minutes at this rate, as lame -b 320 codes them."""
        def make(mp3):
            wav = os.path.join(self.work, f"src{rate}.wav")
            if self.src:
                sh(["ffmpeg", "-y", "-i", self.src, "-t", self.seconds, "-ar", str(rate), "-ac",
                    "2", wav])
            else:
                expr = ("0.3*sin(2*PI*220*t)*exp(-3*mod(t,0.5))+0.2*sin(2*PI*330*t+sin(2*PI*2*t))"
                        "+0.05*sin(2*PI*1760*t)*exp(-8*mod(t,0.25))")
                sh(["ffmpeg", "-y", "-f", "lavfi", "-i",
                    f"aevalsrc={expr}|{expr}:s={rate}:d={self.seconds}", wav])
            sh(["lame", "-b", "320", wav, mp3])
            os.remove(wav)
        return self._made(f"in{rate}.mp3", make)

    def pcm(self):
        """The 44.1 kHz MP3 decoded: the common source of every encoder row."""
        return self._made("dec44100.wav",
                          lambda p: sh(["ffmpeg", "-y", "-i", self.mp3(44100), p]))

    def looped(self, name, seconds, args):
        return self._made(name, lambda p: sh(["ffmpeg", "-y", "-stream_loop", "-1", "-i",
                                              self.pcm(), "-t", str(seconds)] + args + [p]))

    def pcm_narrow(self, ext):
        """The decoded PCM at 8000 Hz mono (AMR's only format), as WAV or raw s16le."""
        fmt = ["-f", "s16le"] if ext == "s16" else []
        return self._made(f"dec8000.{ext}", lambda p: sh(
            ["ffmpeg", "-y", "-i", self.pcm(), "-ar", "8000", "-ac", "1", "-c:a", "pcm_s16le"] +
            fmt + [p]))

    def tiny(self):
        return self._made("tiny.wav", lambda p: sh(
            ["ffmpeg", "-y", "-i", self.pcm(), "-t", "0.1", p]))


def load_average():
    try:
        return " ".join(f"{v:.2f}" for v in os.getloadavg())
    except OSError:
        return "unknown"


class Bench:
    def __init__(self, z, amr_limit, inputs, runs):
        self.z, self.amr_limit, self.f, self.runs = z, amr_limit, inputs, runs
        self.rows, self.goals, self.sizes, self.peaks = [], [], {}, {}
        self.quality = []

    def out(self, name):
        return os.path.join(self.f.work, name)

    def add(self, task, result, ref=None, limits=()):
        for name, (wall, cpu, rss) in result.items():
            peer = ref and name != ref
            self.rows.append((task, name, wall, cpu, rss,
                              wall / result[ref][0] if peer else None,
                              cpu / result[ref][1] if peer else None,
                              [wall / lim if lim else None for lim in limits]))
            if name.startswith("zendrafix"):
                self.peaks[f"{task}, {name}"] = rss

    def goal(self, text, value, bound, strict=False):
        self.goals.append((text, value, bound - 1e-9 if strict else bound))

    def size(self, label, fname):
        self.sizes[label] = os.path.getsize(self.out(fname)) / 1e6

    def convert(self, src, dst, *opts, env=None):
        cmd = [self.z, "convert", src, self.out(dst)] + list(opts) + ["-q", "-y"]
        return ([env] if env else []) + cmd

    def ffmpeg(self, src, dst, *opts):
        return ["ffmpeg", "-nostdin", "-y", "-i", src] + list(opts) + [self.out(dst)]

    def encoder_row(self, task, cmds, label):
        """One output format from the common PCM: (name, output file, command) with zendrafix
        first, then its peers; goals of wall <= 0.95 and CPU <= 1.05 x each peer, and the output
        sizes (the same setting gives about the same size)."""
        result = compare([(name, cmd) for name, _, cmd in cmds], self.runs)
        self.add(task, result, "ffmpeg")
        for name, fname, _ in cmds:
            self.size(f"{label} {name}", fname)
            if name != "zendrafix":
                self.goal(f"{task}: wall / {name} <= 0.95",
                          result["zendrafix"][0] / result[name][0], 0.95)
                self.goal(f"{task}: CPU / {name} <= 1.05",
                          result["zendrafix"][1] / result[name][1], 1.05)

    # ---- the rows, in the order they run ----

    def row_mp3(self):
        f, z = self.f, self.z
        ffmpeg_mp3 = ["-c:a", "libmp3lame", "-b:a", "128k", "-compression_level", "5", "-ar",
                      "44100", "-ac", "2"]
        # The conversions and the limits alternate in one group, so the ratios share the state.
        limit, limit_s = "lame encode PCM (limit)", "lame -m s encode PCM (plain-stereo limit)"
        conv = compare([
            ("zendrafix", self.convert(f.mp3(44100), "z.mp3", "--bitrate", "128")),
            ("zendrafix, decoding on the worker",
             self.convert(f.mp3(44100), "z1.mp3", "--bitrate", "128",
                          env={"ZENDRAFIX_DECODE_AHEAD": "0"})),
            ("ffmpeg", self.ffmpeg(f.mp3(44100), "f.mp3", *ffmpeg_mp3)),
            ("lame --mp3input", ["lame", "--mp3input", "-q", "5", "-b", "128", f.mp3(44100),
                                 self.out("l.mp3")]),
            (limit, ["lame", "-q", "5", "-b", "128", f.pcm(), self.out("limit.mp3")]),
            (limit_s, ["lame", "-m", "s", "-q", "5", "-b", "128", f.pcm(),
                       self.out("limit_s.mp3")]),
        ], self.runs)
        lims = (conv[limit][0], conv[limit_s][0])
        self.add("01 MP3 320k -> 128k CBR",
                 {k: v for k, v in conv.items() if k not in (limit, limit_s)}, "ffmpeg", lims)
        self.add("02 limit: encode decoded PCM", {k: conv[k] for k in (limit, limit_s)}, None,
                 lims)
        zc = conv["zendrafix"][0]
        self.goal("01 conversion: wall / ffmpeg <= 0.9", zc / conv["ffmpeg"][0], 0.9)
        self.goal("01 conversion: wall / limit <= 1.08", zc / lims[0], 1.08)
        self.goal("01 conversion: wall / plain-stereo limit <= 1.08 (like for like)",
                  zc / lims[1], 1.08)

    def row_replaygain(self):
        """The central task with --replaygain beside it: what measuring on the way costs."""
        f = self.f
        res = compare([
            ("zendrafix", self.convert(f.mp3(44100), "rg0.mp3", "--bitrate", "128")),
            ("zendrafix --replaygain", self.convert(f.mp3(44100), "rg1.mp3", "--bitrate", "128",
                                                    "--replaygain")),
        ], self.runs)
        self.add("16 MP3 320k -> 128k, --replaygain", res)
        plain, rg = res["zendrafix"], res["zendrafix --replaygain"]
        self.goal("16 --replaygain: wall / without <= 1.15", rg[0] / plain[0], 1.15)
        self.goal("16 --replaygain: CPU / without <= 1.15", rg[1] / plain[1], 1.15)

    def row_resample(self):
        f = self.f
        res = compare([
            ("zendrafix", self.convert(f.mp3(48000), "z48.mp3", "--bitrate", "128", "--rate",
                                       "44100")),
            ("ffmpeg", self.ffmpeg(f.mp3(48000), "f48.mp3", "-c:a", "libmp3lame", "-b:a", "128k",
                                   "-compression_level", "5", "-ar", "44100", "-ac", "2")),
        ], self.runs)
        self.add("03 48 kHz MP3 -> 44.1 kHz 128k", res, "ffmpeg")
        self.goal("03 with resampling: wall / ffmpeg <= 0.8",
                  res["zendrafix"][0] / res["ffmpeg"][0], 0.8)

    def row_decode(self):
        f = self.f
        dec = compare([
            ("zendrafix", self.convert(f.mp3(44100), "z.wav")),
            ("ffmpeg", self.ffmpeg(f.mp3(44100), "f.wav")),
            ("mpg123", ["mpg123", "-q", "-w", self.out("m.wav"), f.mp3(44100)]),
        ], self.runs)
        self.add("04 decode MP3 -> WAV", dec, "ffmpeg")
        self.goal("04 decoding MP3 -> WAV: wall / ffmpeg <= 0.95",
                  dec["zendrafix"][0] / dec["ffmpeg"][0], 0.95)

    def row_long(self):
        long_mp3 = self.f.looped("in60min.mp3", 3600, ["-c:a", "libmp3lame", "-b:a", "128k"])
        long = compare([("zendrafix (60 min)", self.convert(long_mp3, "z60.mp3", "--bitrate",
                                                            "128"))], 1, warmup=False)
        self.add("05 60-minute MP3 -> 128k", long)
        self.peaks["flat: MP3 60 min"] = long["zendrafix (60 min)"][2]

    def row_preview(self):
        short = self.f.looped("in5min.mp3", 300, ["-c:a", "libmp3lame", "-b:a", "320k"])
        preview = compare([("zendrafix --end 5000", self.convert(
            short, "p.mp3", "--bitrate", "128", "--end", "5000"))], self.runs)
        self.add("06 preview: first 5 s of 5 min", preview)
        self.goal("06 preview: wall s < 0.150", preview["zendrafix --end 5000"][0], 0.150, True)

    # Lossless and Opus output from the same decoded PCM (44.1 kHz; Opus resamples it to 48 kHz in
    # each program), every encoder at its usual setting: FLAC level 5, Opus 96 kbit/s VBR.
    def row_flac(self):
        pcm = self.f.pcm()
        self.encoder_row("07 FLAC encode PCM (level 5)", [
            ("zendrafix", "z.flac", self.convert(pcm, "z.flac", "--quality", "5")),
            ("flac", "x.flac", ["flac", "-5", "-s", "-f", "-o", self.out("x.flac"), pcm]),
            ("ffmpeg", "f.flac", self.ffmpeg(pcm, "f.flac", "-c:a", "flac", "-compression_level",
                                             "5")),
        ], "FLAC")

    def row_opus(self):
        pcm = self.f.pcm()
        self.encoder_row("08 Opus encode PCM (96k VBR)", [
            ("zendrafix", "z.opus", self.convert(pcm, "z.opus", "--bitrate", "96")),
            ("opusenc", "x.opus", ["opusenc", "--quiet", "--bitrate", "96", pcm,
                                   self.out("x.opus")]),
            ("ffmpeg", "f.opus", self.ffmpeg(pcm, "f.opus", "-c:a", "libopus", "-b:a", "96k")),
        ], "Opus")

    # Vorbis in quality mode: zendrafix's 0..100 is libvorbisenc's base quality x 100, oggenc's
    # and ffmpeg's -q 0..10 the same quality x 10, so 50 and 5 are one setting (0.5).
    def row_ogg(self):
        pcm = self.f.pcm()
        self.encoder_row("09 Ogg Vorbis encode PCM (q 5)", [
            ("zendrafix", "z.ogg", self.convert(pcm, "z.ogg", "--quality", "50")),
            ("oggenc", "x.ogg", ["oggenc", "-Q", "-q", "5", "-o", self.out("x.ogg"), pcm]),
            ("ffmpeg", "f.ogg", self.ffmpeg(pcm, "f.ogg", "-c:a", "libvorbis", "-q:a", "5")),
        ], "Ogg")

    # AAC: both programs drive libavcodec's native encoder in quality mode; zendrafix's quality 100
    # is the encoder's q 1.0 (global_quality = FF_QP2LAMBDA), which is ffmpeg's -q:a 1. The same
    # setting gives the same bit rate (the sizes below show it).
    def row_aac(self):
        pcm = self.f.pcm()
        result = compare([
            ("zendrafix raw AAC", self.convert(pcm, "z.aac", "--quality", "100")),
            ("ffmpeg raw AAC", self.ffmpeg(pcm, "f.aac", "-c:a", "aac", "-q:a", "1")),
            ("zendrafix MP4", self.convert(pcm, "z.m4a", "--quality", "100")),
            ("ffmpeg MP4", self.ffmpeg(pcm, "f.m4a", "-c:a", "aac", "-q:a", "1")),
        ], self.runs)
        for kind, ext in (("raw AAC", "aac"), ("MP4", "m4a")):
            task = f"10 AAC encode PCM (q 1), {kind}"
            self.add(task, {"zendrafix": result[f"zendrafix {kind}"],
                            "ffmpeg": result[f"ffmpeg {kind}"]}, "ffmpeg")
            self.goal(f"{task}: wall / ffmpeg <= 0.95",
                      result[f"zendrafix {kind}"][0] / result[f"ffmpeg {kind}"][0], 0.95)
            self.goal(f"{task}: CPU / ffmpeg <= 1.05",
                      result[f"zendrafix {kind}"][1] / result[f"ffmpeg {kind}"][1], 1.05)
            self.size(f"{kind} zendrafix", f"z.{ext}")
            self.size(f"{kind} ffmpeg", f"f.{ext}")

    def row_wma(self):
        pcm = self.f.pcm()
        self.encoder_row("11 WMA encode PCM (128k)", [
            ("zendrafix", "z.wma", self.convert(pcm, "z.wma", "--bitrate", "128")),
            ("ffmpeg", "f.wma", self.ffmpeg(pcm, "f.wma", "-c:a", "wmav2", "-b:a", "128k")),
        ], "WMA")

    # Debian's ffmpeg has no AMR-NB encoder, so the row's floor is opencore-amr alone on the same
    # PCM already at 8000 Hz mono (bench/amr_limit.cpp).
    def row_amr(self):
        narrow = self.f.pcm_narrow("wav")
        result = compare([
            ("zendrafix, 8 kHz mono WAV", self.convert(narrow, "z.amr", "--mode", "7")),
            ("zendrafix, 44.1 kHz stereo WAV", self.convert(self.f.pcm(), "z44.amr", "--mode",
                                                            "7")),
            ("opencore-amr alone (limit)", [self.amr_limit, self.f.pcm_narrow("s16"),
                                            self.out("limit.amr"), "7"]),
        ], self.runs)
        lim = result["opencore-amr alone (limit)"][0]
        self.add("12 AMR-NB encode PCM (12.2k)", result, None, (lim,))
        self.goal("12 AMR from 8 kHz mono: wall / encode-only limit <= 1.08",
                  result["zendrafix, 8 kHz mono WAV"][0] / lim, 1.08)
        self.size("AMR zendrafix", "z.amr")
        self.size("AMR limit", "limit.amr")

    # The command's own start: nothing to convert, so what shows is loading and setting up.
    def row_start(self):
        tiny = self.f.tiny()
        result = compare([
            ("zendrafix --version", [self.z, "--version"]),
            ("zendrafix info (0.1 s WAV)", [self.z, "info", tiny]),
            ("ffmpeg", ["ffmpeg", "-version"]),
            ("ffprobe (0.1 s WAV)", ["ffprobe", "-hide_banner", tiny]),
        ], self.runs * 4)
        self.add("13 start: --version, info on a tiny file", result, "ffmpeg")
        self.goal("13 start: zendrafix --version / ffmpeg -version <= 0.95",
                  result["zendrafix --version"][0] / result["ffmpeg"][0], 0.95)

    # Peak memory of an FFmpeg-based path against the input's length: 4 against 20 minutes.
    def row_memory(self):
        long_pcm = self.f.looped("dec20min.wav", 1200, [])
        result = compare([
            ("zendrafix WMA, 4 min", self.convert(self.f.pcm(), "zm4.wma", "--bitrate", "128")),
            ("zendrafix WMA, 20 min", self.convert(long_pcm, "zm20.wma", "--bitrate", "128")),
        ], max(1, min(self.runs, 3)))
        self.add("14 peak memory: WMA from 4 and 20 min", result)
        self.peaks["flat: WMA 4 min"] = result["zendrafix WMA, 4 min"][2]
        self.peaks["flat: WMA 20 min"] = result["zendrafix WMA, 20 min"][2]

    # Not a timing: what each converter does to the top octave and to what lies above the lower
    # rate's Nyquist frequency (bench/rate_quality.py), ours against ffmpeg's default and sox's.
    def row_quality(self):
        self.quality = rate_quality.measure(self.z, self.f.work)
        ours = [r for r in self.quality if r[1] == "zendrafix"]
        self.goal("15 quality: zendrafix's largest gain error to 20 kHz, dB <= 0.1",
                  max(abs(g) for r in ours for kind in r[2].values() for g in kind), 0.1)
        self.goal("15 quality: zendrafix's fold or image of a tone above Nyquist, dB < -100",
                  max(r[3] for r in ours), -100.0, True)

    def memory_goals(self):
        allp = list(self.peaks.values())
        if allp:
            self.goal("peak memory of every zendrafix command: MB < 40", max(allp), 40.0, True)
        mp3_4 = self.peaks.get("01 MP3 320k -> 128k CBR, zendrafix")
        mp3_60 = self.peaks.get("flat: MP3 60 min")
        if mp3_4 and mp3_60:
            self.goal("flat: MP3 peak 60 min - 4 min, MB <= 1", mp3_60 - mp3_4, 1.0)
        w4, w20 = self.peaks.get("flat: WMA 4 min"), self.peaks.get("flat: WMA 20 min")
        if w4 and w20:
            self.goal("flat: WMA peak 20 min - 4 min, MB <= 1", w20 - w4, 1.0)


ROWS = {  # --only name: (method, what it measures)
    "mp3": ("row_mp3", "01-02 the central task, MP3 320k -> 128k, and its lame limits"),
    "resample": ("row_resample", "03 48 kHz MP3 -> 44.1 kHz 128k"),
    "decode": ("row_decode", "04 MP3 -> WAV"),
    "long": ("row_long", "05 a 60-minute MP3 (peak memory)"),
    "preview": ("row_preview", "06 first 5 s of a 5-minute file"),
    "flac": ("row_flac", "07 FLAC vs flac, ffmpeg"),
    "opus": ("row_opus", "08 Opus vs opusenc, ffmpeg"),
    "ogg": ("row_ogg", "09 Ogg Vorbis vs oggenc, ffmpeg libvorbis"),
    "aac": ("row_aac", "10 raw AAC and MP4 vs ffmpeg aac"),
    "wma": ("row_wma", "11 WMA vs ffmpeg wmav2"),
    "amr": ("row_amr", "12 AMR-NB vs opencore-amr alone"),
    "start": ("row_start", "13 start time vs ffmpeg -version"),
    "memory": ("row_memory", "14 WMA peak memory, 4 vs 20 minutes"),
    "quality": ("row_quality", "15 resampling quality: gain to 20 kHz and aliases, vs ffmpeg, sox"),
    "replaygain": ("row_replaygain", "16 the central task with and without --replaygain"),
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zendrafix", required=True)
    ap.add_argument("--micro")
    ap.add_argument("--amr-limit")
    ap.add_argument("--work", default="bench/work")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--minutes", type=float, default=4.0)
    ap.add_argument("--only", help="comma-separated rows (see --list); default: all")
    ap.add_argument("--list", action="store_true", help="name the rows and exit")
    args = ap.parse_args()
    if args.list:
        for name, (_, text) in ROWS.items():
            print(f"{name:10} {text}")
        return
    asked = list(ROWS) if not args.only else [r.strip() for r in args.only.split(",")]
    unknown = [r for r in asked if r not in ROWS]
    if unknown:
        raise SystemExit(f"unknown rows {', '.join(unknown)}; known: {', '.join(ROWS)}")
    chosen = [r for r in ROWS if r in asked]  # always in the table's order
    if "amr" in chosen and not (args.amr_limit and os.path.exists(args.amr_limit)):
        raise SystemExit("the amr row needs --amr-limit (build-release/bin/zdx_amr_limit)")
    inputs = Inputs(os.path.abspath(args.work), args.minutes)
    bench = Bench(os.path.abspath(args.zendrafix),
                  os.path.abspath(args.amr_limit) if args.amr_limit else None, inputs, args.runs)
    for name in chosen:  # the inputs first, so no row's figures include making them
        {"long": lambda: inputs.looped("in60min.mp3", 3600, ["-c:a", "libmp3lame", "-b:a",
                                                              "128k"]),
         "preview": lambda: inputs.looped("in5min.mp3", 300, ["-c:a", "libmp3lame", "-b:a",
                                                              "320k"]),
         "resample": lambda: inputs.mp3(48000),
         "amr": lambda: (inputs.pcm_narrow("wav"), inputs.pcm_narrow("s16")),
         "start": inputs.tiny,
         "memory": lambda: inputs.looped("dec20min.wav", 1200, []),
         "quality": lambda: rate_quality.make_inputs(inputs.work),
         }.get(name, inputs.pcm)()
    load_before = load_average()
    for name in chosen:
        getattr(bench, ROWS[name][0])()
    bench.memory_goals()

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
    print(f"music: {inputs.label}, {args.minutes:g} min, MP3 320 kbit/s; median of {args.runs} "
          f"runs after a warm-up, commands alternating; rows: {','.join(chosen)}")
    print()
    # Under load a program with two busy threads gets a larger share of the cores than one with
    # one, so the CPU ratio is printed beside the wall ratio the goals read.
    fmt = lambda v: f"{v:.2f}" if v is not None else ""
    if bench.rows:
        print("| task | program | wall s | CPU s | peak MB | wall / ffmpeg | CPU / ffmpeg "
              "| wall / limit | wall / plain-stereo limit |")
        print("|---|---|---:|---:|---:|---:|---:|---:|---:|")
    for task, name, wall, cpu_s, rss, ratio, cpu_ratio, lims in bench.rows:
        lims = (lims + [None, None])[:2]
        print(f"| {task} | {name} | {wall:.3f} | {cpu_s:.3f} | {rss:.1f} | {fmt(ratio)} | "
              f"{fmt(cpu_ratio)} | {fmt(lims[0])} | {fmt(lims[1])} |")
    if bench.rows:
        print()
    print("| goal | measured | met |")
    print("|---|---:|---|")
    for goal, value, bound in bench.goals:
        print(f"| {goal} | {value:.3f} | {'yes' if value <= bound else 'NO'} |")
    if bench.quality:
        print()
        rate_quality.print_table(bench.quality)
    if bench.peaks:
        print("\npeak memory, MB: " + ", ".join(f"{k} {v:.1f}" for k, v in bench.peaks.items()))
    if bench.sizes:
        print("output sizes, MB: " + ", ".join(f"{k} {v:.2f}" for k, v in bench.sizes.items()))
    if args.micro and os.path.exists(args.micro) and not args.only:
        print()
        sys.stdout.flush()
        subprocess.run([args.micro, "--benchmark_min_time=0.2"], check=False)


if __name__ == "__main__":
    main()
