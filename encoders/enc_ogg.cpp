#include "encoders/enc_ogg.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>

#include "core/last_error.h"

namespace zdx {
namespace {

// Frames handed to libvorbis at a time while the input lasts.
constexpr int32_t kSubmitFrames = 1024;

}  // namespace

CEncOgg::~CEncOgg() {
  if (m_bLibInit) {
    ogg_stream_clear(&m_os);
    vorbis_block_clear(&m_vb);
    vorbis_dsp_clear(&m_vd);
  }
  // Clearing twice is harmless, so a setup refused by libvorbisenc is released here either way.
  if (m_bInfoInit) vorbis_info_clear(&m_vi);
  if (m_bLibInit) vorbis_comment_clear(&m_vc);
}

float CEncOgg::BaseQuality(int32_t nQuality) {
  return static_cast<float>(std::clamp(nQuality, kOggMinQuality, kOggMaxQuality)) * 0.01f;
}

bool CEncOgg::Open(const OggSettings& settings) {
  if (!OpenOutput()) return false;

  m_wfx = PcmFormat(settings.nChannels, settings.nSamplesPerSec, 16);

  vorbis_info_init(&m_vi);
  m_bInfoInit = true;
  if (vorbis_encode_init_vbr(&m_vi, settings.nChannels, settings.nSamplesPerSec,
                             BaseQuality(settings.nQuality)) != 0) {
    SetLastErrorCode(EError::kSourceFormat);
    return false;
  }
  vorbis_analysis_init(&m_vd, &m_vi);
  vorbis_block_init(&m_vd, &m_vb);
  // A fixed serial number keeps the output a function of the input alone.
  ogg_stream_init(&m_os, 0);
  vorbis_comment_init(&m_vc);
  m_bLibInit = true;

  ogg_packet ident{}, comment{}, codebooks{};
  vorbis_analysis_headerout(&m_vd, &m_vc, &ident, &comment, &codebooks);
  ogg_stream_packetin(&m_os, &ident);
  ogg_stream_packetin(&m_os, &comment);
  ogg_stream_packetin(&m_os, &codebooks);
  // Audio must start on a fresh page, so the headers are flushed now.
  while (ogg_stream_flush(&m_os, &m_og) != 0) WritePage();
  if (HasWriteError()) return false;
  SetLastErrorCode(EError::kOk);
  return true;
}

void CEncOgg::Run() {
  if (!m_bLibInit || m_bEndRequested) {
    m_nState = STATE_FINISHED;
    return;
  }
  // What libvorbis makes of the samples depends on how much it holds each time it is asked for
  // blocks, so they go in kSubmitFrames at a time, each piece followed by the blocks it completes:
  // the file is then a function of the samples alone, however the graph paced them. A shorter
  // piece goes in only at the end of the input.
  const bool bEnded = InputEnded();
  int32_t nPending = PendingFrames();
  while (nPending >= kSubmitFrames || (bEnded && nPending > 0)) {
    const int32_t n = std::min(nPending, kSubmitFrames);
    float** ppBuffer = vorbis_analysis_buffer(&m_vd, n);
    ReadFrames(ppBuffer[0], m_pIn1 ? ppBuffer[1] : nullptr, n);
    // Only two inputs exist; wider layouts (refused by the control) get silence, not garbage.
    for (int c = 2; c < m_vi.channels; ++c) std::fill(ppBuffer[c], ppBuffer[c] + n, 0.0f);
    vorbis_analysis_wrote(&m_vd, n);
    nPending -= n;
    Analyse();
  }
  if (!bEnded) return;

  vorbis_analysis_wrote(&m_vd, 0);
  m_bEndRequested = true;
  // libogg closes the stream on the packet marked last; should anything remain, it goes out now
  // rather than keep the block running.
  if (!Analyse()) WritePages(true);
  FlushFile();
  m_nState = STATE_FINISHED;
}

bool CEncOgg::Analyse() {
  bool bEos = false;
  while (vorbis_analysis_blockout(&m_vd, &m_vb) == 1) {
    vorbis_analysis(&m_vb, nullptr);
    vorbis_bitrate_addblock(&m_vb);
    while (vorbis_bitrate_flushpacket(&m_vd, &m_op) == 1) {
      ogg_stream_packetin(&m_os, &m_op);
      if (!bEos) bEos = WritePages(false);
    }
  }
  return bEos;
}

void CEncOgg::Stop() {
  FlushFile();
}

bool CEncOgg::WritePages(bool bForce) {
  bool bEos = false;
  while ((bForce ? ogg_stream_flush(&m_os, &m_og) : ogg_stream_pageout(&m_os, &m_og)) != 0) {
    WritePage();
    if (ogg_page_eos(&m_og)) {
      bEos = true;
      break;
    }
  }
  return bEos;
}

void CEncOgg::WritePage() {
  WriteBytes(m_og.header, static_cast<size_t>(m_og.header_len));
  WriteBytes(m_og.body, static_cast<size_t>(m_og.body_len));
}

}  // namespace zdx
