// The shared control block: 576 bytes of little-endian words in a named file mapping that the
// control service and the effects (inside the audio engine's process) use at the same time.
// Every word is accessed atomically (see control_access.h); this header only fixes the layout.
#ifndef PELWARK_BRIDGE_CONTROL_BLOCK_H
#define PELWARK_BRIDGE_CONTROL_BLOCK_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "nrx.h"  // EqBand

namespace pelwark {

constexpr uint32_t kControlBlockMagic = 0x31435750u;  // the bytes "PWC1"
constexpr uint32_t kControlLayoutVersion = 8;
constexpr uint32_t kControlBlockSize = 576;
constexpr uint32_t kControlEqBandCount = 15;
constexpr const wchar_t* kDefaultControlMappingName = L"Global\\PelwarkControlV1";

struct ControlBlock {
  uint32_t magic;                      // "PWC1", written last by the creator
  uint32_t layout_version;             // kControlLayoutVersion
  uint64_t block_size;                 // kControlBlockSize (openers compare the low 32 bits)
  uint64_t effect_control;             // PackEffectControl word
  uint64_t initialize_count;           // successful Initialize calls
  uint64_t lock_count;                 // successful locks
  uint64_t lock_stream;                // rate << 32 | channels of the last lock
  uint64_t lock_algorithm;             // bit 63 requested, bits 32-62 pipeline mode, 0-31 error
  uint64_t query_stats;                // four query slots, see UpdateQuerySlot
  uint64_t initialize_attempts;        // bits 0-31 runtime, 32-63 discovery-only attempts
  uint64_t initialize_sizes;           // data size << 32 | declared size
  uint64_t initialize_request;         // bit 63 discovery, 32-62 structure, 0-31 mode index
  uint64_t initialize_result;          // InitializeStage << 32 | HRESULT
  uint32_t lock_attempt_count;         // lock attempts
  uint32_t format_negotiation_counts;  // bits 0-15 input, 16-31 output negotiations
  uint64_t lock_result;                // LockStage << 32 | HRESULT
  uint64_t lock_input_format;          // PackStreamFormat word
  uint64_t lock_output_format;         // PackStreamFormat word
  uint64_t applied_settings;           // bit 63 valid, 32 bypass, 33 bypass_all, 0-31 strength
  uint64_t processing_gain;            // bit 63 valid, 32-62 block count, 0-31 gain dB (f32)
  uint64_t mode_masks;                 // bit mode + 16 * ModeMaskBank
  uint64_t total_processed_blocks;     // processed blocks
  uint64_t reserved_word;
  uint64_t capture_command;            // PackCaptureCommand word
  uint64_t capture_report;             // PackCaptureReport word
  uint64_t algorithm_settings;         // PackAlgorithmSettings word
  uint64_t eq_sequence;                // odd while the service writes the EQ area
  uint64_t eq_header;                  // PackEqHeader word
  uint64_t eq_generation;              // +1 per EQ update
  EqBand eq_bands[kControlEqBandCount];
  uint8_t reserved_area[88];           // never written
  uint8_t reserved_tail[32];           // never written
};

static_assert(sizeof(EqBand) == 16, "EqBand is shared as 16 bytes");
static_assert(std::is_standard_layout<ControlBlock>::value, "ControlBlock is a raw shared layout");
static_assert(std::is_trivially_copyable<ControlBlock>::value, "ControlBlock is a raw shared layout");
static_assert(sizeof(ControlBlock) == kControlBlockSize, "ControlBlock is 576 bytes");
static_assert(offsetof(ControlBlock, magic) == 0, "layout");
static_assert(offsetof(ControlBlock, layout_version) == 4, "layout");
static_assert(offsetof(ControlBlock, block_size) == 8, "layout");
static_assert(offsetof(ControlBlock, effect_control) == 16, "layout");
static_assert(offsetof(ControlBlock, initialize_count) == 24, "layout");
static_assert(offsetof(ControlBlock, lock_count) == 32, "layout");
static_assert(offsetof(ControlBlock, lock_stream) == 40, "layout");
static_assert(offsetof(ControlBlock, lock_algorithm) == 48, "layout");
static_assert(offsetof(ControlBlock, query_stats) == 56, "layout");
static_assert(offsetof(ControlBlock, initialize_attempts) == 64, "layout");
static_assert(offsetof(ControlBlock, initialize_sizes) == 72, "layout");
static_assert(offsetof(ControlBlock, initialize_request) == 80, "layout");
static_assert(offsetof(ControlBlock, initialize_result) == 88, "layout");
static_assert(offsetof(ControlBlock, lock_attempt_count) == 96, "layout");
static_assert(offsetof(ControlBlock, format_negotiation_counts) == 100, "layout");
static_assert(offsetof(ControlBlock, lock_result) == 104, "layout");
static_assert(offsetof(ControlBlock, lock_input_format) == 112, "layout");
static_assert(offsetof(ControlBlock, lock_output_format) == 120, "layout");
static_assert(offsetof(ControlBlock, applied_settings) == 128, "layout");
static_assert(offsetof(ControlBlock, processing_gain) == 136, "layout");
static_assert(offsetof(ControlBlock, mode_masks) == 144, "layout");
static_assert(offsetof(ControlBlock, total_processed_blocks) == 152, "layout");
static_assert(offsetof(ControlBlock, reserved_word) == 160, "layout");
static_assert(offsetof(ControlBlock, capture_command) == 168, "layout");
static_assert(offsetof(ControlBlock, capture_report) == 176, "layout");
static_assert(offsetof(ControlBlock, algorithm_settings) == 184, "layout");
static_assert(offsetof(ControlBlock, eq_sequence) == 192, "layout");
static_assert(offsetof(ControlBlock, eq_header) == 200, "layout");
static_assert(offsetof(ControlBlock, eq_generation) == 208, "layout");
static_assert(offsetof(ControlBlock, eq_bands) == 216, "layout");
static_assert(offsetof(ControlBlock, reserved_area) == 456, "layout");
static_assert(offsetof(ControlBlock, reserved_tail) == 544, "layout");

// Status codes of the service-side writers.
constexpr uint32_t kControlOk = 0;
constexpr uint32_t kControlInvalidArgument = 1;
constexpr uint32_t kControlNotOpen = 6;

// HRESULT written with a stage that starts something (E_PENDING).
constexpr uint32_t kControlStagePending = 0x8000000Au;

enum CaptureAction : uint16_t {
  kCaptureActionStart = 1,
  kCaptureActionStop = 2,
  kCaptureActionExport = 3,
};

enum CaptureState : uint16_t {
  kCaptureStateDisarmed = 0,
  kCaptureStateArmed = 1,
  kCaptureStateExported = 2,
  kCaptureStateError = 3,
};

enum InitializeStage : uint32_t {
  kInitializeStarted = 1,
  kInitializeAlreadyInitialized = 2,
  kInitializeNullData = 3,
  kInitializeBadSize = 4,
  kInitializeWrongClassId = 5,
  kInitializeSucceeded = 6,
};

enum LockStage : uint32_t {
  kLockStarted = 1,
  kLockBaseLockFailed = 2,
  kLockWrongConnectionCount = 3,
  kLockInputFormatReadFailed = 4,
  kLockOutputFormatReadFailed = 5,
  kLockFormatsDiffer = 6,
  kLockRuntimeConfigurationFailed = 7,
  kLockSucceeded = 8,
  kLockInputNegotiationStarted = 9,
  kLockInputFormatRejected = 10,
  kLockInputFormatAccepted = 11,
  kLockOutputNegotiationStarted = 12,
  kLockOutputFormatRejected = 13,
  kLockOutputFormatAccepted = 14,
  kLockInputFormatSuggested = 15,
  kLockOutputFormatSuggested = 16,
};

// The four counted queries of query_stats.
enum QuerySlot : uint32_t {
  kQueryGetEffectsList = 0,
  kQueryGetControllableEffectsList = 1,
  kQueryGetLatency = 2,
  kQueryGetInputChannelCount = 3,
};

// Banks of mode_masks: bit (processing-mode index + 16 * bank).
enum ModeMaskBank : uint32_t {
  kModeBankInitialized = 0,
  kModeBankLocked = 1,
  kModeBankProcessed = 2,
};

// format_type byte of a StreamFormat word.
enum StreamFormatType : uint32_t {
  kStreamFormatFloat = 1,
  kStreamFormatPcm = 2,
  kStreamFormatOther = 3,
};

}  // namespace pelwark

#endif  // PELWARK_BRIDGE_CONTROL_BLOCK_H
