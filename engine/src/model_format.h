// Layout of the weights blob (the file model_weights.bin): header, tensor directory and the
// fixed tensor table. Shared by the loader, the reference-weights tool and the tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nrx {

constexpr uint32_t kBlobMagic = 0x5758524Eu;  // the bytes "NRXW"
constexpr uint32_t kBlobVersion = 2;
constexpr uint32_t kFftSize = 256;
constexpr uint32_t kHop = 128;
constexpr uint32_t kBins = 129;
constexpr uint32_t kHidden = 128;
constexpr uint32_t kSampleRate = 44100;
constexpr uint32_t kDtypeF32 = 0;
constexpr uint32_t kDtypeF16 = 1;
constexpr uint32_t kTensorCount = 24;

constexpr size_t kHeaderBytes = 40;
constexpr size_t kEntryBytes = 60;
constexpr size_t kNameBytes = 32;
constexpr size_t kDirectoryEnd = kHeaderBytes + kEntryBytes * kTensorCount;  // 1480

// Byte offsets of the header fields (model_blob_header).
enum HeaderField : size_t {
    kHdrMagic = 0, kHdrVersion = 4, kHdrFftSize = 8, kHdrHop = 12, kHdrBins = 16,
    kHdrHidden = 20, kHdrDtype = 24, kHdrTensorCount = 28, kHdrReserved = 32, kHdrSampleRate = 36
};
// Byte offsets inside one directory entry (model_tensor_entry).
enum EntryField : size_t {
    kEntName = 0, kEntNdim = 32, kEntDim0 = 36, kEntDim1 = 40, kEntOffset = 44, kEntLength = 52
};

struct TensorShape {
    const char* name;
    uint32_t rows;
    uint32_t columns;  // 0 for a vector
};

// model_tensor_table: the fixed order of the 24 entries. Each GRU layer's 384 rows are the
// reset gate, update gate and candidate blocks of 128, in that order.
constexpr TensorShape model_tensor_table[kTensorCount] = {
    {"gru1.W_ih", 384, 129}, {"gru1.W_hh", 384, 128}, {"gru1.b_ih", 384, 0}, {"gru1.b_hh", 384, 0},
    {"gru2.W_ih", 384, 128}, {"gru2.W_hh", 384, 128}, {"gru2.b_ih", 384, 0}, {"gru2.b_hh", 384, 0},
    {"fc1.W", 128, 128},     {"fc1.b", 128, 0},       {"fc2.W", 128, 128},   {"fc2.b", 128, 0},
    {"fc3.W", 128, 128},     {"fc3.b", 128, 0},
    {"gru3.W_ih", 384, 128}, {"gru3.W_hh", 384, 128}, {"gru3.b_ih", 384, 0}, {"gru3.b_hh", 384, 0},
    {"gru4.W_ih", 384, 128}, {"gru4.W_hh", 384, 128}, {"gru4.b_ih", 384, 0}, {"gru4.b_hh", 384, 0},
    {"out.W", 129, 128},     {"out.b", 129, 0},
};

// Index of each tensor in the table.
enum TensorIndex : uint32_t {
    kGru1Wih = 0, kGru1Whh, kGru1Bih, kGru1Bhh, kGru2Wih, kGru2Whh, kGru2Bih, kGru2Bhh,
    kFc1W, kFc1B, kFc2W, kFc2B, kFc3W, kFc3B,
    kGru3Wih, kGru3Whh, kGru3Bih, kGru3Bhh, kGru4Wih, kGru4Whh, kGru4Bih, kGru4Bhh,
    kOutW, kOutB
};

constexpr uint64_t tensor_elements(const TensorShape& t) {
    return uint64_t{t.rows} * (t.columns ? t.columns : 1);
}

}  // namespace nrx
