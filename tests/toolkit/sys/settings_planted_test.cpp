// What another user may put where the settings live: a pipe under the
// settings file's name, a link in place of the settings folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/testsupport.h"
#include "toolkit/sys/settings.h"

namespace settings_planted_test {

namespace fs = std::filesystem;

// A pipe (or another file that is not a regular one) at the settings path
// reads as no settings at once: the program starts instead of waiting for a
// writer that never comes. The read runs in a child the alarm ends, so a
// read that waits fails the test instead of holding it.
TEST(SettingsPlanted, APipeAtTheSettingsPathIsReadAsNoSettings) {
  const std::string dir = testsupport::TempDir("settings_fifo");
  const std::string path = dir + "/kiv7.ini";
  ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::alarm(20);
    TRegistryIniFile ini("Software\\KIV7", path);
    _exit(ini.ReadString("Ports", "COM1", "none") == "none" && ini.ReadInteger("Form", "Width", 7) == 7 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFSIGNALED(status) ? "the read waited on the pipe" : "values were read from the pipe");
}

// The settings folder replaced by another user's link into a folder of the
// user's: the settings are neither written there nor read from there. The
// user's own link is followed.
TEST(SettingsPlanted, AFolderLinkOfAnotherUserIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting as another user takes root";
  struct Case {
    const char* what;
    uid_t link_owner;
    bool followed;
  };
  const Case cases[] = {{"another user's link", 65534, false}, {"the user's own link", 0, true}};
  for (const mode_t shared_mode : {mode_t(01777), mode_t(0777)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (shared_mode & S_ISVTX ? " in a sticky folder" : " in a plain folder"));
      const std::string dir = testsupport::TempDir("settings_link");
      const std::string config = dir + "/config", victim = dir + "/victim";
      ASSERT_EQ(::mkdir(config.c_str(), 0), 0);
      ASSERT_EQ(::chmod(config.c_str(), shared_mode), 0);
      ASSERT_EQ(::mkdir(victim.c_str(), 0700), 0);
      testsupport::WriteFile(victim + "/kiv7.ini", "[Software\\KIV7\\Ports]\nCOM1=/dev/victims\n");
      const std::string folder = config + "/kiv7";
      ASSERT_EQ(::symlink(victim.c_str(), folder.c_str()), 0);
      ASSERT_EQ(::lchown(folder.c_str(), c.link_owner, c.link_owner), 0);
      TRegistryIniFile ini("Software\\KIV7", folder + "/kiv7.ini");
      EXPECT_EQ(ini.ReadString("Ports", "COM1", "none"), c.followed ? "/dev/victims" : "none");
      if (c.followed) {
        ini.WriteString("Ports", "COM2", "/dev/ttyS1");
        EXPECT_EQ(testsupport::ReadFile(victim + "/kiv7.ini"),
                  "[Software\\KIV7\\Ports]\nCOM1=/dev/victims\nCOM2=/dev/ttyS1\n");
      } else {
        EXPECT_THROW(ini.WriteString("Ports", "COM2", "/dev/ttyS1"), ERegistryException);
        EXPECT_EQ(testsupport::ReadFile(victim + "/kiv7.ini"), "[Software\\KIV7\\Ports]\nCOM1=/dev/victims\n");
        EXPECT_EQ(std::distance(fs::directory_iterator(victim), fs::directory_iterator()), 1);
      }
      EXPECT_TRUE(fs::is_symlink(folder));
    }
  }
}

// Settings written by the superuser where another user left a read-only
// file of that name: the file written is the superuser's own, with the
// superuser's permissions, and the other user cannot read it.
TEST(SettingsPlanted, AnotherUsersSettingsFileIsReplacedByTheWritersOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting as another user takes root";
  const std::string dir = testsupport::TempDir("settings_theirs");
  ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
  const std::string path = dir + "/kiv7.ini";
  testsupport::WriteFile(path, "[Software\\KIV7\\Ports]\nCOM1=/dev/theirs\n");
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  const mode_t umask_before = ::umask(077);
  TRegistryIniFile ini("Software\\KIV7", path);
  ini.WriteString("Ports", "COM2", "/dev/secret");
  ::umask(umask_before);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_NE(testsupport::RunCommand("setpriv --reuid=65534 --regid=65534 --clear-groups cat " + path +
                                        " >/dev/null 2>&1",
                                    nullptr),
            0);
}

}  // namespace settings_planted_test
