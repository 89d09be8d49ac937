// Throughput of the audio routines, in samples (or outputs) per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "audio_inputs.h"
#include "pellix.h"

namespace {

using namespace audio_bench;

// Each pass decodes kVagBlocks 16-byte blocks into 28 samples apiece, so the items counted per
// pass are out.size(), 28 * 37,448 = 1,048,544 samples.
void BM_VagDecode(benchmark::State &state) {
  const auto data = vag_blocks(kVagBlocks);
  std::vector<int32_t> out(28 * kVagBlocks);
  for (auto _ : state) {
    benchmark::DoNotOptimize(pellix_vag_decode(data.data(), data.size(), out.data()));
    // ClobberMemory makes the writes to out count as observed, so the decode cannot be dropped
    // even though out is never read.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_VagDecode);

// One second of sound from `from` Hz to `to` Hz; the table's cut-off suits the lower rate.
void resample(benchmark::State &state, double from, double to) {
  const double ratio = to / from;
  // One second of source: `from` samples generated at `from` Hz.
  const auto source = signal(static_cast<size_t>(from), from);
  const auto table = filter_table(ratio);
  // One second of output at `to` Hz; for 44100 to 22050 the ratio is 0.5 and dest holds 22050
  // outputs.
  std::vector<int32_t> dest(static_cast<size_t>(to));
  for (auto _ : state) {
    benchmark::DoNotOptimize(pellix_resample(source.data(), static_cast<int64_t>(source.size()),
                                             ratio, table.data(), kPhases, kHalfTaps, dest.data(),
                                             dest.size()));
    benchmark::ClobberMemory();
  }
  // Items are outputs written, not source samples read.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * dest.size()));
}
void BM_Resample44100To22050(benchmark::State &state) { resample(state, 44100, 22050); }
void BM_Resample22050To44100(benchmark::State &state) { resample(state, 22050, 44100); }
BENCHMARK(BM_Resample44100To22050);
BENCHMARK(BM_Resample22050To44100);

void BM_Scale(benchmark::State &state) {
  const auto source = signal(kSamples, 44100);
  std::vector<int32_t> dest(kSamples);
  for (auto _ : state) {
    // The result is not kept here, so only ClobberMemory keeps the writes to dest from being
    // optimised away.
    pellix_scale(source.data(), source.size(), 0.8, dest.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSamples));
}
BENCHMARK(BM_Scale);

void BM_AicaEncode(benchmark::State &state) {
  const auto source = signal(kSamples, 44100);
  // One output byte for every two input samples.
  std::vector<uint8_t> out(kSamples / 2);
  for (auto _ : state) {
    pellix_aica_encode(source.data(), source.size(), out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSamples));
}
BENCHMARK(BM_AicaEncode);

}  // namespace

BENCHMARK_MAIN();
