// The program behind run_peers.py: the music-like input of the comparison, and the throughput of
// pellix's audio exports next to libsoxr and libsamplerate on it, in one process.
//
//   peer_times inputs DIR   writes DIR/music_1m.s16le (1,048,576 samples of mono 16-bit PCM),
//                           DIR/music_1m.vag (the same music as 37,449 VAG blocks behind a VAGp
//                           header) and, 32 times over, DIR/music_32x.s16le and DIR/music_32x.svag
//                           (the blocks behind an Svag header, read in packets of 171 blocks)
//   peer_times time         runs every workload for about 100 ms and prints one line each:
//                           <workload> <millions of samples per second, from the median pass>
//
// Workloads, all on the same music: pellix_aica_encode and pellix_vag_decode (samples),
// pellix_resample from 44.1 to 22.05 kHz and back with H = 16, P = 256 (outputs), libsoxr at its
// low and high qualities and libsamplerate's fastest sinc converter on the same rate changes
// (outputs, one thread, converting the whole sound in one call).
#include <math.h>
#include <samplerate.h>
#include <soxr.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../audio_inputs.h"
#include "pellix.h"

namespace {

constexpr size_t kSamples = size_t{1} << 20;
constexpr size_t kBlocks = kSamples / 28;  // 37,449 blocks, 1,048,572 samples
constexpr int kCopies = 32;
constexpr double kRate = 44100;

uint64_t next_random(uint64_t &state) {  // splitmix64
  uint64_t z = (state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

// Eighth notes at 120 beats a minute on a pentatonic scale, each with three harmonics and a
// decaying envelope, over a bass note every bar and a short noise burst on every beat; the
// loudest moments reach the ends of the 16-bit range.
std::vector<int32_t> music() {
  const double pi = 3.14159265358979323846;
  const double scale[5] = {1.0, 1.125, 1.25, 1.5, 1.6875};
  const size_t eighth = static_cast<size_t>(kRate * 60 / 120 / 2);
  uint64_t state = 11;
  struct Voice {
    double frequency = 0, amplitude = 0, decay = 1, phase = 0;
  };
  Voice voices[4];
  std::vector<int32_t> out(kSamples);
  for (size_t i = 0; i < kSamples; ++i) {
    if (i % eighth == 0) {
      const size_t note = i / eighth;
      Voice &v = voices[note % 8 == 0 ? 0 : 1 + note % 3];
      const bool bass = note % 8 == 0;
      v.frequency =
          (bass ? 55.0 : 220.0 * (1 << next_random(state) % 3)) * scale[next_random(state) % 5];
      v.amplitude = bass ? 16000 : 6000 + static_cast<double>(next_random(state) % 6000);
      v.decay = bass ? 0.99992 : 0.9997;
      v.phase = 0;
    }
    double sum = 0;
    for (Voice &v : voices) {
      if (v.amplitude < 1) continue;
      const double x = 2 * pi * v.phase;
      sum += v.amplitude * (sin(x) + 0.5 * sin(2 * x) + 0.25 * sin(3 * x));
      v.phase += v.frequency / kRate;
      v.amplitude *= v.decay;
    }
    const size_t into_beat = i % (2 * eighth);
    if (into_beat < 600) {
      const double noise = static_cast<double>(next_random(state) % 20001) - 10000;
      sum += noise * 0.45 * (1.0 - static_cast<double>(into_beat) / 600);
    }
    const double clipped = sum > 32767 ? 32767 : (sum < -32768 ? -32768 : sum);
    out[i] = static_cast<int32_t>(clipped);
  }
  return out;
}

const int32_t kVagWeights[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

// One block: the filter and shift whose decoded samples lie nearest the music, by squared error,
// each code rounded against the decoder's own history, which s1 and s2 carry on.
void encode_vag_block(const int32_t *x, int32_t &s1, int32_t &s2, uint8_t *block) {
  int64_t best_error = INT64_MAX;
  int32_t best_s1 = 0, best_s2 = 0;
  for (int filter = 0; filter < 5; ++filter) {
    for (int shift = 0; shift <= 12; ++shift) {
      uint8_t candidate[16] = {static_cast<uint8_t>(filter << 4 | shift), 0};
      int32_t h1 = s1, h2 = s2;
      int64_t error = 0;
      for (int j = 0; j < 28; ++j) {
        const int32_t prediction =
            (kVagWeights[filter][0] * h1 + kVagWeights[filter][1] * h2 + 32) >> 6;
        const int32_t unit = 1 << (12 - shift);
        const int32_t residual = x[j] - prediction;
        int32_t code = (residual >= 0 ? residual + unit / 2 : residual - unit / 2) / unit;
        code = code > 7 ? 7 : (code < -8 ? -8 : code);
        int32_t v = ((code * 4096) >> shift) + prediction;
        v = v > 32767 ? 32767 : (v < -32768 ? -32768 : v);
        error += static_cast<int64_t>(v - x[j]) * (v - x[j]);
        candidate[2 + j / 2] |= static_cast<uint8_t>((code & 15) << (j % 2 ? 4 : 0));
        h2 = h1;
        h1 = v;
      }
      if (error < best_error) {
        best_error = error;
        best_s1 = h1;
        best_s2 = h2;
        memcpy(block, candidate, 16);
      }
    }
  }
  s1 = best_s1;
  s2 = best_s2;
}

std::vector<uint8_t> vag_blocks(const std::vector<int32_t> &sound) {
  std::vector<uint8_t> blocks(16 * kBlocks);
  int32_t s1 = 0, s2 = 0;
  for (size_t b = 0; b < kBlocks; ++b) {
    encode_vag_block(sound.data() + 28 * b, s1, s2, blocks.data() + 16 * b);
  }
  return blocks;
}

void put_le32(uint8_t *at, uint32_t v) {
  for (int k = 0; k < 4; ++k) at[k] = static_cast<uint8_t>(v >> (8 * k));
}
void put_be32(uint8_t *at, uint32_t v) {
  for (int k = 0; k < 4; ++k) at[k] = static_cast<uint8_t>(v >> (24 - 8 * k));
}

bool write_file(const std::string &path, const std::vector<uint8_t> &header,
                const std::vector<uint8_t> &body, int copies, bool end_flag_at_last_block) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(header.data(), 1, header.size(), f) == header.size();
  std::vector<uint8_t> part = body;
  for (int c = 0; c < copies && ok; ++c) {
    if (end_flag_at_last_block) part[part.size() - 15] = c == copies - 1 ? 1 : 0;
    ok = fwrite(part.data(), 1, part.size(), f) == part.size();
  }
  return fclose(f) == 0 && ok;
}

int write_inputs(const std::string &dir) {
  const std::vector<int32_t> sound = music();
  std::vector<uint8_t> pcm(2 * kSamples);
  for (size_t i = 0; i < kSamples; ++i) {
    pcm[2 * i] = static_cast<uint8_t>(sound[i]);
    pcm[2 * i + 1] = static_cast<uint8_t>(sound[i] >> 8);
  }
  const std::vector<uint8_t> blocks = vag_blocks(sound);
  // VAGp: big-endian version, data size and rate; the blocks start at byte 48.
  std::vector<uint8_t> vag(48, 0);
  memcpy(vag.data(), "VAGp", 4);
  put_be32(&vag[4], 0x20);
  put_be32(&vag[12], static_cast<uint32_t>(blocks.size()));
  put_be32(&vag[16], static_cast<uint32_t>(kRate));
  // Svag: little-endian data size, rate, channels and packet size; the blocks start at 0x800.
  std::vector<uint8_t> svag(0x800, 0);
  memcpy(svag.data(), "Svag", 4);
  put_le32(&svag[4], static_cast<uint32_t>(kCopies * blocks.size()));
  put_le32(&svag[8], static_cast<uint32_t>(kRate));
  put_le32(&svag[12], 1);
  put_le32(&svag[16], 16 * 171);  // 171 blocks: a divisor of 37,449
  const bool ok = write_file(dir + "/music_1m.s16le", {}, pcm, 1, false) &&
                  write_file(dir + "/music_32x.s16le", {}, pcm, kCopies, false) &&
                  write_file(dir + "/music_1m.vag", vag, blocks, 1, true) &&
                  write_file(dir + "/music_32x.svag", svag, blocks, kCopies, true);
  if (!ok) {
    fprintf(stderr, "peer_times: cannot write the inputs in %s\n", dir.c_str());
    return 1;
  }
  printf("samples %zu vag_samples %zu copies %d\n", kSamples, 28 * kBlocks, kCopies);
  return 0;
}

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs `pass` for about 100 ms after a first, untimed pass; returns the median time of a pass.
template <typename Pass>
double median_pass_seconds(Pass pass) {
  pass();
  std::vector<double> times;
  const double start = now();
  while (times.size() < 3 || (now() - start < 0.1 && times.size() < 1000)) {
    const double t0 = now();
    pass();
    times.push_back(now() - t0);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void report(const char *name, double units, double seconds) {
  printf("%s %.3f\n", name, units / seconds / 1e6);
  fflush(stdout);
}

int time_workloads() {
  using audio_bench::kHalfTaps;
  using audio_bench::kPhases;
  const std::vector<int32_t> sound = music();
  const std::vector<uint8_t> blocks = vag_blocks(sound);
  std::vector<int32_t> samples_out(2 * kSamples);
  std::vector<uint8_t> codes(kSamples / 2);

  report("pellix_aica_encode", kSamples,
         median_pass_seconds([&] { pellix_aica_encode(sound.data(), kSamples, codes.data()); }));
  report("pellix_vag_decode", 28.0 * kBlocks, median_pass_seconds([&] {
           pellix_vag_decode(blocks.data(), blocks.size(), samples_out.data());
         }));

  struct Change {
    const char *direction;
    double ratio;
  };
  for (const Change &c : {Change{"down", 0.5}, Change{"up", 2.0}}) {
    const size_t outputs = static_cast<size_t>(kSamples * c.ratio);
    const std::vector<double> table = audio_bench::filter_table(c.ratio);
    report((std::string("pellix_resample_") + c.direction).c_str(), static_cast<double>(outputs),
           median_pass_seconds([&] {
             pellix_resample(sound.data(), static_cast<int64_t>(kSamples), c.ratio, table.data(),
                             kPhases, kHalfTaps, samples_out.data(), outputs);
           }));

    for (unsigned long quality : {SOXR_LQ, SOXR_HQ}) {
      const soxr_io_spec_t io = soxr_io_spec(SOXR_INT32_I, SOXR_INT32_I);
      const soxr_quality_spec_t q = soxr_quality_spec(quality, 0);
      const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
      size_t done = 0;
      const double seconds = median_pass_seconds([&] {
        size_t read = 0;
        const soxr_error_t error =
            soxr_oneshot(kRate, kRate * c.ratio, 1, sound.data(), kSamples, &read,
                         samples_out.data(), outputs, &done, &io, &q, &runtime);
        if (error) {
          fprintf(stderr, "peer_times: libsoxr: %s\n", error);
          exit(1);
        }
      });
      report((std::string(quality == SOXR_LQ ? "soxr_lq_" : "soxr_hq_") + c.direction).c_str(),
             static_cast<double>(done), seconds);
    }

    std::vector<float> in(kSamples), out(outputs + 64);
    for (size_t i = 0; i < kSamples; ++i) in[i] = static_cast<float>(sound[i]) / 32768.0f;
    long generated = 0;
    const double seconds = median_pass_seconds([&] {
      SRC_DATA data;
      memset(&data, 0, sizeof data);
      data.data_in = in.data();
      data.input_frames = static_cast<long>(kSamples);
      data.data_out = out.data();
      data.output_frames = static_cast<long>(out.size());
      data.src_ratio = c.ratio;
      data.end_of_input = 1;
      const int error = src_simple(&data, SRC_SINC_FASTEST, 1);
      if (error) {
        fprintf(stderr, "peer_times: libsamplerate: %s\n", src_strerror(error));
        exit(1);
      }
      generated = data.output_frames_gen;
    });
    report((std::string("src_fastest_") + c.direction).c_str(), static_cast<double>(generated),
           seconds);
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && strcmp(argv[1], "inputs") == 0) return write_inputs(argv[2]);
  if (argc == 2 && strcmp(argv[1], "time") == 0) return time_workloads();
  fprintf(stderr, "usage: peer_times inputs DIR | peer_times time\n");
  return 2;
}
