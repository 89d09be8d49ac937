// Throughput of each implementation of the resampler (plain, SSE2, AVX2, AVX-512) on one second
// of sound at the usual rates, in outputs per second; pellix_resample takes the fastest that the
// processor runs. The rate pairs a port meets: ratios of l / m, which the AVX paths take by phase
// groups (l and m up to 8: halving, doubling, x4, 7/6, 7/3) or by periods (160/147, 441/320...).
//
// A plain program rather than a Google Benchmark one, so that the Windows tree builds it too
// and it runs under wine: each case runs for about a third of a second, and the best of its
// rounds counts, which is the figure least disturbed by other work on the machine.
#include <stdio.h>

#include <chrono>
#include <vector>

#include "audio/resample.h"
#include "audio_inputs.h"

namespace {

using namespace audio_bench;

struct Path {
  ResamplePath path;
  const char *name;
};

// Outputs per second from `from` Hz to `to` Hz on one path; the table's cut-off suits the lower
// rate.
double outputs_per_second(ResamplePath path, double from, double to) {
  const double ratio = to / from;
  const auto source = signal(static_cast<size_t>(from), from);
  const auto table = filter_table(ratio);
  std::vector<int32_t> dest(static_cast<size_t>(to));
  using Clock = std::chrono::steady_clock;
  double best = 0;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(300);
  do {
    const Clock::time_point start = Clock::now();
    resample_on_path(path, source.data(), static_cast<int64_t>(source.size()), ratio, table.data(),
                     kPhases, kHalfTaps, dest.data(), dest.size());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (seconds > 0 && static_cast<double>(dest.size()) / seconds > best) {
      best = static_cast<double>(dest.size()) / seconds;
    }
  } while (Clock::now() < end);
  return best;
}

}  // namespace

int main() {
  const Path paths[] = {{kResamplePlain, "plain"},
                        {kResampleSse2, "sse2"},
                        {kResampleAvx2, "avx2"},
                        {kResampleAvx512, "avx512"},
                        {kResampleNeon, "neon"}};
  const double rates[][2] = {{44100, 22050}, {22050, 44100}, {11025, 44100}, {37800, 44100},
                             {18900, 44100}, {32000, 44100}, {48000, 44100}, {44100, 48000},
                             {44100, 32000}, {24000, 44100}};
  printf("%-8s %-16s %s\n", "path", "rates (Hz)", "M outputs/s (H = 16, P = 256, best round)");
  for (const auto &rate : rates) {
    for (const Path &p : paths) {
      char rates_text[32];
      snprintf(rates_text, sizeof rates_text, "%.0f-%.0f", rate[0], rate[1]);
      if (!resample_path_available(p.path)) {
        printf("%-8s %-16s not in this build or processor\n", p.name, rates_text);
        continue;
      }
      printf("%-8s %-16s %8.1f\n", p.name, rates_text,
             outputs_per_second(p.path, rate[0], rate[1]) / 1e6);
    }
  }
  return 0;
}
