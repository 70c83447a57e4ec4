// One channel of float samples between one writer and its readers.
//
// Indices are running positions already wrapped to the storage; the writer asks GetFree() how much
// it may write (the capacity less what the slowest reader has not read yet), and each reader keeps
// its own pending count of samples written but not yet read.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/block.h"

namespace zdx {

class SBuffer : public SObjectBase {
 public:
  virtual int32_t Wrap(int32_t i) const = 0;
  // State READY, write index 0, every pending count 0 (the reader entries stay).
  virtual void Reset();
  virtual int32_t GetType() const = 0;
  // Copy n samples into the storage from running index nStart on (the writer's side of Write).
  virtual void Store(int32_t nStart, const float* pSrc, int32_t n) = 0;
  // Copy n samples out of the storage from running index nStart on (the reader's side of Read).
  virtual void Load(int32_t nStart, float* pDst, int32_t n) const = 0;

  // The reader's pending count, created with 0 when the reader is new.
  int32_t& GetPending(SBlock* pReader);
  // How many samples the writer may write now.
  int32_t GetFree() const { return m_nSize - (m_pSlowest ? PendingOf(m_pSlowest) : 0); }
  // The writer stores n samples from the returned running index on; every reader's count grows.
  int32_t Write(int32_t n);
  // The reader consumes n samples starting at the returned running index.
  int32_t Read(int32_t n, SBlock* pReader);

  int32_t m_nSize = 0;
  int32_t m_nWritePos = 0;
  int32_t m_nState = STATE_RESETTING;
  // Insertion order is the map's order (it decides ties in the slowest-reader election).
  std::vector<std::pair<SBlock*, int32_t>> m_readers;
  SBlock* m_pSlowest = nullptr;

 private:
  int32_t PendingOf(const SBlock* pReader) const;
};

class SRingBuffer : public SBuffer {
 public:
  explicit SRingBuffer(int32_t nRequestedSize) { m_nSize = nRequestedSize; }

  int32_t Wrap(int32_t i) const override { return i & m_nMask; }
  // Allocates the storage: a requested size of 0 means 2048; sizes round up to a power of two.
  void Reset() override;
  int32_t GetType() const override { return 0x100010; }

  void Store(int32_t nStart, const float* pSrc, int32_t n) override;
  void Load(int32_t nStart, float* pDst, int32_t n) const override;

  int32_t m_nMask = 0;

 private:
  std::unique_ptr<float[]> m_pData;
};

}  // namespace zdx
