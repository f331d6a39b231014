// Readers and writers of the control block: one atomic operation per word, a compare-exchange loop
// where a word is shared by several counters, and a sequence counter around the EQ area.
#include "control_access.h"

#include "control_atomic.h"
#include "control_bits.h"

namespace pelwark {
namespace {

namespace atomic = control_atomic;
using control_bits::BitsFloat;
using control_bits::FloatBits;

// Reads and writes the shared control block one word at a time, so the control service and the
// effects can exchange settings and diagnostics without locks. The creator fills the block with
// WriteInitialControlBlock and publishes the magic last, and openers call InspectControlBlock
// before relying on any other word. The service publishes settings and capture commands that the
// effects poll with the Read functions, while the effects record their initialize, negotiation,
// lock and processing progress, which the service reads back through ReadDiagnostics. Most records
// pack two or three values into one 64-bit word, so each update is a single exchange or a
// compare-exchange loop. The EQ area is too large for one word, so eq_sequence guards it:
// PublishEq makes it odd while it writes, and ReadEq checks that it stayed even and unchanged
// around its copy.
constexpr int kEqReadAttempts = 4;
// Sixteen mode bits per bank times four banks fill all 64 bits of mode_masks.
constexpr uint32_t kModeCount = 16;
constexpr uint32_t kModeBankCount = 4;
// A recorded word is zero until its first write, so this bit tells a real record from the initial
// zeros.
constexpr uint64_t kValidBit = 1ull << 63;
constexpr uint64_t kLow31 = 0x7FFFFFFFu;
// Only bit 32 is set. In the layout ReadDiagnostics decodes, that is bypass on, bypass_all off and
// strength bits zero (0.0f).
constexpr uint64_t kDefaultEffectControl = 0x0000000100000000ull;

uint32_t High(uint64_t word) { return static_cast<uint32_t>(word >> 32); }
uint32_t Low(uint64_t word) { return static_cast<uint32_t>(word); }
// Masks off bit 63, which holds the flag that FlaggedHigh sets.
uint32_t High31(uint64_t word) { return static_cast<uint32_t>(word >> 32 & kLow31); }
bool Bit(uint64_t word, unsigned bit) { return (word >> bit & 1) != 0; }

// Bits 32-62 take value, bit 63 the flag.
uint64_t FlaggedHigh(bool flag, uint32_t value) {
  // A value wider than 31 bits loses its top bit. For example, flag true and value 5 give
  // 0x80000005 in the high half.
  return ((flag ? 1ull << 31 : 0) | (value & kLow31)) << 32;
}

// For example, kInitializeStarted with kControlStagePending gives 0x000000018000000A.
uint64_t StageWord(uint32_t stage, uint32_t hresult) {
  return static_cast<uint64_t>(stage) << 32 | hresult;
}

// Field by field: the sequence counter, not the stores, makes the set consistent for readers.
void StoreEqBands(ControlBlock* block, const EqBand* bands) {
  // Reads exactly kControlEqBandCount entries from bands, so the caller must supply that many.
  for (uint32_t i = 0; i < kControlEqBandCount; ++i) {
    EqBand& band = block->eq_bands[i];
    atomic::StoreRelaxed(&band.type, bands[i].type);
    atomic::StoreRelaxed(&band.freq_hz, bands[i].freq_hz);
    atomic::StoreRelaxed(&band.gain_db, bands[i].gain_db);
    atomic::StoreRelaxed(&band.q, bands[i].q);
  }
}

// A negotiation or a lock starts: the formats recorded before it no longer stand.
void BeginLockStage(ControlBlock* block, uint32_t stage) {
  // A zero format word means that no format has been recorded for this attempt yet. Both are
  // cleared before the stage turns pending.
  atomic::Exchange(&block->lock_input_format, 0);
  atomic::Exchange(&block->lock_output_format, 0);
  atomic::Exchange(&block->lock_result, StageWord(stage, kControlStagePending));
}

void RecordLockFormat(uint64_t* word, uint32_t sample_rate, uint8_t channels, uint8_t valid_bits,
                      uint8_t container_bytes, uint32_t format_type) {
  // One packed word per format means a reader never sees fields from two different formats mixed.
  atomic::Exchange(word, PackStreamFormat(sample_rate, channels, valid_bits, container_bytes, format_type));
}

}  // namespace

void WriteInitialControlBlock(ControlBlockView view) {
  ControlBlock* block = view.block();
  if (!block) return;
  // Zeroing the magic first makes InspectControlBlock report NotReady for the whole time the block
  // is being rewritten.
  atomic::Exchange(&block->magic, 0u);
  atomic::StoreRelaxed(&block->layout_version, kControlLayoutVersion);
  atomic::StoreRelaxed(&block->block_size, kControlBlockSize);
  uint64_t* const counters[] = {
      &block->initialize_count,    &block->lock_count,         &block->lock_stream,
      &block->lock_algorithm,      &block->query_stats,        &block->initialize_attempts,
      &block->initialize_sizes,    &block->initialize_request, &block->initialize_result,
      &block->lock_result,         &block->lock_input_format,  &block->lock_output_format,
      &block->applied_settings,    &block->processing_gain,    &block->mode_masks,
      &block->total_processed_blocks, &block->reserved_word,   &block->capture_command,
      &block->capture_report};
  // All counts start at zero and all flagged records start with their valid bit clear.
  for (uint64_t* word : counters) atomic::Exchange(word, 0);
  atomic::Exchange(&block->lock_attempt_count, 0u);
  atomic::Exchange(&block->format_negotiation_counts, 0u);
  atomic::Exchange(&block->algorithm_settings, PackAlgorithmSettings(AlgorithmSettings{}));
  atomic::Exchange(&block->effect_control, kDefaultEffectControl);
  atomic::Exchange(&block->eq_sequence, 0);
  atomic::Exchange(&block->eq_generation, 0);
  EqBand bands[kControlEqBandCount];
  InitEqBands(bands, kControlEqBandCount);
  // Each band takes the default init and then its own default frequency by index.
  for (uint32_t i = 0; i < kControlEqBandCount; ++i) bands[i].freq_hz = DefaultBandFrequency(i);
  StoreEqBands(block, bands);
  // The EQ starts bypassed, with a 20 ms fade.
  atomic::Exchange(&block->eq_header, PackEqHeader(true, 20.0f));
  // Openers wait for the magic: everything above must be visible before it.
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  atomic::Exchange(&block->magic, kControlBlockMagic);
}

ControlBlockLayout InspectControlBlock(ControlBlockView view) {
  const ControlBlock* block = view.block();
  // Nothing else is read until the magic matches. Only the low 32 bits of block_size are compared.
  if (!block || atomic::Load(&block->magic) != kControlBlockMagic) return ControlBlockLayout::NotReady;
  const bool compatible = atomic::Load(&block->layout_version) == kControlLayoutVersion &&
                          Low(atomic::Load(&block->block_size)) == kControlBlockSize;
  return compatible ? ControlBlockLayout::Compatible : ControlBlockLayout::Incompatible;
}

// ---- Service writers ----

uint32_t PublishEffectControl(ControlBlockView view, bool bypass, bool bypass_all, float enhance_strength) {
  ControlBlock* block = view.block();
  if (!block) return kControlNotOpen;
  // The check is written in negated form so that NaN is also rejected.
  if (!(enhance_strength >= 0.0f && enhance_strength <= 1.0f)) return kControlInvalidArgument;
  atomic::Exchange(&block->effect_control, PackEffectControl(bypass, bypass_all, enhance_strength));
  return kControlOk;
}

uint32_t PublishAlgorithmSettings(ControlBlockView view, const AlgorithmSettings& settings) {
  ControlBlock* block = view.block();
  if (!block) return kControlNotOpen;
  // The settings are packed and stored without any validation here.
  atomic::Exchange(&block->algorithm_settings, PackAlgorithmSettings(settings));
  return kControlOk;
}

uint32_t PublishEq(ControlBlockView view, const EqSettings& settings) {
  ControlBlock* block = view.block();
  if (!block) return kControlNotOpen;
  // Odd: a write is in progress. A service that died mid-write left it odd already; carrying on
  // from there lets the effects read the EQ again instead of giving up on it for good.
  if ((atomic::Load(&block->eq_sequence) & 1u) == 0) atomic::FetchAdd(&block->eq_sequence, 1);
  // The band stores must not become visible before the odd counter.
  __atomic_thread_fence(__ATOMIC_RELEASE);
  StoreEqBands(block, settings.bands);
  atomic::Exchange(&block->eq_header, PackEqHeader(settings.bypass, settings.fade_ms));
  // The generation is bumped inside the odd window, so a copy that ReadEq accepts carries the
  // generation that matches its bands.
  atomic::FetchAdd(&block->eq_generation, 1);
  atomic::FetchAdd(&block->eq_sequence, 1);  // even again
  return kControlOk;
}

uint32_t PostCaptureCommand(ControlBlockView view, uint16_t action, uint16_t seconds) {
  ControlBlock* block = view.block();
  if (!block) return kControlNotOpen;
  // The service is the only writer of this word, so read-then-exchange advances by exactly one.
  const uint32_t sequence = High(atomic::Load(&block->capture_command)) + 1u;
  // The sequence is 32 bits wide and wraps, so after 0xFFFFFFFF the next command carries 0.
  atomic::Exchange(&block->capture_command, PackCaptureCommand(action, seconds, sequence));
  return kControlOk;
}

// ---- Effect writers ----

void RecordInitialize(ControlBlockView view, uint32_t data_size, uint32_t declared_size,
                      uint32_t structure, uint32_t processing_mode, bool for_discovery_only) {
  ControlBlock* block = view.block();
  if (!block) return;
  // Data size goes in the high half and declared size in the low half.
  atomic::Exchange(&block->initialize_sizes, static_cast<uint64_t>(data_size) << 32 | declared_size);
  atomic::Exchange(&block->initialize_request, FlaggedHigh(for_discovery_only, structure) | processing_mode);
  atomic::Exchange(&block->initialize_result, StageWord(kInitializeStarted, kControlStagePending));
  // A discovery-only attempt adds 1 << 32 to the high half and a runtime attempt adds 1 to the low
  // half. A low count past 0xFFFFFFFF would carry into the discovery count.
  atomic::FetchAdd(&block->initialize_attempts, for_discovery_only ? 1ull << 32 : 1);
}

void RecordInitializeResult(ControlBlockView view, uint32_t stage, uint32_t hresult) {
  // Replaces the pending word that RecordInitialize set with the final stage and HRESULT.
  if (ControlBlock* block = view.block()) atomic::Exchange(&block->initialize_result, StageWord(stage, hresult));
}

void RecordInitializeSuccess(ControlBlockView view) {
  if (ControlBlock* block = view.block()) atomic::FetchAdd(&block->initialize_count, 1);
}

void RecordQuery(ControlBlockView view, uint32_t slot, uint32_t value, int32_t hresult) {
  ControlBlock* block = view.block();
  if (!block) return;
  // On a failed exchange, expected is reloaded and UpdateQuerySlot is recomputed from the newer
  // word, so concurrent queries are never lost. An hresult of zero or more counts as success.
  uint64_t expected = atomic::Load(&block->query_stats);
  while (!atomic::CompareExchange(&block->query_stats, expected,
                                  UpdateQuerySlot(expected, slot, value, hresult >= 0))) {
  }
}

void RecordFormatNegotiation(ControlBlockView view, uint32_t stage) {
  ControlBlock* block = view.block();
  if (!block) return;
  // A negotiation also clears both recorded formats and marks this stage as pending, the same way
  // a lock attempt does.
  BeginLockStage(block, stage);
  // Both counts share one word; an input count past 65,535 carries into the output count.
  atomic::FetchAdd(&block->format_negotiation_counts,
                   stage == kLockInputNegotiationStarted ? 1u : 0x10000u);
}

void RecordLockAttempt(ControlBlockView view) {
  ControlBlock* block = view.block();
  if (!block) return;
  // Each lock attempt opens with kLockStarted pending until RecordLockResult writes the outcome.
  BeginLockStage(block, kLockStarted);
  atomic::FetchAdd(&block->lock_attempt_count, 1u);
}

void RecordLockInputFormat(ControlBlockView view, uint32_t sample_rate, uint8_t channels,
                           uint8_t valid_bits, uint8_t container_bytes, uint32_t format_type) {
  if (ControlBlock* block = view.block()) {
    RecordLockFormat(&block->lock_input_format, sample_rate, channels, valid_bits, container_bytes, format_type);
  }
}

void RecordLockOutputFormat(ControlBlockView view, uint32_t sample_rate, uint8_t channels,
                            uint8_t valid_bits, uint8_t container_bytes, uint32_t format_type) {
  if (ControlBlock* block = view.block()) {
    RecordLockFormat(&block->lock_output_format, sample_rate, channels, valid_bits, container_bytes, format_type);
  }
}

void RecordLockResult(ControlBlockView view, uint32_t stage, uint32_t hresult) {
  if (ControlBlock* block = view.block()) atomic::Exchange(&block->lock_result, StageWord(stage, hresult));
}

void RecordLock(ControlBlockView view, uint32_t sample_rate, uint32_t channels,
                bool algorithm_requested, uint32_t pipeline_mode, uint32_t last_algorithm_error) {
  ControlBlock* block = view.block();
  if (!block) return;
  atomic::Exchange(&block->lock_stream, static_cast<uint64_t>(sample_rate) << 32 | channels);
  // The flag and pipeline mode go in bits 32 to 63, and the last error fills the low 32 bits.
  atomic::Exchange(&block->lock_algorithm, FlaggedHigh(algorithm_requested, pipeline_mode) | last_algorithm_error);
  atomic::FetchAdd(&block->lock_count, 1);
}

void RecordAppliedSettings(ControlBlockView view, bool bypass, bool bypass_all, float strength) {
  if (ControlBlock* block = view.block()) {
    // The bypass bits and strength sit where ReadDiagnostics decodes them: bit 32, bit 33 and the
    // low 32 bits.
    atomic::Exchange(&block->applied_settings, kValidBit | PackEffectControl(bypass, bypass_all, strength));
  }
}

void RecordProcessingGain(ControlBlockView view, float gain_db, uint32_t block_count) {
  if (ControlBlock* block = view.block()) {
    // The block count is truncated to 31 bits, and the gain travels as raw f32 bits.
    atomic::Exchange(&block->processing_gain, FlaggedHigh(true, block_count) | FloatBits(gain_db));
  }
}

void RecordModeFlag(ControlBlockView view, uint32_t mode, uint32_t bank) {
  ControlBlock* block = view.block();
  // A mode of 16 or more, or a bank of 4 or more, would point outside the word, so the call is
  // ignored.
  if (!block || mode >= kModeCount || bank >= kModeBankCount) return;
  // For example, mode 3 in kModeBankLocked (bank 1) sets bit 3 + 16 = 19.
  const uint64_t bit = 1ull << (mode + kModeCount * bank);
  uint64_t expected = atomic::Load(&block->mode_masks);
  // The loop ends as soon as the bit is seen set, even if another thread set it, so a repeated
  // flag costs only a load.
  while ((expected & bit) == 0 && !atomic::CompareExchange(&block->mode_masks, expected, expected | bit)) {
  }
}

void RecordProcessedBlock(ControlBlockView view) {
  if (ControlBlock* block = view.block()) atomic::FetchAdd(&block->total_processed_blocks, 1);
}

void RecordCaptureStatus(ControlBlockView view, uint16_t state, uint16_t seconds, uint32_t detail) {
  if (ControlBlock* block = view.block()) {
    atomic::Exchange(&block->capture_report, PackCaptureReport(state, seconds, detail));
  }
}

// ---- Readers ----

bool ReadEffectControl(ControlBlockView view, EffectControl& out) {
  const ControlBlock* block = view.block();
  if (!block) return false;
  out = UnpackEffectControl(atomic::Load(&block->effect_control));
  // NaN fails both comparisons, so a NaN strength returns false even though out has been filled.
  return out.enhance_strength >= 0.0f && out.enhance_strength <= 1.0f;
}

bool ReadAlgorithmSettings(ControlBlockView view, AlgorithmSettings& out) {
  const ControlBlock* block = view.block();
  if (!block) return false;
  out = UnpackAlgorithmSettings(atomic::Load(&block->algorithm_settings));
  // Bit 0 of the raw word is the valid bit.
  return (out.raw & 1) != 0;
}

bool ReadEq(ControlBlockView view, EqSettings& out) {
  const ControlBlock* block = view.block();
  if (!block) return false;
  for (int attempt = 0; attempt < kEqReadAttempts; ++attempt) {
    const uint64_t before = atomic::Load(&block->eq_sequence);
    // An odd counter means a write is in progress. This attempt is spent without waiting, so the
    // reader never spins.
    if (before & 1) continue;
    EqSettings local;
    for (uint32_t i = 0; i < kControlEqBandCount; ++i) {
      const EqBand& band = block->eq_bands[i];
      local.bands[i].type = atomic::LoadRelaxed(&band.type);
      local.bands[i].freq_hz = atomic::LoadRelaxed(&band.freq_hz);
      local.bands[i].gain_db = atomic::LoadRelaxed(&band.gain_db);
      local.bands[i].q = atomic::LoadRelaxed(&band.q);
    }
    const uint64_t header = atomic::Load(&block->eq_header);
    local.bypass = EqHeaderBypass(header);
    local.fade_ms = EqHeaderFadeMs(header);
    local.generation = atomic::Load(&block->eq_generation);
    // The band loads must complete before the counter is read again.
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    // If the counter is still the same even value, no PublishEq overlapped the copy.
    if (atomic::Load(&block->eq_sequence) == before) {
      out = local;
      return true;
    }
  }
  // All attempts met a write in progress, so out keeps its previous contents.
  return false;
}

bool ReadCaptureCommand(ControlBlockView view, uint64_t& sequence, uint32_t& action, uint32_t& seconds) {
  const ControlBlock* block = view.block();
  if (!block) return false;
  const uint64_t word = atomic::Load(&block->capture_command);
  sequence = High(word);
  // Action is in bits 0 to 15, seconds in bits 16 to 31, and the sequence in the high half.
  action = Low(word) & 0xFFFF;
  seconds = Low(word) >> 16;
  // Nothing here marks a command as consumed. The same word is returned until the service posts
  // again.
  return true;
}

bool ReadDiagnostics(ControlBlockView view, ApoDiagnostics& out) {
  const ControlBlock* block = view.block();
  if (!block) return false;
  // Each word is loaded on its own, so fields within one word agree with each other, but different
  // words may come from different moments.
  ApoDiagnostics d;

  const uint64_t attempts = atomic::Load(&block->initialize_attempts);
  d.initialize_runtime_count = Low(attempts);
  d.initialize_discovery_count = High(attempts);
  // The two 32-bit counts are summed in 64 bits so the total cannot overflow.
  d.initialize_attempt_count = uint64_t{d.initialize_runtime_count} + d.initialize_discovery_count;
  d.initialize_count = atomic::Load(&block->initialize_count);
  d.lock_count = atomic::Load(&block->lock_count);

  const uint64_t sizes = atomic::Load(&block->initialize_sizes);
  d.initialize_data_size = High(sizes);
  d.initialize_declared_size = Low(sizes);
  const uint64_t request = atomic::Load(&block->initialize_request);
  d.initialize_structure = High31(request);
  d.initialize_processing_mode = Low(request);
  d.initialize_for_discovery_only = Bit(request, 63);
  const uint64_t init_result = atomic::Load(&block->initialize_result);
  d.initialize_stage = High(init_result);
  d.initialize_hresult = Low(init_result);

  const uint32_t negotiations = atomic::Load(&block->format_negotiation_counts);
  // Input count is in the low 16 bits and output count in the high 16.
  d.input_format_negotiation_count = negotiations & 0xFFFF;
  d.output_format_negotiation_count = negotiations >> 16;
  d.format_negotiation_count =
      uint64_t{d.input_format_negotiation_count} + d.output_format_negotiation_count;

  const uint64_t queries = atomic::Load(&block->query_stats);
  d.get_effects_list_count = QuerySlotCount(queries, kQueryGetEffectsList);
  d.get_controllable_effects_list_count = QuerySlotCount(queries, kQueryGetControllableEffectsList);
  d.get_latency_count = QuerySlotCount(queries, kQueryGetLatency);
  d.get_input_channel_count_count = QuerySlotCount(queries, kQueryGetInputChannelCount);
  d.last_effect_count = QuerySlotLastValue(queries, kQueryGetEffectsList);
  d.last_controllable_effect_count = QuerySlotLastValue(queries, kQueryGetControllableEffectsList);
  d.last_latency_nonzero = QuerySlotLastValue(queries, kQueryGetLatency) != 0;
  d.last_input_channel_count = QuerySlotLastValue(queries, kQueryGetInputChannelCount);
  d.get_effects_list_succeeded = QuerySlotSucceeded(queries, kQueryGetEffectsList);
  d.get_controllable_effects_list_succeeded = QuerySlotSucceeded(queries, kQueryGetControllableEffectsList);
  d.get_latency_succeeded = QuerySlotSucceeded(queries, kQueryGetLatency);
  d.get_input_channel_count_succeeded = QuerySlotSucceeded(queries, kQueryGetInputChannelCount);

  d.lock_attempt_count = atomic::Load(&block->lock_attempt_count);
  const uint64_t lock_result = atomic::Load(&block->lock_result);
  d.lock_stage = High(lock_result);
  d.lock_hresult = Low(lock_result);
  d.lock_input_format = UnpackStreamFormat(atomic::Load(&block->lock_input_format));
  d.lock_output_format = UnpackStreamFormat(atomic::Load(&block->lock_output_format));
  const uint64_t stream = atomic::Load(&block->lock_stream);
  d.sample_rate = High(stream);
  d.channels = Low(stream);
  const uint64_t algorithm = atomic::Load(&block->lock_algorithm);
  d.algorithm_requested = Bit(algorithm, 63);
  d.pipeline_mode = High31(algorithm);
  d.last_algorithm_error = Low(algorithm);

  const uint64_t applied = atomic::Load(&block->applied_settings);
  d.applied_valid = Bit(applied, 63);
  // Bits 32 and 33 hold the bypass flags exactly where RecordAppliedSettings placed them through
  // PackEffectControl.
  d.applied_bypass = Bit(applied, 32);
  d.applied_bypass_all = Bit(applied, 33);
  d.applied_strength = BitsFloat(Low(applied));
  const uint64_t gain = atomic::Load(&block->processing_gain);
  d.processing_gain_valid = Bit(gain, 63);
  d.processing_gain_db = BitsFloat(Low(gain));
  d.processing_block_count = High31(gain);

  const uint64_t masks = atomic::Load(&block->mode_masks);
  // The three 16-bit banks follow ModeMaskBank order: initialized, locked, processed.
  d.initialized_mode_mask = static_cast<uint32_t>(masks & 0xFFFF);
  d.locked_mode_mask = static_cast<uint32_t>(masks >> 16 & 0xFFFF);
  d.processed_mode_mask = static_cast<uint32_t>(masks >> 32 & 0xFFFF);
  d.total_processed_blocks = atomic::Load(&block->total_processed_blocks);

  const uint64_t report = atomic::Load(&block->capture_report);
  // Bit 63 is the reported flag, bits 32 to 62 hold the detail code, and the low half holds state
  // and seconds.
  d.capture_reported = Bit(report, 63);
  d.capture_state = Low(report) & 0xFFFF;
  d.capture_seconds = Low(report) >> 16;
  d.capture_detail_code = High31(report);

  out = d;
  return true;
}

}  // namespace pelwark
