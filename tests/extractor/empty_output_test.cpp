// An empty output directory is refused before anything is made or opened: its paths would be
// "/disc.gdi" and "/track01.bin", in the root of the file system. The extraction runs in a child
// process whose root is a fresh empty directory, so that a regression writes there and not into
// the real root. (Windows has no such child; its end-to-end suite runs the same case in a drive
// of its own.)
#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extract.h"

namespace {

// Exit status of a child that could not be given a root of its own.
const int kCannotConfine = 77;

// Makes `root` the calling process's root directory: directly where the process may (as the
// superuser), otherwise inside a user namespace of its own.
bool confine_to(const char *root) {
  if (chroot(root) == 0) return chdir("/") == 0;
#ifdef __linux__
  if (unshare(CLONE_NEWUSER) == 0 && chroot(root) == 0) return chdir("/") == 0;
#endif
  return false;
}

std::string read_file(const std::string &path) {
  std::string text;
  FILE *file = fopen(path.c_str(), "rb");
  if (!file) return "(missing)";
  char buffer[512];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  fclose(file);
  return text;
}

std::vector<std::string> names_in(const std::string &dir) {
  std::vector<std::string> names;
  DIR *listing = opendir(dir.c_str());
  if (!listing) return names;
  while (const dirent *entry = readdir(listing)) {
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
      names.push_back(entry->d_name);
  }
  closedir(listing);
  return names;
}

// Three tracks of no frames: a regression would write the descriptor and three empty track
// files without reading the image.
TrackTable empty_tracks() {
  TrackTable table;
  memset(&table, 0, sizeof table);
  table.count = 3;
  for (int row = 0; row < table.count; ++row) strcpy(table.rows[row].type, "MODE1");
  table.uses_gd_metadata = 1;
  return table;
}

TEST(ExtractDisc, EmptyOutputDirectoryIsRefusedBeforeAnythingIsWritten) {
  const char *tmp = getenv("TMPDIR");
  std::string scratch = std::string(tmp && *tmp ? tmp : "/tmp") + "/dravex-empty-out-XXXXXX";
  ASSERT_NE(mkdtemp(&scratch[0]), nullptr);
  const std::string root = scratch + "/root";
  const std::string out_path = scratch + "/stdout";
  const std::string err_path = scratch + "/stderr";
  ASSERT_EQ(mkdir(root.c_str(), 0700), 0);

  fflush(stdout);  // nothing buffered may be written twice by the child
  fflush(stderr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(kCannotConfine);
    if (!confine_to(root.c_str())) _exit(kCannotConfine);
    const TrackTable table = empty_tracks();
    DiscPlan plan;
    plan_disc(&table, &plan);
    uint8_t hunk[kFrameBytes];
    const bool extracted = extract_disc(nullptr, kFrameBytes, hunk, &plan, "");
    fflush(stdout);
    fflush(stderr);
    _exit(extracted ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));

  const std::vector<std::string> written = names_in(root);
  const std::string out_text = read_file(out_path);
  const std::string err_text = read_file(err_path);
  for (const std::string &name : written) remove((root + "/" + name).c_str());
  rmdir(root.c_str());
  remove(out_path.c_str());
  remove(err_path.c_str());
  rmdir(scratch.c_str());
  if (WEXITSTATUS(status) == kCannotConfine) GTEST_SKIP() << "no root of its own for the child";

  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(out_text, "error cannot write\n");
  EXPECT_EQ(err_text, "dravex: cannot write: empty output directory\n");
  EXPECT_EQ(written, std::vector<std::string>());
}

}  // namespace

#endif
