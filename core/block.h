// The dataflow framework every decoder, filter, encoder and the player is built on.
//
// A system owns an ordered list of blocks and the buffers between them and drives them from one
// thread: it resets every block and buffer (a negotiation that may take several passes), then runs
// the blocks in list order, pass after pass, until no sink is running, and finally stops them all.
//
// The block contract (what every block subclass does):
//  - Reset(), reader side: when an input it needs is null or not STATE_READY, return at once (the
//    upstream writer has not been reset yet; the system tries again next pass). Otherwise set its
//    own pending count on each input to 0 and make itself the input's m_pSlowest.
//  - Reset(), writer side: each output it uses gets m_nSize = kBufferSamples and STATE_READY. A
//    missing output makes Reset return without touching the block's own state.
//  - When every check passed, Reset() sets the block's m_nState = STATE_READY.
//  - Run() of a writer: n = min(what it can produce, GetFree() of each output); Write(n) on each
//    output and store the samples. At the end of its input: outputs STATE_END, itself
//    STATE_FINISHED.
//  - Run() of a reader: avail = min over its inputs of its pending count. If avail <= 0 and an
//  input
//    is no longer STATE_LIVE, finish (outputs STATE_END, itself STATE_FINISHED); with live inputs,
//    return and wait. Otherwise Read() what it can process from each input.
//  - Mono uses buffer 0 only; stereo uses 0 (left) and 1 (right) and moves equal counts on both.
//  - Run() never waits and never allocates.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace zdx {

// One code space for systems, blocks and buffers.
enum : int32_t {
  STATE_RUNNING = 1,    // system/block: running; Run is called
  STATE_FINISHED = 2,   // system: ended normally; block: done, Run no longer called
  STATE_STOPPED = 3,    // system: stopped; block: stops the whole system
  STATE_LIVE = 4,       // buffer: storage allocated, data flowing
  STATE_END = 5,        // buffer: the writer has finished; readers drain what is pending
  STATE_RESETTING = 6,  // system: reset in progress; block/buffer: not yet reset / configured
  STATE_READY = 7,      // block: reset done; buffer: configured, storage not yet allocated
};

// Capacity of every connection, in samples per channel.
inline constexpr int32_t kBufferSamples = 4096;

// Thrown by the reset protocol only; the conversion worker tells it apart from other failures.
class SResetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SObjectBase {
 public:
  SObjectBase() = default;
  SObjectBase(const SObjectBase&) = delete;
  SObjectBase& operator=(const SObjectBase&) = delete;
  virtual ~SObjectBase() = default;
};

class SSystemBase : public SObjectBase {
 public:
  virtual void Run() = 0;
  virtual void Stop() = 0;
  virtual void Reset() {}

  int32_t m_nState = STATE_RESETTING;
  bool m_bSink = false;  // a running sink keeps the system's run going
};

class SBlock : public SSystemBase {
 public:
  void Run() override {}
  void Stop() override {}
  void Reset() override {}
};

// Owner and scheduler: deletes its blocks (in list order), then its buffers.
class SBuffer;
class SSystem : public SSystemBase {
 public:
  ~SSystem() override;

  // Append; the system takes ownership. Blocks run in insertion order (upstream first).
  void AddBlock(SBlock* pBlock) { m_blocks.push_back(pBlock); }
  void AddBuffer(SBuffer* pBuffer) { m_buffers.push_back(pBuffer); }

  // Reset, Run, Stop through the virtual table; SResetError from Reset propagates.
  void Execute();

  // The reset protocol; throws SResetError("unable to reset all blocks" / "... buffers").
  void Reset() override;
  // The default scheduler: passes until no running sink remains or a block stops the system.
  void Run() override;
  // Stop() of every block in list order, whatever its state.
  void Stop() override;

 protected:
  // One pass over the blocks; returns whether a running sink remains. Sets STATE_STOPPED when a
  // block reports it.
  bool RunPass();

  std::vector<SBlock*> m_blocks;
  std::vector<SBuffer*> m_buffers;
};

}  // namespace zdx
