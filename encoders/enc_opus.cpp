#include "encoders/enc_opus.h"

#include <opusenc.h>

#include "core/last_error.h"

namespace zdx {

CEncOpus::~CEncOpus() {
  if (m_pEncoder) ope_encoder_destroy(m_pEncoder);
}

int CEncOpus::WriteOut(void* pClient, const unsigned char* pData, int32_t nBytes) {
  auto* pThis = static_cast<CEncOpus*>(pClient);
  const auto n = static_cast<size_t>(nBytes > 0 ? nBytes : 0);
  return pThis->WriteBytes(pData, n) == n ? 0 : 1;
}

// The file belongs to CEncoder, which closes it.
int CEncOpus::CloseOut(void* /*pClient*/) {
  return 0;
}

bool CEncOpus::Open(const OpusSettings& settings) {
  if (settings.nChannels < 1 || settings.nChannels > 2 || settings.nBitrate < kOpusMinBitrate ||
      settings.nBitrate > kOpusMaxBitrate) {
    SetLastErrorCode(EError::kEncodingParameters);
    return false;
  }
  if (!OpenOutput()) return false;
  m_wfx = PcmFormat(settings.nChannels, kOpusRate, 16);

  static const OpusEncCallbacks kCallbacks = {WriteOut, CloseOut};
  OggOpusComments* pComments = ope_comments_create();
  int nError = OPE_OK;
  if (pComments)
    m_pEncoder = ope_encoder_create_callbacks(&kCallbacks, this, pComments, kOpusRate,
                                              settings.nChannels, 0, &nError);
  // The encoder keeps its own copy of the comments.
  if (pComments) ope_comments_destroy(pComments);
  // A fixed serial number keeps the output a function of the input alone.
  if (!m_pEncoder || ope_encoder_ctl(m_pEncoder, OPE_SET_SERIALNO(0)) != OPE_OK ||
      ope_encoder_ctl(m_pEncoder, OPUS_SET_BITRATE(settings.nBitrate * 1000)) != OPE_OK ||
      ope_encoder_ctl(m_pEncoder, OPUS_SET_VBR(settings.bVBR ? 1 : 0)) != OPE_OK ||
      // libopus constrains its VBR by default; the usual tools leave it free, which lets a
      // simple passage take fewer bits than the target and a dense one more.
      ope_encoder_ctl(m_pEncoder, OPUS_SET_VBR_CONSTRAINT(0)) != OPE_OK) {
    SetLastErrorCode(EError::kSourceFormat);
    return false;
  }
  SetLastErrorCode(EError::kOk);
  return true;
}

void CEncOpus::Run() {
  if (!m_pEncoder || m_bDrained || HasWriteError()) {
    m_nState = STATE_FINISHED;
    return;
  }
  const int32_t n = FramesToEncode();
  if (n <= 0) return;
  ReadFrames(m_left, m_right, n);
  const float* pPcm = m_left;
  if (m_pIn1) {
    for (int32_t i = 0; i < n; ++i) {
      m_interleaved[2 * i] = m_left[i];
      m_interleaved[2 * i + 1] = m_right[i];
    }
    pPcm = m_interleaved;
  }
  if (ope_encoder_write_float(m_pEncoder, pPcm, n) != OPE_OK) m_nState = STATE_FINISHED;
  m_bWroteAny = true;
}

void CEncOpus::Stop() {
  if (!m_pEncoder || m_bDrained) return;
  m_bDrained = true;
  if (!HasWriteError()) {
    // libopusenc cannot end a stream that holds no sample (it stops the process on an
    // assertion): an empty input becomes one silent sample, 1/48 ms.
    if (!m_bWroteAny) {
      const float silence[2] = {};
      ope_encoder_write_float(m_pEncoder, silence, 1);
    }
    ope_encoder_drain(m_pEncoder);
  }
  FlushFile();
}

std::string CEncOpus::LibraryVersion() {
  // "libopusenc 0.2.1"
  const std::string strText = ope_get_version_string();
  const size_t nSpace = strText.rfind(' ');
  return nSpace == std::string::npos ? strText : strText.substr(nSpace + 1);
}

}  // namespace zdx
