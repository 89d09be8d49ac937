// Throughput of the tile exports: twiddling, the LZ encoder on mixed and on uniform data, and
// whole-bank conversion of realistic art.
#include <benchmark/benchmark.h>

#include <vector>

#include "pellix.h"
#include "tiles_art.h"

namespace {

// One direction of the twiddle on one tile: pellix_twiddle or pellix_untwiddle.
void reorder(benchmark::State &state, const uint8_t *(*export_fn)(const uint8_t *, uint8_t *)) {
  // Seed 1 gives the same tile that instr_tiles twiddles first.
  tiles_art::Rng rng{1};
  uint8_t in[128], out[128];
  tiles_art::make_tile(rng, in);
  for (auto _ : state) {
    // Passing the returned pointer to DoNotOptimize and clobbering memory keeps each reorder and
    // its writes to out inside the timed loop.
    benchmark::DoNotOptimize(export_fn(in, out));
    benchmark::ClobberMemory();
  }
  // One item is one tile, 128 bytes.
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * 128);
}

void BM_Twiddle(benchmark::State &state) { reorder(state, pellix_twiddle); }
BENCHMARK(BM_Twiddle);

void BM_Untwiddle(benchmark::State &state) { reorder(state, pellix_untwiddle); }
BENCHMARK(BM_Untwiddle);

void lz_opt(benchmark::State &state, const std::vector<uint8_t> &in) {
  // The output is sized for the input's bound once, outside the timed loop.
  std::vector<uint8_t> out(PELLIX_LZ_BOUND(in.size()));
  for (auto _ : state) {
    benchmark::DoNotOptimize(pellix_lz_opt(in.data(), in.size(), out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}

// The default seed 0x3c1 makes this the same 4096 bytes as instr_tiles' first mixed buffer.
void BM_LzOptMixed(benchmark::State &state) { lz_opt(state, tiles_art::make_mixed(4096)); }
BENCHMARK(BM_LzOptMixed);

void BM_LzOptEqualBytes(benchmark::State &state) {
  lz_opt(state, std::vector<uint8_t>(4096, 0x41));
}
BENCHMARK(BM_LzOptEqualBytes);

void BM_LzOptTile(benchmark::State &state) {
  tiles_art::Rng rng{2};
  std::vector<uint8_t> tile(128);
  tiles_art::make_tile(rng, tile.data());
  lz_opt(state, tile);
}
BENCHMARK(BM_LzOptTile);

void BM_ConvertTiles(benchmark::State &state) {
  // The bank is built and compressed once, outside the timed loop; the byte count covers the whole
  // bank, its 4-byte offset per tile included.
  const std::vector<uint8_t> bank = tiles_art::make_bank(8192);
  std::vector<uint8_t> out(pellix_tiles_room(bank.data(), bank.size()));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        pellix_convert_tiles(bank.data(), bank.size(), out.data(), out.size()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 8192);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bank.size()));
}
// A bank of 8192 tiles takes long enough per iteration that milliseconds read better.
BENCHMARK(BM_ConvertTiles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
