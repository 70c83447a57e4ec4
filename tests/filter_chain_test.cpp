// WAV files through decoder -> play filter -> wav filter -> (resampler) -> encoder, the chain a
// conversion builds, wired by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "decoders/dec_wav.h"
#include "encoders/enc_wav.h"
#include "filters/play_filter.h"
#include "filters/resampler.h"
#include "filters/wav_filter.h"
#include "tests/support/blocks.h"

namespace zdx {
namespace {

using test::Pcm;

// The settings one conversion varies. Both selection bounds at 0 keep the whole file, and an end
// of 0 alone leaves the cut open to the end of the input: 500 and 0 on two seconds give 1.5 s.
struct Job {
  int nOutRate = 44100;
  int nOutChannels = 2;
  int nVolume = 100;
  int nSelBeginMs = 0;
  int nSelEndMs = 0;
};

// Wires and runs one whole conversion. The output is complete only after return, when the system
// has gone out of scope and closed the files, so callers read it back only then.
void Convert(const std::string& strIn, const std::string& strOut, const Job& job) {
  auto pDecoder = std::make_unique<CDecWav>(strIn.c_str());
  ASSERT_TRUE(pDecoder->Open());
  auto pEncoder = std::make_unique<CEncWav>(strOut.c_str());
  WavSettings settings;
  settings.nSamplesPerSec = job.nOutRate;
  settings.nChannels = static_cast<int16_t>(job.nOutChannels);
  settings.wBitsPerSample = 16;
  ASSERT_TRUE(pEncoder->Open(settings));

  // A copy, since the filters and the resampler test below still need the format after the decoder
  // has been handed over.
  const WAVEFORMATEX in = pDecoder->m_wfx;
  test::TestSystem sys;
  auto* pPlay =
      new CPlayFilter(in, job.nSelBeginMs, job.nSelEndMs, 0, pDecoder->GetDuration(), false);
  auto* pWav = new CWavFilter(in, job.nOutChannels, job.nVolume);
  // Connections use plain pointers while the smart pointers still own both ends. Ownership of the
  // decoder and the encoder passes on only with release(), once Open can no longer fail and return
  // early.
  sys.Connect(pDecoder.get(), pPlay, in.nChannels);
  sys.Connect(pPlay, pWav, in.nChannels);
  std::vector<SBlock*> blocks = {pDecoder.release(), pPlay, pWav};
  // With equal rates no resampler is built, which is what lets the copy test ask for identical
  // bytes. When present, it sits after the wav filter and so works on the output's channel count,
  // not the input's.
  if (static_cast<int>(in.nSamplesPerSec) != job.nOutRate) {
    auto* pResampler = new CResampler(static_cast<int32_t>(in.nSamplesPerSec), job.nOutRate,
                                      job.nOutChannels == 2);
    sys.Connect(pWav, pResampler, job.nOutChannels);
    sys.Connect(pResampler, pEncoder.get(), job.nOutChannels);
    blocks.push_back(pResampler);
  } else {
    sys.Connect(pWav, pEncoder.get(), job.nOutChannels);
  }
  blocks.push_back(pEncoder.release());
  sys.RunBlocks(blocks);
  EXPECT_EQ(sys.m_nState, STATE_FINISHED);
  // The filter may still be read here because the system keeps its blocks until the end of this
  // scope.
  EXPECT_EQ(pPlay->GetProgress(), 100);
}  // the system closes both files here

TEST(FilterChain, CopiesA16BitFileBitExact) {
  test::TempDir dir;
  for (int nChannels : {1, 2}) {
    SCOPED_TRACE(nChannels);
    test::WriteWav(dir.File("in.wav"), test::MakeMusic(44100, 100000, nChannels));
    Job job;
    job.nOutChannels = nChannels;
    Convert(dir.File("in.wav"), dir.File("out.wav"), job);
    // Compares the files whole, so the header and its sizes must match as well as the samples.
    EXPECT_EQ(test::ReadBytes(dir.File("out.wav")), test::ReadBytes(dir.File("in.wav")));
  }
}

TEST(FilterChain, CutsTheSelectionExactly) {
  test::TempDir dir;
  const Pcm in = test::MakeMusic(44100, 100000, 2);
  test::WriteWav(dir.File("in.wav"), in);
  // The expected samples come from the file, not from the generated floats, which writing has
  // already rounded to 16 bits.
  const Pcm quantised = test::ReadWav(dir.File("in.wav"));
  Job job;
  job.nSelBeginMs = 250;
  job.nSelEndMs = 750;
  Convert(dir.File("in.wav"), dir.File("out.wav"), job);
  const Pcm out = test::ReadWav(dir.File("out.wav"));
  // At 44100 Hz, 250 ms is frame 11025 and 750 ms is frame 33075, which leaves 22050 frames. The
  // factor 2 below turns frames into interleaved stereo samples.
  ASSERT_EQ(out.Frames(), 22050u);
  const std::vector<float> want(quantised.samples.begin() + 2 * 11025,
                                quantised.samples.begin() + 2 * 33075);
  EXPECT_EQ(out.samples, want);
}

TEST(FilterChain, MixesChannelsOnTheWay) {
  test::TempDir dir;
  const Pcm in = test::MakeSines(44100, 50000, {440.0, 3000.0}, 0.7f);
  test::WriteWav(dir.File("in.wav"), in);
  const Pcm src = test::ReadWav(dir.File("in.wav"));

  Job toMono;
  toMono.nOutChannels = 1;
  Convert(dir.File("in.wav"), dir.File("mono.wav"), toMono);
  const Pcm mono = test::ReadWav(dir.File("mono.wav"));
  ASSERT_EQ(mono.nChannels, 1);
  ASSERT_EQ(mono.Frames(), src.Frames());
  for (size_t i = 0; i < mono.Frames(); ++i) {
    // (l + r) / 2 in 16-bit steps, halves upwards.
    const double fSum = (static_cast<double>(src.At(i, 0)) + src.At(i, 1)) * 32768.0;
    // Adding 0.5 before floor sends halves upwards on both sides of zero: a sum of 3 gives 2, a
    // sum of -3 gives -1.
    ASSERT_EQ(mono.At(i, 0) * 32768.0f, std::floor(fSum / 2.0 + 0.5)) << i;
  }

  Job spread;
  spread.nVolume = 50;
  Convert(dir.File("mono.wav"), dir.File("stereo.wav"), spread);
  const Pcm stereo = test::ReadWav(dir.File("stereo.wav"));
  ASSERT_EQ(stereo.nChannels, 2);
  ASSERT_EQ(stereo.Frames(), mono.Frames());
  for (size_t i = 0; i < stereo.Frames(); ++i) {
    // Half volume rounds the same way: a sample of 5 becomes 3 and -5 becomes -2.
    const double fHalf = std::floor(mono.At(i, 0) * 32768.0 / 2.0 + 0.5);
    ASSERT_EQ(stereo.At(i, 0) * 32768.0f, fHalf) << i;
    ASSERT_EQ(stereo.At(i, 1), stereo.At(i, 0)) << i;
  }
}

// SNR of channel 0 against a sine of amplitude fAmp and frequency fFreq sampled at fRate, leaving
// out 20 ms at both ends.
double SnrAgainstSine(const Pcm& pcm, double fAmp, double fFreq, double fRate) {
  const auto nSkip = static_cast<size_t>(fRate / 50.0);
  double fSignal = 0.0, fNoise = 0.0;
  // Adding the margin to i, rather than subtracting it from the unsigned length, keeps a short
  // signal from wrapping around. Too few frames leave both sums at zero, and the result is minus
  // infinity, which fails the limits below.
  for (size_t i = nSkip; i + nSkip < pcm.Frames(); ++i) {
    const double fIdeal = fAmp * std::sin(2.0 * M_PI * fFreq * static_cast<double>(i) / fRate);
    const double fError = pcm.At(i, 0) - fIdeal;
    fSignal += fIdeal * fIdeal;
    fNoise += fError * fError;
  }
  // The floor under the noise avoids a division by zero when the signal matches the sine exactly.
  return 10.0 * std::log10(fSignal / std::max(fNoise, 1e-30));
}

TEST(FilterChain, ResamplesCutsAndMixesTogether) {
  test::TempDir dir;
  // The same 1 kHz tone on both sides; the cut starts on a whole period.
  test::WriteWav(dir.File("in.wav"), test::MakeSines(44100, 2 * 44100, {1000.0, 1000.0}));
  // Frame counts are the kept time at the new rate: 2 s at 48000 Hz is 96000, 1.5 s at 8000 Hz is
  // 12000. Amplitudes follow the volume, 0.5 at 100 % and 0.75 at 150 %. A start at 500 ms skips
  // 500 whole periods, so the ideal sine still begins at phase zero.
  const struct {
    const char* pszName;
    Job job;
    size_t nFrames;
    double fAmp;
  } cases[] = {
      {"44100 -> 48000 stereo", {48000, 2, 100, 0, 0}, 96000, 0.5},
      {"44100 -> 22050 mono at 50 %, 0.5 s to 1.5 s", {22050, 1, 50, 500, 1500}, 22050, 0.25},
      {"44100 -> 8000 stereo at 150 %, 0.5 s open", {8000, 2, 150, 500, 0}, 12000, 0.75},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    Convert(dir.File("in.wav"), dir.File("out.wav"), c.job);
    const Pcm out = test::ReadWav(dir.File("out.wav"));
    EXPECT_EQ(out.nRate, c.job.nOutRate);
    EXPECT_EQ(out.nChannels, c.job.nOutChannels);
    EXPECT_EQ(out.Frames(), c.nFrames);
    const auto fRate = static_cast<double>(c.job.nOutRate);
    EXPECT_GT(SnrAgainstSine(out, c.fAmp, 1000.0, fRate), 75.0);
    if (out.nChannels == 2) {
      Pcm right = out;
      // The measurement reads channel 0 only, so the right side is copied over the left to be
      // judged by the same limit.
      for (size_t i = 0; i < out.Frames(); ++i) right.samples[2 * i] = out.At(i, 1);
      EXPECT_GT(SnrAgainstSine(right, c.fAmp, 1000.0, fRate), 75.0);
    }
  }
}

}  // namespace
}  // namespace zdx
