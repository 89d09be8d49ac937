// A qemu TCG plugin that counts how often each translated block runs and keeps the block's
// instruction bytes, for bench/arm64_cost/run.py.
//
//   qemu-aarch64 -plugin ./block_profile.so,out=FILE PROGRAM ...
//
// At exit FILE holds one line per translation that ran: "<address> <executions> <bytes in hex>".
// The bytes rather than qemu's disassembly are kept so that the costing side can disassemble them
// with LLVM, whose syntax llvm-mca reads back. A block translated again (after a cache flush) gets
// a second line; the reader adds them up.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qemu/qemu-plugin.h"

QEMU_PLUGIN_EXPORT int qemu_plugin_version = QEMU_PLUGIN_VERSION;

struct block {
  uint64_t executions;  // bumped by code qemu inlines into the block, not by a callback
  uint64_t address;
  size_t size;
  struct block *next;
  uint8_t bytes[];
};

static struct block *blocks;
static char *out_path;

static void on_translate(qemu_plugin_id_t id, struct qemu_plugin_tb *tb) {
  (void)id;
  const size_t count = qemu_plugin_tb_n_insns(tb);
  size_t size = 0;
  for (size_t i = 0; i < count; ++i) size += qemu_plugin_insn_size(qemu_plugin_tb_get_insn(tb, i));
  struct block *b = malloc(sizeof *b + size);
  if (!b) abort();
  b->executions = 0;
  b->address = qemu_plugin_tb_vaddr(tb);
  b->size = 0;
  for (size_t i = 0; i < count; ++i) {
    const struct qemu_plugin_insn *insn = qemu_plugin_tb_get_insn(tb, i);
    memcpy(b->bytes + b->size, qemu_plugin_insn_data(insn), qemu_plugin_insn_size(insn));
    b->size += qemu_plugin_insn_size(insn);
  }
  // One program thread: a plain inline add is exact.
  qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &b->executions, 1);
  b->next = blocks;
  blocks = b;
}

static void write_profile(qemu_plugin_id_t id, void *data) {
  (void)id;
  (void)data;
  FILE *f = fopen(out_path, "w");
  if (!f) {
    perror(out_path);
    return;
  }
  for (const struct block *b = blocks; b; b = b->next) {
    if (!b->executions) continue;
    fprintf(f, "%llx %llu ", (unsigned long long)b->address, (unsigned long long)b->executions);
    for (size_t i = 0; i < b->size; ++i) fprintf(f, "%02x", b->bytes[i]);
    fputc('\n', f);
  }
  fclose(f);
}

QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc,
                                           char **argv) {
  (void)info;
  for (int i = 0; i < argc; ++i) {
    if (strncmp(argv[i], "out=", 4) == 0) out_path = strdup(argv[i] + 4);
  }
  if (!out_path) {
    fprintf(stderr, "block_profile: give out=FILE\n");
    return -1;
  }
  qemu_plugin_register_vcpu_tb_trans_cb(id, on_translate);
  qemu_plugin_register_atexit_cb(id, write_profile, NULL);
  return 0;
}
