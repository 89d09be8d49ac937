// The tile exports called from several threads at once, each on its own buffers, give what they
// give on one thread: nothing is shared between calls.
#include <gtest/gtest.h>
#include <stdint.h>

#include <random>
#include <thread>
#include <vector>

#include "pellix.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One unit of work: a 128-byte tile to twiddle, raw bytes to compress and a bank of compressed
// tiles to convert.
struct Job {
  Bytes tile, data, bank;
};

struct Results {
  Bytes twiddled, stream, converted;
  bool operator==(const Results &o) const {
    return twiddled == o.twiddled && stream == o.stream && converted == o.converted;
  }
};

// Runs the three exports one after another on the job's inputs; each output buffer is trimmed to
// the byte count its call returns, so results of equal content compare equal.
Results run(const Job &job) {
  Results r;
  r.twiddled.resize(128);
  pellix_twiddle(job.tile.data(), r.twiddled.data());
  // Capacity is the input plus one byte per started group of eight: 100 input bytes get 113.
  r.stream.resize(job.data.size() + (job.data.size() + 7) / 8);
  r.stream.resize(pellix_lz_opt(job.data.data(), job.data.size(), r.stream.data()));
  // pellix_tiles_room sizes the output; pellix_convert_tiles then reports how much of it was
  // written.
  r.converted.resize(pellix_tiles_room(job.bank.data(), job.bank.size()));
  r.converted.resize(pellix_convert_tiles(job.bank.data(), job.bank.size(), r.converted.data(),
                                          r.converted.size()));
  return r;
}

// A bank of `tiles` tiles built with the encoder itself from few-colour pixels.
Bytes make_bank(std::mt19937 &rng, unsigned tiles) {
  // The bank starts with a 4-byte table with one entry per tile. Entry k holds, low byte first,
  // the offset at which tile k's stream begins. With three tiles, the first stream starts at 12.
  Bytes bank(4 * tiles);
  for (unsigned k = 0; k < tiles; ++k) {
    Bytes tile(128);
    // Pixels are 0x00, 0x11 or 0x22, and about one byte in eight gets 1 added.
    for (auto &b : tile) b = static_cast<uint8_t>(rng() % 3 * 0x11 + (rng() % 8 == 0));
    // 144 is 128 plus one byte per eight, the same sizing as in run.
    Bytes stream(144);
    stream.resize(pellix_lz_opt(tile.data(), 128, stream.data()));
    const uint32_t at = static_cast<uint32_t>(bank.size());
    for (int i = 0; i < 4; ++i) bank[4 * k + i] = static_cast<uint8_t>(at >> (8 * i));
    bank.insert(bank.end(), stream.begin(), stream.end());
  }
  return bank;
}

// Results are first computed on one thread. Six threads then rerun their own eight jobs three
// times each, and every thread writes only its own slots of got.
TEST(TilesThreads, ConcurrentCallsMatchSingleThreadedResults) {
  constexpr int kThreads = 6;
  constexpr int kJobsPerThread = 8;
  std::mt19937 rng(17);
  std::vector<Job> jobs(kThreads * kJobsPerThread);
  for (Job &job : jobs) {
    job.tile.resize(128);
    for (auto &b : job.tile) b = static_cast<uint8_t>(rng());
    // Lengths run from 1 to 4096, with byte values 0 to 3.
    job.data.resize(1 + rng() % 4096);
    for (auto &b : job.data) b = static_cast<uint8_t>(rng() % 4);
    job.bank = make_bank(rng, 1 + rng() % 40);
  }
  std::vector<Results> expected;
  for (const Job &job : jobs) expected.push_back(run(job));

  std::vector<Results> got(jobs.size());
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop variable changes while the threads still run.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        for (int j = 0; j < kJobsPerThread; ++j) {
          const size_t index = static_cast<size_t>(t * kJobsPerThread + j);
          got[index] = run(jobs[index]);
        }
      }
    });
  }
  for (std::thread &th : threads) th.join();
  for (size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_TRUE(got[i] == expected[i]) << "job " << i;
    // Every bank holds at least one tile, so a correct conversion is never empty.
    EXPECT_FALSE(expected[i].converted.empty()) << "job " << i;
  }
}

}  // namespace
