// Shared test helpers: generated signals, an independent WAV reader/writer, measurements, and a
// block harness that runs a decoder -> ... -> encoder chain without the worker thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zdx::test {

// A fresh folder under the system's temporary folder, removed with its contents at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string File(const std::string& strName) const { return (m_path / strName).string(); }
  const std::filesystem::path& Path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

// Interleaved float PCM.
struct Pcm {
  int nChannels = 1;
  int nRate = 44100;
  std::vector<float> samples;  // interleaved
  size_t Frames() const { return nChannels ? samples.size() / static_cast<size_t>(nChannels) : 0; }
  float At(size_t nFrame, int nChannel) const {
    return samples[nFrame * static_cast<size_t>(nChannels) + static_cast<size_t>(nChannel)];
  }
};

// A windowed-in sine per channel: channel c has frequency pFreqs[c] (a different tone per channel
// shows a swap or a leak), amplitude fAmp.
Pcm MakeSines(int nRate, size_t nFrames, const std::vector<double>& freqs, float fAmp = 0.5f);
// A music-like mix (a few partials with a slow envelope) that lossy codecs treat like real sound.
Pcm MakeMusic(int nRate, size_t nFrames, int nChannels);

// Writes PCM to a canonical 44-byte-header WAV (8, 16, 24 or 32 bits), independent of the library.
void WriteWav(const std::string& strPath, const Pcm& pcm, int nBits = 16);
// Reads a PCM WAV (8/16/24/32-bit integer or 32-bit float), independent of the library. Fails the
// current test on a malformed file.
Pcm ReadWav(const std::string& strPath);
std::vector<uint8_t> ReadBytes(const std::string& strPath);
void WriteBytes(const std::string& strPath, const std::vector<uint8_t>& bytes);

// Signal-to-noise ratio of test against ref in dB over their common frames, after shifting test
// by nOffset frames (test[i + nOffset] compared with ref[i]).
double SnrDb(const Pcm& ref, const Pcm& test, long nOffset = 0);
// The offset (within +-nMaxShift frames) that maximises the correlation of channel 0.
long BestOffset(const Pcm& ref, const Pcm& test, long nMaxShift);

// Runs a shell command and returns its exit status; its output goes to strOutput when given.
int RunCommand(const std::string& strCommand, std::string* pOutput = nullptr);
// Whether a program is on PATH (ffmpeg, lame ...).
bool HaveProgram(const std::string& strName);

// Who makes a set of files: outside programs alone (from samples the test computes), so that every
// build of this tree would make the same files; or this build's own code too.
enum class EMadeBy { kThisBuild, kOutsidePrograms };

// ctest runs every test in a process of its own, so fixtures made in SetUpTestSuite would be made
// again for each test. This makes them once per build: `make` fills `dir`, whose files are then
// kept under the build folder, and later processes copy them into their `dir` instead. The kept
// set is named by `strName` and the text of the test source `pszSourceFile` (__FILE__), so an
// edited recipe makes them anew. A set outside programs make is kept in $ZDX_TEST_SHARED_FIXTURES
// when that is set, where the test command's three builds share it. False when `make` answered
// false.
bool MakeFixturesOnce(const std::string& strName, const char* pszSourceFile, EMadeBy madeBy,
                      const TempDir& dir, const std::function<bool()>& make);

}  // namespace zdx::test
