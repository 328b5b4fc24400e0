// The strip stage the single-image reader builds: it takes its block source
// from the data source, and opens the container's stream around every read
// (closing it afterwards unless the container keeps it open).
#pragma once

#include "raster/kv3/QXKV3StripStage.h"

class QXKV3DecoderStage : public QXKV3StripStage {
 public:
  using QXKV3StripStage::QXKV3StripStage;

  int32_t initialise() override;
  int32_t beginRead() override;
  int32_t endRead() override;
};
