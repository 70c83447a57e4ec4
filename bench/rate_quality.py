"""The resampling quality row: what each program's rate converter does to the top octave and to
what lies above the lower rate's Nyquist frequency, measured on signals made here (no numpy: the
levels come from a windowed single-frequency DFT, Goertzel's recurrence, over 0.1 s segments).

Gain at a frequency is the output's power there over the input's, over the same stretches of
time, for white noise and for a logarithmic sweep; the alias is the level of a 23 kHz tone's fold
at 21.1 kHz after 48 -> 44.1 kHz, and of a 21 kHz tone's image at 23.1 kHz after 44.1 -> 48 kHz,
both against the tone.
"""
import array
import math
import os
import random
import struct
import subprocess

FREQS = (1000.0, 10000.0, 18000.0, 20000.0)
SEGMENT = 0.1  # seconds: whole samples at 44.1 and 48 kHz, 10 Hz bins
SECONDS = 2.0
# (from, to, tone, where its fold or image lands)
DIRECTIONS = ((48000, 44100, 23000.0, 21100.0), (44100, 48000, 21000.0, 23100.0))


def write_wav(path, rate, samples):
    """Mono 32-bit integer PCM, full scale 2^31."""
    data = array.array("i", (max(-2**31, min(2**31 - 1, int(round(v * 2**31)))) for v in samples))
    if data.itemsize != 4 or struct.pack("=i", 1) != struct.pack("<i", 1):
        raise SystemExit("rate_quality: needs a little-endian machine with 4-byte ints")
    raw = data.tobytes()
    with open(path, "wb") as fh:
        fh.write(b"RIFF" + struct.pack("<I", 36 + len(raw)) + b"WAVE")
        fh.write(b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 4, 4, 32))
        fh.write(b"data" + struct.pack("<I", len(raw)) + raw)


def read_wav(path):
    """(rate, first channel as floats) of a 16-, 24- or 32-bit integer WAV, plain or extensible."""
    with open(path, "rb") as fh:
        body = fh.read()
    pos, rate, channels, bits, samples = 12, 0, 0, 0, None
    while pos + 8 <= len(body):
        cid, size = body[pos:pos + 4], struct.unpack("<I", body[pos + 4:pos + 8])[0]
        chunk = body[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            _, channels, rate, _, _, bits = struct.unpack("<HHIIHH", chunk[:16])
        elif cid == b"data":
            width = bits // 8
            usable = len(chunk) - len(chunk) % (width * channels)
            if width == 4:
                ints = array.array("i", chunk[:usable])
            elif width == 2:
                ints = array.array("h", chunk[:usable])
            else:
                ints = [int.from_bytes(chunk[i:i + 3], "little", signed=True)
                        for i in range(0, usable, 3)]
            scale = float(2 ** (bits - 1))
            samples = [v / scale for v in ints[::channels]]
        pos += 8 + size + (size & 1)
    if samples is None:
        raise SystemExit(f"rate_quality: no samples in {path}")
    return rate, samples


def power_at(rate, x, freq):
    n = int(round(SEGMENT * rate))
    coeff = 2.0 * math.cos(2.0 * math.pi * freq / rate)
    window = [0.5 - 0.5 * math.cos(2.0 * math.pi * i / n) for i in range(n)]
    total = 0.0
    for start in range(0, len(x) - n + 1, n):
        s1 = s2 = 0.0
        seg = x[start:start + n]
        for i in range(n):
            s1, s2 = window[i] * seg[i] + coeff * s1 - s2, s1
        total += s1 * s1 + s2 * s2 - coeff * s1 * s2
    return total


def gain_db(src, f_in, dst, f_out):
    """dst's level at f_out against src's at f_in. A segment's power grows with the square of its
    length in samples, for a tone and for a flat spectrum alike: hence the rates' ratio squared."""
    (r_in, x), (r_out, y) = src, dst
    p_in, p_out = power_at(r_in, x, f_in), power_at(r_out, y, f_out)
    if p_in <= 0.0:
        return float("nan")
    return 10.0 * math.log10(max(p_out, 1e-300) * (r_in / r_out) ** 2 / p_in)


def make_inputs(work):
    """{(rate, kind): path} for kind noise, sweep, tone; made once."""
    paths = {}
    for rate, _, tone, _ in DIRECTIONS:
        n = int(SECONDS * rate)
        rise = math.log(21500.0 / 20.0)
        gen = random.Random(7)
        kinds = {
            "noise": lambda: (gen.uniform(-0.5, 0.5) for _ in range(n)),
            "sweep": lambda: (0.5 * math.sin(2 * math.pi * 20.0 * SECONDS / rise *
                                             (math.exp(rise * i / rate / SECONDS) - 1.0))
                              for i in range(n)),
            # A short fade at both ends keeps the tone's edges out of the band.
            "tone": lambda: (0.5 * math.sin(2 * math.pi * tone * i / rate) *
                             min(1.0, i / (0.02 * rate), (n - i) / (0.02 * rate))
                             for i in range(n)),
        }
        for kind, make in kinds.items():
            path = os.path.join(work, f"q-{kind}-{rate}.wav")
            if not os.path.exists(path):
                write_wav(path + ".part", rate, list(make()))
                os.replace(path + ".part", path)
            paths[(rate, kind)] = path
    return paths


def programs(zendrafix, work):
    """(name, function(src, dst, rate) -> command) for each converter compared."""
    return [
        ("zendrafix", lambda s, d, r: [zendrafix, "convert", s, d, "--rate", str(r), "--bits",
                                       "32", "-q", "-y"]),
        ("ffmpeg (default)", lambda s, d, r: ["ffmpeg", "-nostdin", "-y", "-v", "error", "-i", s,
                                              "-ar", str(r), "-c:a", "pcm_s32le", d]),
        ("sox rate", lambda s, d, r: ["sox", "-D", s, "-b", "32", d, "rate", str(r)]),
    ]


def measure(zendrafix, work):
    """[(direction, program, {kind: [gain dB at FREQS]}, alias dB)]; programs not installed are
    left out."""
    inputs = make_inputs(work)
    rows = []
    for src_rate, dst_rate, tone, fold in DIRECTIONS:
        direction = f"{src_rate / 1000:g} -> {dst_rate / 1000:g} kHz"
        for name, command in programs(zendrafix, work):
            tool = command("", "", 0)[0]
            if not (os.path.isabs(tool) or any(
                    os.access(os.path.join(p, tool), os.X_OK)
                    for p in os.environ.get("PATH", "").split(os.pathsep))):
                continue
            gains = {}
            for kind in ("noise", "sweep", "tone"):
                src = inputs[(src_rate, kind)]
                dst = os.path.join(work, f"q-out-{kind}-{dst_rate}.wav")
                subprocess.run(command(src, dst, dst_rate), check=True, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                a, b = read_wav(src), read_wav(dst)
                if kind == "tone":
                    alias = gain_db(a, tone, b, fold)
                else:
                    gains[kind] = [gain_db(a, f, b, f) for f in FREQS]
                os.remove(dst)
            rows.append((direction, name, gains, alias))
    return rows


def print_table(rows):
    print("| direction | program | gain at " + " / ".join(f"{f / 1000:g}" for f in FREQS) +
          " kHz, noise (dB) | same, sweep (dB) | 23 kHz fold at 21.1 kHz / 21 kHz image at "
          "23.1 kHz (dB) |")
    print("|---|---|---|---|---:|")
    fmt = lambda gains: " / ".join(f"{g:+.2f}" for g in gains)
    for direction, name, gains, alias in rows:
        print(f"| {direction} | {name} | {fmt(gains['noise'])} | {fmt(gains['sweep'])} | "
              f"{alias:.1f} |")
