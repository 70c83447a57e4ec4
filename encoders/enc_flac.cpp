/*
 * Encodes PCM through libFLAC and fills in a seek table once the length of the stream is known.
 * Open() reserves the table as placeholders in the header. While Run() feeds samples, libFLAC
 * calls back WriteOut(), which writes the bytes and also notes the header and the frames that seek
 * points can use. Stop() finishes the encoder first, since that still delivers the last frame, and
 * then overwrites the placeholders in place.
 */
#include "encoders/enc_flac.h"

#include <FLAC/metadata.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "core/last_error.h"
#include "core/pcm.h"

namespace zdx {
namespace {

// 8 + 8 + 2 bytes, all big-endian.
constexpr size_t kPointBytes = 18;  // sample number, byte offset, frame samples

void StoreBe64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
}

}  // namespace

CEncFlac::~CEncFlac() {
  // The encoder goes first: it refers to the seek table object, which libFLAC does not copy.
  if (m_pEncoder) FLAC__stream_encoder_delete(m_pEncoder);
  if (m_pSeekTable) FLAC__metadata_object_delete(m_pSeekTable);
}

bool CEncFlac::Open(const FlacSettings& settings) {
  // The search leaves out the last element of kFlacSampleSizes. Sizes and levels are refused
  // before the output is opened.
  if (!std::count(std::begin(kFlacSampleSizes), std::end(kFlacSampleSizes) - 1,
                  settings.wBitsPerSample) ||
      settings.nLevel < kFlacMinLevel || settings.nLevel > kFlacMaxLevel) {
    SetLastErrorCode(EError::kEncodingParameters);
    return false;
  }
  if (!OpenOutput()) return false;
  m_nBits = settings.wBitsPerSample;
  m_wfx = PcmFormat(settings.nChannels, settings.nSamplesPerSec, m_nBits);

  m_pEncoder = FLAC__stream_encoder_new();
  m_pSeekTable = FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE);
  if (!m_pEncoder || !m_pSeekTable ||
      !FLAC__metadata_object_seektable_template_append_placeholders(m_pSeekTable, kSeekPoints)) {
    SetLastErrorCode(EError::kSourceFormat);
    return false;
  }
  // The range checks stand first so that no negative value reaches the unsigned casts. libFLAC
  // accepts these settings only before the stream is initialised.
  const bool bSet =
      settings.nChannels >= 1 && settings.nChannels <= 2 &&
      settings.nSamplesPerSec >= kFlacMinRate && settings.nSamplesPerSec <= kFlacMaxRate &&
      FLAC__stream_encoder_set_channels(m_pEncoder, static_cast<uint32_t>(settings.nChannels)) &&
      FLAC__stream_encoder_set_bits_per_sample(m_pEncoder, static_cast<uint32_t>(m_nBits)) &&
      FLAC__stream_encoder_set_sample_rate(m_pEncoder,
                                           static_cast<uint32_t>(settings.nSamplesPerSec)) &&
      FLAC__stream_encoder_set_compression_level(m_pEncoder,
                                                 static_cast<uint32_t>(settings.nLevel)) &&
      FLAC__stream_encoder_set_metadata(m_pEncoder, &m_pSeekTable, 1);
  // Initialising already writes the header through WriteOut(), so a full disk can show up here.
  if (!bSet || FLAC__stream_encoder_init_stream(m_pEncoder, WriteOut, SeekOut, TellOut, nullptr,
                                                this) != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    SetLastErrorCode(HasWriteError() ? EError::kWrite : EError::kSourceFormat);
    return false;
  }
  if (HasWriteError()) return false;
  m_left.resize(kBufferSamples);
  m_right.resize(kBufferSamples);
  SetLastErrorCode(EError::kOk);
  return true;
}

FLAC__StreamEncoderWriteStatus CEncFlac::WriteOut(const FLAC__StreamEncoder*,
                                                  const FLAC__byte pBuffer[], size_t nBytes,
                                                  uint32_t nSamples, uint32_t /*nFrame*/,
                                                  void* pClient) {
  auto* pThis = static_cast<CEncFlac*>(pClient);
  // The flag is still false while finish() runs, so the last frame is counted. The header rewrites
  // that follow it carry no samples and, once audio was written, are not added to m_header.
  if (!pThis->m_bFinished) {
    if (nSamples == 0 && pThis->m_frames.empty() && pThis->m_nSamples == 0) {
      pThis->m_header.insert(pThis->m_header.end(), pBuffer, pBuffer + nBytes);
    } else if (nSamples > 0) {
      // libFLAC hands on each frame in one piece. Seek points fall on whole seconds, so only the
      // frames that hold the start of a second are kept.
      const uint64_t nAudioStart = pThis->m_header.size();
      // Seek points count their byte offset from the first audio frame, so the header's length is
      // taken off.
      const SFrameStart start{pThis->m_nSamples, pThis->m_nBytes - nAudioStart, nSamples};
      const uint64_t nRate = pThis->m_wfx.nSamplesPerSec;
      // At 44100 Hz a frame of 4096 samples starting at 40960 ends at 45055: 45055 / 44100 is 1
      // and 40959 / 44100 is 0, so it holds the start of second 1 and is kept. Sample 0 is tested
      // apart because 0 - 1 would wrap.
      if (start.nSample == 0 ||
          (start.nSample + nSamples - 1) / nRate != (start.nSample - 1) / nRate)
        pThis->m_frames.push_back(start);
      pThis->m_nSamples += nSamples;
    }
    pThis->m_nBytes += nBytes;
  }
  // A short write is fatal to libFLAC, which makes the process call in Run() fail and ends the
  // encoding.
  return pThis->WriteBytes(pBuffer, nBytes) == nBytes
             ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
             : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

FLAC__StreamEncoderSeekStatus CEncFlac::SeekOut(const FLAC__StreamEncoder*, FLAC__uint64 nOffset,
                                                void* pClient) {
  FILE* pFile = static_cast<CEncFlac*>(pClient)->m_pFile;
  return fseeko(pFile, static_cast<off_t>(nOffset), SEEK_SET) == 0
             ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
             : FLAC__STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED;
}

FLAC__StreamEncoderTellStatus CEncFlac::TellOut(const FLAC__StreamEncoder*, FLAC__uint64* pOffset,
                                                void* pClient) {
  const off_t nAt = ftello(static_cast<CEncFlac*>(pClient)->m_pFile);
  if (nAt < 0) return FLAC__STREAM_ENCODER_TELL_STATUS_UNSUPPORTED;
  *pOffset = static_cast<FLAC__uint64>(nAt);
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

void CEncFlac::Run() {
  if (!m_pEncoder || m_bFinished || HasWriteError()) {
    m_nState = STATE_FINISHED;
    return;
  }
  const int32_t n = FramesToEncode();
  if (n <= 0) return;
  ReadFrames(m_fLeft, m_fRight, n);
  const auto nFrames = static_cast<size_t>(n);
  // For mono the right buffer is left unconverted; libFLAC reads only as many channels as were
  // set.
  for (const auto& [pIn, pOut] : {std::pair{m_fLeft, m_left.data()},
                                  std::pair{m_pIn1 ? m_fRight : nullptr, m_right.data()}}) {
    if (!pIn) continue;
    // Every size other than 16 takes the 24-bit path, so a new size needs its own branch.
    if (m_nBits == 16) {
      FloatsToPcm16(pIn, pOut, nFrames);
    } else {
      FloatsToPcm24(pIn, pOut, nFrames);
    }
  }
  const FLAC__int32* const ppChannels[2] = {m_left.data(), m_right.data()};
  if (!FLAC__stream_encoder_process(m_pEncoder, ppChannels, static_cast<uint32_t>(n)))
    m_nState = STATE_FINISHED;  // a refused write (full disk) is already recorded
}

void CEncFlac::Stop() {
  if (!m_pEncoder || m_bFinished) return;
  // finish() still writes the last frame; its rewrite of the stream information comes after.
  FLAC__stream_encoder_finish(m_pEncoder);
  // Set after finish(), which needs WriteOut() to go on counting, and it makes a second Stop() do
  // nothing.
  m_bFinished = true;
  if (!HasWriteError()) WriteSeekTable();
  FlushFile();
}

void CEncFlac::WriteSeekTable() {
  // Find the reserved table among the metadata blocks: "fLaC", then blocks of a 4-byte header
  // (last-block flag and type, 24-bit length) and their bodies.
  size_t nAt = 4;
  // 0 can stand for "not found" because the file starts with the marker, never with a table.
  size_t nTable = 0, nLength = 0;
  while (nAt + 4 <= m_header.size()) {
    const uint8_t nType = m_header[nAt] & 0x7f;
    // The bytes 00 07 08 give 7 * 256 + 8 = 1800, room for 100 points.
    const size_t nBody =
        (size_t{m_header[nAt + 1]} << 16) | (size_t{m_header[nAt + 2]} << 8) | m_header[nAt + 3];
    if (nType == FLAC__METADATA_TYPE_SEEKTABLE) {
      nTable = nAt + 4;
      nLength = nBody;
      break;
    }
    if (m_header[nAt] & 0x80) break;
    nAt += 4 + nBody;
  }
  // The table must have exactly the reserved size, as writing it in place must not touch the
  // blocks around it. With samples present, m_frames holds at least the frame at sample 0.
  if (nTable == 0 || nLength != kSeekPoints * kPointBytes || m_nSamples == 0) return;

  // Whole seconds apart, so that every target lies in a kept frame.
  const uint64_t nRate = m_wfx.nSamplesPerSec;
  // Both divisions round up, so the points reach across the whole stream. With 100 points, 2050
  // seconds need (2050 + 99) / 100 = 21 seconds between them, unless kSeekSpacingSeconds is
  // larger.
  const uint64_t nSeconds = (m_nSamples + nRate - 1) / nRate;
  const uint64_t nSpacing =
      nRate * std::max<uint64_t>(kSeekSpacingSeconds, (nSeconds + kSeekPoints - 1) / kSeekPoints);
  std::vector<uint8_t> table(nLength, 0xff);  // placeholders: sample number all ones
  // Offset and length of unused points are zeroed; only the sample number marks a placeholder.
  for (size_t i = 0; i < kSeekPoints; ++i) std::fill_n(&table[i * kPointBytes + 8], 10, uint8_t{0});
  size_t nPoints = 0;
  size_t nFrame = 0;
  uint64_t nLastSample = UINT64_MAX;
  // Targets only rise, so nFrame never has to go back.
  for (uint64_t nTarget = 0; nTarget < m_nSamples && nPoints < kSeekPoints; nTarget += nSpacing) {
    // The last kept frame that starts at or before the target.
    while (nFrame + 1 < m_frames.size() && m_frames[nFrame + 1].nSample <= nTarget) ++nFrame;
    const SFrameStart& start = m_frames[nFrame];
    // Two targets can fall into one long frame. Sample numbers in a seek table must be unique, so
    // the second is skipped without using up a point.
    if (start.nSample == nLastSample) continue;
    nLastSample = start.nSample;
    uint8_t* p = &table[nPoints++ * kPointBytes];
    StoreBe64(p, start.nSample);
    StoreBe64(p + 8, start.nOffset);
    // 4096 samples are stored as 10 00.
    p[16] = static_cast<uint8_t>(start.nSamples >> 8);
    p[17] = static_cast<uint8_t>(start.nSamples);
  }
  // The position returns to the end afterwards, so that nothing written later lands in the audio
  // behind the table.
  const off_t nEnd = ftello(m_pFile);
  if (fseeko(m_pFile, static_cast<off_t>(nTable), SEEK_SET) != 0) return;
  WriteBytes(table.data(), table.size());
  if (nEnd >= 0) fseeko(m_pFile, nEnd, SEEK_SET);
}

}  // namespace zdx
