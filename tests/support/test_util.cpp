/*
 * Gives the tests their raw material: temporary folders, synthetic sound, WAV and byte files,
 * measures of how alike two signals are, shell commands and fixture sets kept between runs. Sound
 * travels as interleaved float samples in a Pcm; WriteWav turns it into integers, and ReadWav
 * turns such files and 32-bit float ones back. BestOffset finds the shift that SnrDb then takes,
 * with the same sign: frame i of the reference belongs to frame i + offset of the other.
 * MakeFixturesOnce fills a test's own folder, either from a kept set or by calling the maker and
 * keeping its result.
 */
#include "tests/support/test_util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

namespace zdx::test {

TempDir::TempDir() {
  std::string strTemplate = (std::filesystem::temp_directory_path() / "zdx-test-XXXXXX").string();
  // mkdtemp writes the real name over the X's in the string, so m_path is set after it.
  if (!mkdtemp(strTemplate.data())) ADD_FAILURE() << "mkdtemp failed";
  m_path = strTemplate;
}

TempDir::~TempDir() {
  std::error_code ec;
  // With an error code remove_all reports a failed removal instead of throwing, which would end
  // the program from a destructor.
  std::filesystem::remove_all(m_path, ec);
}

Pcm MakeSines(int nRate, size_t nFrames, const std::vector<double>& freqs, float fAmp) {
  Pcm pcm;
  pcm.nChannels = static_cast<int>(freqs.size());
  pcm.nRate = nRate;
  pcm.samples.resize(nFrames * freqs.size());
  // 10 ms (441 frames at 44100), but at most a quarter of the signal, so the two ramps never meet.
  // Below 4 frames it is 0 and there is no ramp.
  const size_t nRamp = std::min<size_t>(nFrames / 4, static_cast<size_t>(nRate / 100));
  for (size_t i = 0; i < nFrames; ++i) {
    double w = 1.0;  // short raised-cosine ramps keep the ends free of clicks
    if (nRamp && i < nRamp)
      w = 0.5 - 0.5 * std::cos(M_PI * static_cast<double>(i) / static_cast<double>(nRamp));
    if (nRamp && nFrames - 1 - i < nRamp)
      w = 0.5 -
          0.5 * std::cos(M_PI * static_cast<double>(nFrames - 1 - i) / static_cast<double>(nRamp));
    for (size_t c = 0; c < freqs.size(); ++c)
      pcm.samples[i * freqs.size() + c] = static_cast<float>(
          fAmp * w * std::sin(2.0 * M_PI * freqs[c] * static_cast<double>(i) / nRate));
  }
  return pcm;
}

Pcm MakeMusic(int nRate, size_t nFrames, int nChannels) {
  Pcm pcm;
  pcm.nChannels = nChannels;
  pcm.nRate = nRate;
  pcm.samples.resize(nFrames * static_cast<size_t>(nChannels));
  // A slow chord progression of decaying notes with a few harmonics each.
  const std::array<double, 4> roots = {220.0, 261.63, 196.0, 246.94};
  // Half a second per note; the four roots repeat every two seconds.
  const size_t nNote = static_cast<size_t>(nRate) / 2;
  for (size_t i = 0; i < nFrames; ++i) {
    const size_t nIndex = i / nNote;
    const double t = static_cast<double>(i % nNote) / nRate;
    const double fRoot = roots[nIndex % roots.size()];
    // Rises in a line over the first 5 ms (t * 200 reaches 1 at 0.005) so that a new note does not
    // start with a jump, then decays.
    const double env = std::exp(-3.0 * t) * std::min(1.0, t * 200.0);
    for (int c = 0; c < nChannels; ++c) {
      double v = 0.0;
      // Each further channel is tuned 0.2 % higher, so the channels differ. The four harmonics add
      // up to at most 1.39, which the factor 0.3 below keeps under 0.42, clear of clipping.
      for (int h = 1; h <= 4; ++h)
        v += std::sin(2.0 * M_PI * fRoot * h * (1.0 + 0.002 * c) * static_cast<double>(i) / nRate) /
             (h * 1.5);
      pcm.samples[i * static_cast<size_t>(nChannels) + static_cast<size_t>(c)] =
          static_cast<float>(0.3 * env * v);
    }
  }
  return pcm;
}

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
uint32_t Get16(const uint8_t* p) {
  return p[0] | (p[1] << 8);
}
uint32_t Get32(const uint8_t* p) {
  return Get16(p) | (Get16(p + 2) << 16);
}

int32_t Quantise(float x, double fScale, double fMin, double fMax) {
  // Rounds to the nearest step, halves upwards. Full scale needs the clamp: 1.0 at 16 bits gives
  // 32768, which becomes 32767.
  double v = std::floor(static_cast<double>(x) * fScale + 0.5);
  v = std::max(fMin, std::min(fMax, v));
  return static_cast<int32_t>(v);
}

}  // namespace

void WriteWav(const std::string& strPath, const Pcm& pcm, int nBits) {
  const uint32_t nBytesPer = static_cast<uint32_t>(nBits / 8);
  const uint32_t nData = static_cast<uint32_t>(pcm.samples.size()) * nBytesPer;
  std::vector<uint8_t> out;
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for the
  // data chunk's header make 36.
  Put32(out, 36 + nData);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(out, 16);
  Put16(out, 1);
  Put16(out, static_cast<uint32_t>(pcm.nChannels));
  Put32(out, static_cast<uint32_t>(pcm.nRate));
  Put32(out, static_cast<uint32_t>(pcm.nRate) * static_cast<uint32_t>(pcm.nChannels) * nBytesPer);
  Put16(out, static_cast<uint32_t>(pcm.nChannels) * nBytesPer);
  Put16(out, static_cast<uint32_t>(nBits));
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  Put32(out, nData);
  for (float x : pcm.samples) {
    switch (nBits) {
      case 8:
        // 8-bit WAV samples are unsigned with silence at 128, so -1.0 is stored as 0.
        out.push_back(static_cast<uint8_t>(Quantise(x, 128.0, -128, 127) + 128));
        break;
      case 16:
        Put16(out, static_cast<uint32_t>(Quantise(x, 32768.0, -32768, 32767)));
        break;
      case 24: {
        const uint32_t v = static_cast<uint32_t>(Quantise(x, 8388608.0, -8388608, 8388607));
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v >> 16));
        break;
      }
      default:
        // Every other nBits is written as 32-bit integers, so it should be 32 here, as the header
        // sizes come from nBits.
        Put32(out, static_cast<uint32_t>(Quantise(x, 2147483648.0, -2147483648.0, 2147483647.0)));
    }
  }
  WriteBytes(strPath, out);
}

Pcm ReadWav(const std::string& strPath) {
  Pcm pcm;
  const std::vector<uint8_t> bytes = ReadBytes(strPath);
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    ADD_FAILURE() << strPath << " is not a RIFF/WAVE file";
    return pcm;
  }
  uint32_t nTag = 0, nBits = 0;
  size_t nPos = 12;
  // Steps from chunk to chunk and passes over those it does not know. The format must come before
  // the data, as the samples cannot be read without it; the first data chunk ends the search.
  while (nPos + 8 <= bytes.size()) {
    const uint8_t* p = bytes.data() + nPos;
    const uint32_t nSize = Get32(p + 4);
    if (std::memcmp(p, "fmt ", 4) == 0 && nPos + 8 + 16 <= bytes.size()) {
      nTag = Get16(p + 8);
      pcm.nChannels = static_cast<int>(Get16(p + 10));
      pcm.nRate = static_cast<int>(Get32(p + 12));
      nBits = Get16(p + 22);
      // The extensible format keeps the real tag in the first two bytes of its sub-format field,
      // 24 bytes into the chunk.
      if (nTag == 0xFFFE && nSize >= 40) nTag = Get16(p + 8 + 24);
    } else if (std::memcmp(p, "data", 4) == 0) {
      // A size larger than the file, as in a cut file, is limited to the bytes that are there.
      const size_t nBytes = std::min<size_t>(nSize, bytes.size() - nPos - 8);
      const uint8_t* d = p + 8;
      const size_t nPer = nBits / 8;
      if (nPer == 0 || pcm.nChannels == 0) {
        ADD_FAILURE() << strPath << ": data before a usable format chunk";
        return pcm;
      }
      for (size_t i = 0; i + nPer <= nBytes; i += nPer) {
        float v = 0;
        if (nTag == 3 && nBits == 32) {
          std::memcpy(&v, d + i, 4);
        } else if (nBits == 8) {
          v = (static_cast<float>(d[i]) - 128.0f) / 128.0f;
        } else if (nBits == 16) {
          v = static_cast<float>(static_cast<int16_t>(Get16(d + i))) / 32768.0f;
        } else if (nBits == 24) {
          // The three bytes go to the top of the 32-bit value so that the sign bit lands in its
          // place; dividing by 256 brings the value back. FF FF FF gives -256, then -1.
          const int32_t s = static_cast<int32_t>((d[i] << 8) | (d[i + 1] << 16) | (d[i + 2] << 24));
          v = static_cast<float>(s / 256) / 8388608.0f;
        } else {
          v = static_cast<float>(static_cast<double>(static_cast<int32_t>(Get32(d + i))) /
                                 2147483648.0);
        }
        pcm.samples.push_back(v);
      }
      // Drops the samples of an incomplete last frame.
      pcm.samples.resize(pcm.samples.size() -
                         pcm.samples.size() % static_cast<size_t>(pcm.nChannels));
      return pcm;
    }
    // Chunks are padded to an even length, and the size does not count the pad byte: a size of 5
    // moves on by 14.
    nPos += 8 + nSize + (nSize & 1);
  }
  ADD_FAILURE() << strPath << " has no data chunk";
  return pcm;
}

std::vector<uint8_t> ReadBytes(const std::string& strPath) {
  // A file that cannot be opened reads as an empty vector, with no failure reported here.
  std::ifstream in(strPath, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& strPath, const std::vector<uint8_t>& bytes) {
  std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

double SnrDb(const Pcm& ref, const Pcm& test, long nOffset) {
  double fSignal = 0.0, fNoise = 0.0;
  const int nCh = std::min(ref.nChannels, test.nChannels);
  for (size_t i = 0; i < ref.Frames(); ++i) {
    const long j = static_cast<long>(i) + nOffset;
    // Frames with no partner in the other signal are left out of both sums, so a length difference
    // does not lower the result.
    if (j < 0 || static_cast<size_t>(j) >= test.Frames()) continue;
    for (int c = 0; c < nCh; ++c) {
      const double r = ref.At(i, c);
      const double e = r - test.At(static_cast<size_t>(j), c);
      fSignal += r * r;
      fNoise += e * e;
    }
  }
  // Identical frames would divide by zero, so 200 stands for a perfect match. No overlap at all
  // ends here too, so a caller should check the lengths as well.
  if (fNoise == 0.0) return 200.0;
  return 10.0 * std::log10(fSignal / fNoise);
}

long BestOffset(const Pcm& ref, const Pcm& test, long nMaxShift) {
  // Channel 0 of every third reference frame and of every test frame, each in a row of its own.
  // Four shifts are summed side by side (a shift's own sum still adds its products in frame
  // order, so every sum, and the answer, is what one shift at a time gives): the damaged-file
  // tests search thousands of shifts under a sanitizer.
  std::vector<double> refs;
  refs.reserve(ref.Frames() / 3 + 1);
  for (size_t i = 0; i < ref.Frames(); i += 3) refs.push_back(static_cast<double>(ref.At(i, 0)));
  std::vector<double> tests(test.Frames());
  for (size_t j = 0; j < tests.size(); ++j) tests[j] = test.At(j, 0);
  const long nRefs = static_cast<long>(refs.size());
  const long nTests = static_cast<long>(tests.size());
  // The reference rows k whose frame 3k + s lies in the test: [first, end).
  auto first = [](long s) { return s < 0 ? (-s + 2) / 3 : 0L; };
  // Both round up. With s = -4 the first row is 2 (frame 2, as row 1 would be frame -1); with 10
  // test frames and s = 2 the end is 3, for frames 2, 5 and 8.
  auto end = [&](long s) { return std::min(nRefs, nTests - s > 0 ? (nTests - s + 2) / 3 : 0L); };
  auto add = [&](double& fSum, long s, long kFrom, long kTo) {
    for (long k = kFrom; k < kTo; ++k)
      fSum += refs[static_cast<size_t>(k)] * tests[static_cast<size_t>(3 * k + s)];
  };

  long nBest = 0;
  // Lower than any real sum, so the first shift tried is always taken. When all sums are equal, as
  // with silence or an empty test, the answer is therefore -nMaxShift.
  double fBest = -1e300;
  for (long s0 = -nMaxShift; s0 <= nMaxShift; s0 += 4) {
    // The last group may be smaller: an nMaxShift of 3 has 7 shifts, handled as 4 and 3.
    const long nLanes = std::min(4L, nMaxShift - s0 + 1);
    double sums[4] = {};
    // Rows every lane has, and before them each lane's own first rows.
    long kLo = 0;
    long kHi = nRefs;
    // Narrows the range to the rows all lanes share. For shifts -4 to -1 the first rows are 2, 1,
    // 1 and 1, so kLo is 2 and the last three lanes add row 1 on their own.
    for (long l = 0; l < nLanes; ++l) {
      kLo = std::max(kLo, first(s0 + l));
      kHi = std::min(kHi, end(s0 + l));
    }
    // Lanes without a common row get an empty shared range at kLo; the parts before and after it
    // then still cover each lane's rows exactly once.
    if (kHi < kLo) kHi = kLo;
    for (long l = 0; l < nLanes; ++l)
      add(sums[l], s0 + l, first(s0 + l), std::min(kLo, end(s0 + l)));
    if (nLanes == 4) {
      for (long k = kLo; k < kHi; ++k) {
        const double r = refs[static_cast<size_t>(k)];
        // Neighbouring shifts read neighbouring test frames, so p[l] belongs to shift s0 + l. All
        // four lie inside tests because k is in every lane's range.
        const double* p = tests.data() + (3 * k + s0);
        sums[0] += r * p[0];
        sums[1] += r * p[1];
        sums[2] += r * p[2];
        sums[3] += r * p[3];
      }
    } else {
      for (long l = 0; l < nLanes; ++l) add(sums[l], s0 + l, kLo, kHi);
    }
    for (long l = 0; l < nLanes; ++l) {
      // The lane's own last rows come after the shared ones, which keeps its additions in frame
      // order.
      add(sums[l], s0 + l, std::max(kHi, first(s0 + l)), end(s0 + l));
      // Strictly greater, so of equal sums the lowest shift wins.
      if (sums[l] > fBest) {
        fBest = sums[l];
        nBest = s0 + l;
      }
    }
  }
  return nBest;
}

int RunCommand(const std::string& strCommand, std::string* pOutput) {
  // The shell runs the text as it stands, so callers quote paths themselves. The added redirection
  // sends error output into the same pipe.
  FILE* pPipe = popen((strCommand + " 2>&1").c_str(), "r");
  if (!pPipe) return -1;
  std::array<char, 4096> chunk{};
  size_t n = 0;
  // Reads to the end even when nobody wants the output: a command that fills the pipe would
  // otherwise block.
  while ((n = std::fread(chunk.data(), 1, chunk.size(), pPipe)) > 0)
    if (pOutput) pOutput->append(chunk.data(), n);
  const int nStatus = pclose(pPipe);
  // -1 also stands for a command that did not exit normally, such as one killed by a signal.
  return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

bool HaveProgram(const std::string& strName) {
  return RunCommand("command -v " + strName + " >/dev/null") == 0;
}

namespace {

uint64_t HashOfFile(const char* pszPath) {
  std::ifstream in(pszPath, std::ios::binary);
  uint64_t nHash = 14695981039346656037ull;  // FNV-1a
  for (char c; in.get(c);) nHash = (nHash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return nHash;
}

void CopyFiles(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Regular files directly in the folder only; a fixture in a subfolder would not be kept.
  for (const auto& entry : std::filesystem::directory_iterator(from))
    if (entry.is_regular_file())
      std::filesystem::copy_file(entry.path(), to / entry.path().filename(),
                                 std::filesystem::copy_options::overwrite_existing);
}

}  // namespace

bool MakeFixturesOnce(const std::string& strName, const char* pszSourceFile, EMadeBy madeBy,
                      const TempDir& dir, const std::function<bool()>& make) {
  namespace fs = std::filesystem;
  // 16 hexadecimal digits and the terminator. The key is a hash of the source file's contents, so
  // any edit there makes a new set under a new name.
  char szKey[17];
  std::snprintf(szKey, sizeof szKey, "%016llx",
                static_cast<unsigned long long>(HashOfFile(pszSourceFile)));
  fs::path folder = fs::path(ZDX_BINARY_DIR) / "test-fixtures";
  const char* pszShared = std::getenv("ZDX_TEST_SHARED_FIXTURES");
  // The shared folder applies only to sets made by outside programs; all others stay in this
  // build's own folder.
  if (madeBy == EMadeBy::kOutsidePrograms && pszShared != nullptr && *pszShared != '\0')
    folder = pszShared;
  const fs::path kept = folder / (strName + "-" + szKey);
  std::error_code error;
  // The marker, not the folder, tells that a set is complete.
  if (fs::exists(kept / ".complete", error)) {
    CopyFiles(kept, dir.Path());
    return true;
  }
  if (!make()) return false;
  // Kept under another name first and renamed whole: processes making the same set at the same
  // time each finish, the first rename wins and nobody reads half a set.
  const fs::path staging = kept.string() + ".part" + std::to_string(getpid());
  fs::create_directories(staging, error);
  // Keeping the set is optional: the files are already in dir, so the test can go on without a
  // stored copy.
  if (error) return true;
  CopyFiles(dir.Path(), staging);
  // Written after the copies, so the marker never appears before the files it vouches for.
  std::ofstream(staging / ".complete").put('\n');
  // Renaming onto a folder that already has files fails; the later process then removes its
  // staging copy and goes on with its own files in dir.
  fs::rename(staging, kept, error);
  if (error) fs::remove_all(staging, error);
  return true;
}

}  // namespace zdx::test
