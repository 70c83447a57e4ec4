// Writes a short music-like stereo clip (a melody over slow chords, with overtones and note
// envelopes) as a 16-bit WAV file: zendrafix_demo_clip PATH. About 880 kB for its 5 seconds.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/byte_order.h"
#include "formats/wav_header.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 5;
constexpr double kPi = 3.14159265358979323846;

double NoteHz(int nSemitonesFromA4) {
  // Dividing by 12.0 keeps the fraction that integer division would lose: 3 semitones up give
  // about 523.25 Hz.
  return 440.0 * std::pow(2.0, nSemitonesFromA4 / 12.0);
}

// A plucked tone: a few partials that fade, the upper ones faster.
double Pluck(double fHz, double t) {
  double fValue = 0.0;
  for (int k = 1; k <= 4; ++k)
    fValue += std::sin(2.0 * kPi * fHz * k * t) * std::exp(-t * (1.5 + k)) / k;
  // The ramp reaches full level after 5 ms; starting at once would click.
  return fValue * std::min(1.0, t * 200.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zendrafix_demo_clip PATH\n");
    return 2;
  }
  const int kMelody[] = {3, 7, 10, 15, 14, 10, 7, 5, 3, 7, 12, 10, 8, 7, 5, 3, 2, 5, 7, 10};
  // One chord per second and four melody notes per second: 5 rows and 20 notes fill the clip
  // exactly.
  const int kChords[][3] = {{-9, -5, -2}, {-4, 0, 3}, {-7, -3, 0}, {-2, 2, 5}, {-9, -5, -2}};
  const double kNoteSeconds = 0.25;

  const uint32_t nFrames = kRate * kSeconds;
  zdx::WAVEFORMATEX wfx;
  wfx.wFormatTag = zdx::WAVE_FORMAT_PCM;
  wfx.nChannels = 2;
  wfx.nSamplesPerSec = kRate;
  wfx.wBitsPerSample = 16;
  wfx.nBlockAlign = 4;
  wfx.nAvgBytesPerSec = kRate * 4;
  std::vector<uint8_t> out(zdx::kWavHeaderBytes + nFrames * 4);
  zdx::WriteWavHeader(out.data(), wfx, nFrames * 4);
  uint8_t* pSample = out.data() + zdx::kWavHeaderBytes;

  for (uint32_t n = 0; n < nFrames; ++n) {
    const double t = static_cast<double>(n) / kRate;
    // 0.25 is a power of two, so the division is exact and tNote stays within 0 to 0.25.
    const int nNote = static_cast<int>(t / kNoteSeconds);
    const double tNote = t - nNote * kNoteSeconds;
    const double fMelody = Pluck(NoteHz(kMelody[nNote % 20]), tNote);
    const int nChord = static_cast<int>(t);
    const double tChord = t - nChord;
    double fChord = 0.0;
    // Halving the time halves the pitch as well as the fading: a voice of -9 becomes -21, about
    // 130.8 Hz, and sounds at about 65.4 Hz.
    for (int nVoice = 0; nVoice < 3; ++nVoice)
      fChord += Pluck(NoteHz(kChords[nChord % 5][nVoice] - 12), tChord * 0.5);
    // Fades out over the last quarter second: at 4.875 s the factor is 0.5.
    const double fFade = std::min(1.0, (kSeconds - t) * 4.0);
    // The melody leans left, the chords right.
    const double fLeft = (0.45 * fMelody + 0.2 * fChord) * fFade;
    const double fRight = (0.25 * fMelody + 0.3 * fChord) * fFade;
    for (const double fValue : {fLeft, fRight}) {
      // Clamping first keeps the product within 32000 either way, so the cast to 16 bits cannot
      // overflow.
      const auto nSample = static_cast<int16_t>(std::lround(std::clamp(fValue, -1.0, 1.0) * 32000));
      zdx::StoreLe16(pSample, static_cast<uint16_t>(nSample));
      pSample += 2;
    }
  }

  FILE* pFile = std::fopen(argv[1], "wb");
  // fclose is checked too, because buffered bytes may fail to reach the disk only then.
  if (!pFile || std::fwrite(out.data(), 1, out.size(), pFile) != out.size() ||
      std::fclose(pFile) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
