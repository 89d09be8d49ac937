// The arm64 program that bench/arm64_cost/run.py runs under qemu: it prepares one workload's
// inputs and then runs one converter on them once, or none. run.py counts the blocks executed
// with and without the converter; the difference is the converter's own work.
//
//   cost_driver resample FROM TO pellix|soxr|none SAMPLES
//   cost_driver vag pellix|ffmpeg|none
//   cost_driver aica pellix|ffmpeg|none
//
// Prints "units N": the outputs written (resampling) or the samples decoded or encoded.
//
// Inputs are those of the other audio benchmarks (bench/audio_inputs.h): resampling as
// rate_times.cpp (a sine pair with noise, H = 16, P = 256, the examples' windowed-sinc table,
// libsoxr's low quality through soxr_oneshot with 32-bit integers in and out, one thread); VAG
// decoding 37,448 blocks of random codes; encoding the sine pair at 44.1 kHz.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}
#include <soxr.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "../audio_inputs.h"
#include "pellix.h"

namespace {

using namespace audio_bench;

[[noreturn]] void fail(const char *what) {
  fprintf(stderr, "cost_driver: %s\n", what);
  exit(1);
}

uint64_t resample(double from, double to, const std::string &who, size_t samples) {
  const double ratio = to / from;
  const auto source = signal(samples, from);
  const auto table = filter_table(ratio);
  const uint64_t outputs = static_cast<uint64_t>(static_cast<double>(samples) * ratio);
  std::vector<int32_t> dest(outputs + 64);
  if (who == "pellix") {
    pellix_resample(source.data(), static_cast<int64_t>(samples), ratio, table.data(), kPhases,
                    kHalfTaps, dest.data(), outputs);
    return outputs;
  }
  if (who != "soxr") return 0;
  size_t read = 0, written = 0;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_INT32_I, SOXR_INT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_LQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  if (soxr_oneshot(from, to, 1, source.data(), samples, &read, dest.data(), dest.size(), &written,
                   &io, &quality, &runtime)) {
    fail("libsoxr failed");
  }
  return written;
}

AVCodecContext *open_codec(const AVCodec *codec) {
  if (!codec) fail("codec missing from libavcodec");
  AVCodecContext *c = avcodec_alloc_context3(codec);
  if (!c) fail("out of memory");
  av_channel_layout_default(&c->ch_layout, 1);
  c->sample_rate = 44100;
  c->sample_fmt = AV_SAMPLE_FMT_S16;
  c->block_align = 16;
  if (avcodec_open2(c, codec, nullptr) < 0) fail("could not open the codec");
  return c;
}

uint64_t vag_decode(const std::string &who) {
  const auto data = vag_blocks(kVagBlocks);
  std::vector<int32_t> out(28 * kVagBlocks);
  if (who == "pellix") return pellix_vag_decode(data.data(), data.size(), out.data());
  if (who != "ffmpeg") return 0;
  AVCodecContext *c = open_codec(avcodec_find_decoder(AV_CODEC_ID_ADPCM_PSX));
  AVPacket *packet = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  // Packets of 171 blocks, as ffmpeg's demuxer hands out an Svag file's in the x86 comparison.
  const size_t packet_bytes = 171 * 16;
  uint64_t samples = 0;
  for (size_t at = 0; at < data.size(); at += packet_bytes) {
    const size_t n = std::min(packet_bytes, data.size() - at);
    if (av_new_packet(packet, static_cast<int>(n)) < 0) fail("out of memory");
    memcpy(packet->data, data.data() + at, n);
    if (avcodec_send_packet(c, packet) < 0) fail("decoder refused a packet");
    av_packet_unref(packet);
    while (avcodec_receive_frame(c, frame) == 0) {
      samples += static_cast<uint64_t>(frame->nb_samples);
      av_frame_unref(frame);
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&c);
  return samples;
}

uint64_t aica_encode(const std::string &who) {
  const auto sound = signal(kSamples, 44100);
  // ffmpeg's encoder takes 16-bit samples: made for every run, so that the count leaves it out.
  const std::vector<int16_t> pcm(sound.begin(), sound.end());
  std::vector<uint8_t> out(kSamples / 2);
  if (who == "pellix") {
    pellix_aica_encode(sound.data(), sound.size(), out.data());
    return sound.size();
  }
  if (who != "ffmpeg") return 0;
  // Each frame copies its part in, as ffmpeg's own program hands the encoder frames of its own.
  AVCodecContext *c = open_codec(avcodec_find_encoder(AV_CODEC_ID_ADPCM_YAMAHA));
  AVPacket *packet = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  const size_t frame_samples = static_cast<size_t>(c->frame_size);
  uint64_t samples = 0;
  for (size_t at = 0; at < pcm.size(); at += frame_samples) {
    frame->nb_samples = static_cast<int>(std::min(frame_samples, pcm.size() - at));
    frame->format = c->sample_fmt;
    av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
    if (av_frame_get_buffer(frame, 0) < 0) fail("out of memory");
    memcpy(frame->data[0], pcm.data() + at, static_cast<size_t>(frame->nb_samples) * 2);
    if (avcodec_send_frame(c, frame) < 0) fail("encoder refused a frame");
    samples += static_cast<uint64_t>(frame->nb_samples);
    av_frame_unref(frame);
    while (avcodec_receive_packet(c, packet) == 0) av_packet_unref(packet);
  }
  avcodec_send_frame(c, nullptr);
  while (avcodec_receive_packet(c, packet) == 0) av_packet_unref(packet);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&c);
  return samples;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string task = argc > 1 ? argv[1] : "";
  uint64_t units = 0;
  if (task == "resample" && argc == 6) {
    units = resample(atof(argv[2]), atof(argv[3]), argv[4], strtoull(argv[5], nullptr, 10));
  } else if (task == "vag" && argc == 3) {
    units = vag_decode(argv[2]);
  } else if (task == "aica" && argc == 3) {
    units = aica_encode(argv[2]);
  } else {
    fail("usage: cost_driver resample FROM TO pellix|soxr|none SAMPLES | vag|aica WHO");
  }
  printf("units %llu\n", static_cast<unsigned long long>(units));
  return 0;
}
