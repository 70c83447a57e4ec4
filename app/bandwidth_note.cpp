/*
 * Builds one sentence from left to right: how high the content reaches, the likely lossy source if
 * one was found, then a verdict on the chosen rate, where each ending returns by itself.
 */
#include "app/bandwidth_note.h"

#include "app/window_logic.h"
#include "zendrafix/zendrafix.h"

namespace zdx {
namespace {

QString Kilohertz(int32_t nHz) {
  return QString::number(nHz / 1000.0, 'f', 1) + QStringLiteral(" kHz");
}

}  // namespace

QString BandwidthNote(const SBandFacts& facts, int32_t nKbps) {
  if (facts.bSilent) return QStringLiteral("The input is silent: any bit rate keeps all of it.");
  QString strNote = QStringLiteral("Content up to ") + Kilohertz(facts.nBandwidthHz);
  if (facts.bLossy)
    strNote += QStringLiteral(", looks like a %1 %2 source")
                   .arg(BitrateText(facts.nLossyKbps), facts.strLossyCodec);
  strNote += QStringLiteral(": ") + BitrateText(nKbps);
  // The test for above 0 matters: nKeepingKbps is 0 when no rate suffices, and any rate would pass
  // the comparison alone.
  if (facts.nKeepingKbps > 0 && nKbps >= facts.nKeepingKbps)
    return strNote + QStringLiteral(" keeps all of it.");
  strNote += QStringLiteral(" cuts at ") + Kilohertz(zdx_mp3_lowpass_hz(nKbps));
  if (facts.nKeepingKbps > 0)
    return strNote + QStringLiteral("; %1 keeps all of it.").arg(BitrateText(facts.nKeepingKbps));
  return strNote + QStringLiteral(", and every rate cuts some of it.");
}

}  // namespace zdx
