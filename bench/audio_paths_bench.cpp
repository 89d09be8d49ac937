// Throughput of each implementation of the resampler (plain, SSE2, AVX2) on the workloads of
// audio_bench, in outputs per second; pellix_resample takes the fastest that the processor runs.
#include <benchmark/benchmark.h>

#include <vector>

#include "audio/resample.h"
#include "audio_inputs.h"

namespace {

using namespace audio_bench;

// One second of sound from `from` Hz to `to` Hz; the table's cut-off suits the lower rate.
void resample_on(benchmark::State &state, ResamplePath path, double from, double to) {
  if (!resample_path_available(path)) {
    state.SkipWithError("not in this build or processor");
    return;
  }
  const double ratio = to / from;
  const auto source = signal(static_cast<size_t>(from), from);
  const auto table = filter_table(ratio);
  std::vector<int32_t> dest(static_cast<size_t>(to));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        resample_on_path(path, source.data(), static_cast<int64_t>(source.size()), ratio,
                         table.data(), kPhases, kHalfTaps, dest.data(), dest.size()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * dest.size()));
}

BENCHMARK_CAPTURE(resample_on, plain_44100_to_22050, kResamplePlain, 44100, 22050);
BENCHMARK_CAPTURE(resample_on, sse2_44100_to_22050, kResampleSse2, 44100, 22050);
BENCHMARK_CAPTURE(resample_on, avx2_44100_to_22050, kResampleAvx2, 44100, 22050);
BENCHMARK_CAPTURE(resample_on, plain_22050_to_44100, kResamplePlain, 22050, 44100);
BENCHMARK_CAPTURE(resample_on, sse2_22050_to_44100, kResampleSse2, 22050, 44100);
BENCHMARK_CAPTURE(resample_on, avx2_22050_to_44100, kResampleAvx2, 22050, 44100);

}  // namespace

BENCHMARK_MAIN();
