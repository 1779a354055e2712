// The folders tests make their files in go with the process that made them,
// and a child process works in its parent's folder.
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tempdir_test {

constexpr const char* kProbe = "KIV7_TEMPDIR_PROBE";

// Run as a test, it runs this binary again on itself alone with the probe
// variable set; that child makes a folder with a file, prints the folder and
// ends, through the tests' tear-down or abruptly (as a death test's child
// does). A child started afresh has a folder of its own, gone when it ends;
// a child of this process works in this process's folder, whichever way it
// ends, so nothing outlives the run.
TEST(TestFolders, AreRemovedWhenTheirProcessEnds) {
  if (const char* probe = std::getenv(kProbe)) {
    const std::string dir = testsupport::TempDir("probe");
    testsupport::WriteFile(dir + "/file", "kept while the process runs");
    ASSERT_TRUE(std::filesystem::exists(dir + "/file"));
    std::printf("folder=%s\n", dir.c_str());
    std::fflush(stdout);
    if (std::string(probe) == "abrupt") std::_Exit(0);
    return;
  }
  const std::filesystem::path own_root = std::filesystem::path(testsupport::TempDir("own")).parent_path();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const struct {
    const char* env;
    const char* probe;
    bool inherits;
  } cases[] = {
      {"-u KIV7_TEST_TEMP_ROOT", "tidy", false},
      {"", "tidy", true},
      {"", "abrupt", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.env) + " " + c.probe);
    std::string out;
    // The child runs this test alone, whatever share of the cases this process runs.
    const int status = testsupport::RunCommand("env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX " + std::string(c.env) +
                                                   " " + kProbe + "=" + c.probe + " '" + self +
                                                   "' --gtest_filter=TestFolders.AreRemovedWhenTheirProcessEnds 2>&1",
                                               &out);
    ASSERT_EQ(status, 0) << out;
    const auto at = out.find("folder=");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string dir = out.substr(at + 7, out.find('\n', at) - at - 7);
    const std::filesystem::path root = std::filesystem::path(dir).parent_path();
    EXPECT_EQ(root.filename().string().rfind("kiv7-tests-", 0), 0u) << dir;
    EXPECT_EQ(root.parent_path(), std::filesystem::temp_directory_path()) << dir;
    if (c.inherits) {
      EXPECT_EQ(root, own_root) << dir;
    } else {
      EXPECT_NE(root, own_root) << dir;
      EXPECT_FALSE(std::filesystem::exists(root)) << root << " outlived the process that made it";
    }
  }
}

}  // namespace tempdir_test
