// reptool's saves and prints run by the superuser over files another user
// left under their names in a shared folder: each file written is replaced
// by one of the superuser's own, with the superuser's permissions, and the
// other user can no longer read what it holds.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/testsupport.h"

namespace planted_reptool_test {

std::string Tool(const char* name) { return std::string(KIV7_BINARY_DIR) + "/tools/" + name + "/" + name; }

TEST(PlantedReptool, EveryWriterReplacesAnotherUsersFileByItsOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting as another user takes root";
  constexpr uid_t kNobody = 65534;
  for (const mode_t shared_mode : {mode_t(01777), mode_t(0777)}) {
    SCOPED_TRACE(shared_mode & S_ISVTX ? "sticky folder" : "plain folder");
    const std::string dir = testsupport::TempDir("planted_reptool");
    const std::string shared = dir + "/shared";
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(shared.c_str(), 0), 0);
    ASSERT_EQ(::chmod(shared.c_str(), shared_mode), 0);
    std::string out;
    ASSERT_EQ(testsupport::RunCommand(Tool("dbftool") + " create-measurement " + dir + "/m.dbf 2>&1", &out), 0) << out;
    struct Step {
      const char* file;  // planted under this name in the shared folder
      std::string command;
    };
    const Step steps[] = {
        {"list.frf", Tool("reptool") + " template new " + shared +
                         "/list.frf --title Протокол --heads 'N;P' --fields 'N;P'"},
        {"list.frp", Tool("reptool") + " build " + shared + "/list.frf --table " + dir + "/m.dbf --out " + shared +
                         "/list.frp"},
        {"list.pdf", Tool("reptool") + " print " + shared + "/list.frp --pdf " + shared + "/list.pdf"},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.file);
      const std::string path = shared + "/" + step.file;
      testsupport::WriteFile(path, "theirs");
      ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
      ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
      EXPECT_EQ(testsupport::RunCommand("umask 077 && " + step.command + " 2>&1", &out), 0) << out;
      EXPECT_NE(testsupport::ReadFile(path), "theirs");
      struct stat st {};
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, 0u);
      EXPECT_EQ(st.st_mode & 07777, 0600u);
      EXPECT_NE(testsupport::RunCommand("setpriv --reuid=65534 --regid=65534 --clear-groups cat " + path +
                                            " >/dev/null 2>&1",
                                        nullptr),
                0)
          << "the other user reads " << step.file;
    }
  }
}

}  // namespace planted_reptool_test
