// A track's loudness as the C API hands it out (zdx_loudness): the meter of its conversion, kept
// alive until the host has worked out its album's gain.
#pragma once

#include <memory>

#include "core/loudness_meter.h"

struct zdx_loudness {
  std::shared_ptr<zdx::CLoudnessMeter> pMeter;
};
