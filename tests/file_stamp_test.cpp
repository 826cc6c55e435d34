// A file's stamp tells a build rewritten in place from the one before it,
// even when the two are the same size and written within one second: the
// live panel takes a plug-in's new build by its stamp.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/regular_file.h"
#include "support/scratch_folder.h"

namespace testing_support {
namespace {

void WriteBytes(const std::string& path, char fill) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << std::string(4096, fill);
}

TEST(FileStampTest, ARewriteOfTheSameSizeWithinASecondIsSeen) {
  const ScratchFolder folder;
  const std::string path = folder.PathTo("plugin.dll");
  WriteBytes(path, 'a');
  const standin::FileStamp first = standin::StampOfFile(path);
  EXPECT_EQ(first.size, 4096);
  EXPECT_EQ(standin::StampOfFile(path), first) << "unchanged, the same stamp";
  // A file system's clock moves in steps of a few milliseconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  WriteBytes(path, 'b');
  const standin::FileStamp second = standin::StampOfFile(path);
  EXPECT_EQ(second.size, 4096);
  EXPECT_NE(second, first);
}

TEST(FileStampTest, NoRegularFileHasNoStamp) {
  const ScratchFolder folder;
  EXPECT_EQ(standin::StampOfFile(folder.PathTo("absent")).size, -1);
  EXPECT_EQ(standin::StampOfFile(folder.Path().string()).size, -1);
}

}  // namespace
}  // namespace testing_support
