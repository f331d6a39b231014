// Readers and writers of the control block. Each works on a ControlBlockView: a ControlBridge (its
// mapped view) or a raw ControlBlock (a heap copy in tests); a null view means "not open".
// Service writers return kControlOk, kControlInvalidArgument or kControlNotOpen; effect writers do
// nothing when not open; readers return false and leave their outputs untouched when not open.
// Everything here is a few atomic operations: safe on the real-time thread, no allocation, no wait.
#ifndef PELWARK_BRIDGE_CONTROL_ACCESS_H
#define PELWARK_BRIDGE_CONTROL_ACCESS_H

#include <cstdint>

#include "control_block.h"
#include "control_bridge.h"
#include "control_records.h"

namespace pelwark {

class ControlBlockView {
 public:
  // Implicit on purpose: every operation below takes a bridge or a raw block alike.
  ControlBlockView(const ControlBridge& bridge) : block_(bridge.Block()) {}
  ControlBlockView(ControlBlock* block) : block_(block) {}
  ControlBlock* block() const { return block_; }

 private:
  ControlBlock* block_;
};

// Layout of a newly created block, written by its creator only; the magic goes in last.
void WriteInitialControlBlock(ControlBlockView view);

enum class ControlBlockLayout { NotReady, Compatible, Incompatible };
// NotReady while the magic is not "PWC1" yet; then the version and size decide.
ControlBlockLayout InspectControlBlock(ControlBlockView view);

// Service writers.
uint32_t PublishEffectControl(ControlBlockView view, bool bypass, bool bypass_all, float enhance_strength);
uint32_t PublishAlgorithmSettings(ControlBlockView view, const AlgorithmSettings& settings);
uint32_t PublishEq(ControlBlockView view, const EqSettings& settings);
uint32_t PostCaptureCommand(ControlBlockView view, uint16_t action, uint16_t seconds);

// Effect writers.
void RecordInitialize(ControlBlockView view, uint32_t data_size, uint32_t declared_size,
                      uint32_t structure, uint32_t processing_mode, bool for_discovery_only);
void RecordInitializeResult(ControlBlockView view, uint32_t stage, uint32_t hresult);
void RecordInitializeSuccess(ControlBlockView view);
void RecordQuery(ControlBlockView view, uint32_t slot, uint32_t value, int32_t hresult);
void RecordFormatNegotiation(ControlBlockView view, uint32_t stage);
void RecordLockAttempt(ControlBlockView view);
void RecordLockInputFormat(ControlBlockView view, uint32_t sample_rate, uint8_t channels,
                           uint8_t valid_bits, uint8_t container_bytes, uint32_t format_type);
void RecordLockOutputFormat(ControlBlockView view, uint32_t sample_rate, uint8_t channels,
                            uint8_t valid_bits, uint8_t container_bytes, uint32_t format_type);
void RecordLockResult(ControlBlockView view, uint32_t stage, uint32_t hresult);
void RecordLock(ControlBlockView view, uint32_t sample_rate, uint32_t channels,
                bool algorithm_requested, uint32_t pipeline_mode, uint32_t last_algorithm_error);
void RecordAppliedSettings(ControlBlockView view, bool bypass, bool bypass_all, float strength);
void RecordProcessingGain(ControlBlockView view, float gain_db, uint32_t block_count);
void RecordModeFlag(ControlBlockView view, uint32_t mode, uint32_t bank);
void RecordProcessedBlock(ControlBlockView view);
void RecordCaptureStatus(ControlBlockView view, uint16_t state, uint16_t seconds, uint32_t detail);

// Readers.
// Fills the record whenever open; true only when the strength is finite and within 0..1.
bool ReadEffectControl(ControlBlockView view, EffectControl& out);
// Fills the record whenever open; returns the word's valid bit (false: the record holds defaults).
bool ReadAlgorithmSettings(ControlBlockView view, AlgorithmSettings& out);
// At most four attempts against a concurrent PublishEq; false leaves out untouched. The bands are
// returned as stored: callers validate them.
bool ReadEq(ControlBlockView view, EqSettings& out);
bool ReadCaptureCommand(ControlBlockView view, uint64_t& sequence, uint32_t& action, uint32_t& seconds);
bool ReadDiagnostics(ControlBlockView view, ApoDiagnostics& out);

}  // namespace pelwark

#endif  // PELWARK_BRIDGE_CONTROL_ACCESS_H
