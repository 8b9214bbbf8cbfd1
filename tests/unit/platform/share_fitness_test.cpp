// The two-copy check of a shared directory, where one copy meets the other's
// lock at the moment it starts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "door/platform/share_fitness.h"
#include "utilities/temp_dir.h"

namespace {

std::string run_check(const std::string& dir, int& code) {
  std::FILE* out = std::tmpfile();
  ShareCheckOptions options;
  options.meet_seconds = 1;
  code = check_share_fitness(dir, out, options);
  std::string text(4096, '\0');
  std::rewind(out);
  text.resize(std::fread(text.data(), 1, text.size(), out));
  std::fclose(out);
  return text;
}

// Two copies started together each probe the lock once; a probe refused
// because the other copy holds the lock just then is no sign that locks
// cannot be had: the copy goes on and waits for its partner.
TEST(ShareFitness, ALockHeldByTheOtherCopyAtTheStartIsNoFault) {
  TempDir dir;
  const std::string lock_path = dir.path.string() + "/PBCHECK.LCK";
  int other = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(other, 0);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_len = 1;
  ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &fl), 0);
  int code = -1;
  std::string text = run_check(dir.path.string(), code);
  EXPECT_EQ(code, 2) << text;  // no partner came within the second
  EXPECT_EQ(text.find("cannot be taken"), std::string::npos) << text;
  EXPECT_NE(text.find("no second copy came"), std::string::npos) << text;
  ::close(other);
}

}  // namespace
