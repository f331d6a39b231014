// One writer publishes EQ sets whose every field carries the same counter; readers on other
// threads must only ever see whole sets, never a mix of two publications.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "control_access.h"

namespace pelwark {
namespace {

constexpr int kReaders = 3;
// Each publication raises the sequence by 2, so 40000 of them starting from 0xFFFFFFF0 carry it
// past 2^32. Counters up to 40000 are exact as floats.
constexpr uint32_t kPublications = 40000;

EqSettings SetCarrying(uint32_t k) {
  EqSettings eq;
  eq.bypass = (k & 1) != 0;
  // Stays under the 200 ms fade clamp seen in the EQ header tests, and whole milliseconds survive
  // its tenth-of-a-millisecond encoding.
  eq.fade_ms = static_cast<float>(k % 200);
  for (EqBand& band : eq.bands) band = EqBand{k, static_cast<float>(k), static_cast<float>(k), static_cast<float>(k)};
  return eq;
}

// The counter the set carries, or -1 when its fields disagree.
int64_t CounterOf(const EqSettings& eq) {
  const uint32_t k = eq.bands[0].type;
  for (const EqBand& band : eq.bands) {
    if (band.type != k || band.freq_hz != static_cast<float>(k) || band.gain_db != static_cast<float>(k) ||
        band.q != static_cast<float>(k)) {
      return -1;
    }
  }
  if (eq.bypass != ((k & 1) != 0) || eq.fade_ms != static_cast<float>(k % 200)) return -1;
  return k;
}

TEST(EqSequenceStress, ReadersNeverSeeAMixedSet) {
  auto block = std::make_unique<ControlBlock>();
  WriteInitialControlBlock(block.get());
  ASSERT_EQ(PublishEq(block.get(), SetCarrying(0)), kControlOk);
  // Each publication raises the generation by one, so a whole set with counter k must carry
  // first_generation + k.
  const uint64_t first_generation = block->eq_generation;
  block->eq_sequence = 0xFFFFFFF0ull;  // cross 2^32 during the run
  const uint64_t first_sequence = block->eq_sequence;

  std::atomic<bool> done{false};
  std::atomic<uint64_t> mixed{0}, stale{0}, whole{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&] {
      int64_t last = 0;
      uint64_t local_whole = 0;
      // A reader keeps going after done until it has seen one whole set, so the total of whole
      // reads is at least kReaders.
      while (!done.load(std::memory_order_acquire) || local_whole == 0) {
        EqSettings eq;
        // A failed read is retried without being counted.
        if (!ReadEq(block.get(), eq)) continue;
        const int64_t k = CounterOf(eq);
        if (k < 0 || eq.generation != first_generation + static_cast<uint64_t>(k)) {
          mixed.fetch_add(1);
        } else if (k < last) {
          stale.fetch_add(1);  // went back in time
        } else {
          last = k;
          ++local_whole;
        }
      }
      whole.fetch_add(local_whole);
    });
  }
  for (uint32_t k = 1; k <= kPublications; ++k) ASSERT_EQ(PublishEq(block.get(), SetCarrying(k)), kControlOk);
  done.store(true, std::memory_order_release);
  for (std::thread& reader : readers) reader.join();

  EXPECT_EQ(mixed.load(), 0u);
  EXPECT_EQ(stale.load(), 0u);
  EXPECT_GE(whole.load(), static_cast<uint64_t>(kReaders));
  // Two steps per publication: 0xFFFFFFF0 + 80000 ends at 0x100013870, above 32 bits.
  EXPECT_EQ(block->eq_sequence, first_sequence + 2ull * kPublications);
  EqSettings last;
  ASSERT_TRUE(ReadEq(block.get(), last));
  EXPECT_EQ(CounterOf(last), kPublications);
}

}  // namespace
}  // namespace pelwark
