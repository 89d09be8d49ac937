// The program behind run_rates.py: pellix_resample against libsoxr's low quality on the rate
// pairs a game port meets, in one process, rounds interleaved.
//
//   rate_times ROUNDS
//
// Each pair converts the same 2^20 source samples (a sine pair with noise) in one call, one
// thread: pellix with H = 16, P = 256 and the examples' windowed-sinc table for the pair's ratio,
// libsoxr through soxr_oneshot with 32-bit integer samples in and out. Every round times each
// pair's two converters one after the other, each repeated for about 40 ms of the thread's
// processor time; a round's ratio is
// pellix's rate over libsoxr's in that round, so that both meet about the same load. Prints, per
// pair, the median rates and the median of the rounds' ratios, and the target for it.
#include <math.h>
#include <soxr.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "../audio_inputs.h"
#include "pellix.h"

namespace {

using namespace audio_bench;

struct RatePair {
  double from;
  double to;
  const char *ratio;
  double target;  // pellix / libsoxr LQ to reach; the integer upsamplings 1.5, the rest 2
};

const RatePair kPairs[] = {
    {44100, 22050, "1/2", 2.0},     {22050, 44100, "2", 1.5},       {11025, 44100, "4", 1.5},
    {37800, 44100, "7/6", 2.0},     {18900, 44100, "7/3", 2.0},     {32000, 44100, "441/320", 2.0},
    {48000, 44100, "147/160", 2.0}, {44100, 48000, "160/147", 2.0}, {44100, 32000, "320/441", 2.0},
    {24000, 44100, "147/80", 2.0},
};

// The thread's own processor time: on a shared machine the time spent waiting for a core is not
// counted, though caches and memory are still shared with the other work.
double now() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Outputs per second of `pass`, repeated for about 40 ms of processor time after one untimed
// pass: the median pass.
template <typename Pass>
double outputs_per_second(double outputs, Pass pass) {
  pass();
  std::vector<double> times;
  const double start = now();
  while (times.size() < 3 || now() - start < 0.04) {
    const double t0 = now();
    pass();
    times.push_back(now() - t0);
  }
  return outputs / median(times);
}

struct PairData {
  std::vector<int32_t> source;
  std::vector<double> table;
  std::vector<int32_t> dest;
  std::vector<double> pellix, soxr, ratio;
};

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc == 2 ? atoi(argv[1]) : 5;
  if (argc > 2 || rounds < 1) {
    fprintf(stderr, "usage: rate_times [ROUNDS]\n");
    return 2;
  }
  constexpr size_t kSource = size_t{1} << 20;
  std::vector<PairData> data(sizeof kPairs / sizeof kPairs[0]);
  for (size_t p = 0; p < data.size(); ++p) {
    const double ratio = kPairs[p].to / kPairs[p].from;
    data[p].source = signal(kSource, kPairs[p].from);
    data[p].table = filter_table(ratio);
    data[p].dest.resize(static_cast<size_t>(static_cast<double>(kSource) * ratio) + 64);
  }
  for (int r = 0; r < rounds; ++r) {
    for (size_t p = 0; p < data.size(); ++p) {
      const RatePair &pair = kPairs[p];
      PairData &d = data[p];
      const double ratio = pair.to / pair.from;
      const uint64_t outputs = static_cast<uint64_t>(static_cast<double>(kSource) * ratio);
      const double ours = outputs_per_second(static_cast<double>(outputs), [&] {
        pellix_resample(d.source.data(), static_cast<int64_t>(kSource), ratio, d.table.data(),
                        kPhases, kHalfTaps, d.dest.data(), outputs);
      });
      size_t written = 0;
      const double theirs = outputs_per_second(static_cast<double>(outputs), [&] {
        size_t read = 0;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_INT32_I, SOXR_INT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_LQ, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        const soxr_error_t error =
            soxr_oneshot(pair.from, pair.to, 1, d.source.data(), kSource, &read, d.dest.data(),
                         d.dest.size(), &written, &io, &quality, &runtime);
        if (error) {
          fprintf(stderr, "rate_times: libsoxr: %s\n", error);
          exit(1);
        }
      });
      // Rates in outputs; libsoxr writes about as many as pellix is asked for.
      d.pellix.push_back(ours);
      d.soxr.push_back(theirs * static_cast<double>(written) / static_cast<double>(outputs));
      d.ratio.push_back(d.pellix.back() / d.soxr.back());
    }
    fprintf(stderr, "round %d of %d done\n", r + 1, rounds);
  }
  printf(
      "# %d rounds, H = 16, P = 256, 2^20 source samples; medians, millions of outputs a second\n",
      rounds);
  printf("%-15s %-8s %10s %12s %14s %7s\n", "from -> to", "ratio", "pellix", "soxr LQ",
         "pellix / LQ", "target");
  for (size_t p = 0; p < data.size(); ++p) {
    char rates[32];
    snprintf(rates, sizeof rates, "%.0f -> %.0f", kPairs[p].from, kPairs[p].to);
    const double ratio = median(data[p].ratio);
    printf("%-15s %-8s %10.1f %12.1f %14.2f %7.1f%s\n", rates, kPairs[p].ratio,
           median(data[p].pellix) / 1e6, median(data[p].soxr) / 1e6, ratio, kPairs[p].target,
           ratio >= kPairs[p].target ? "" : "  below");
  }
  return 0;
}
