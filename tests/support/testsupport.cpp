#include "tests/support/testsupport.h"
#include "tests/support/small_disk.h"
#include "toolkit/core/classes.h"
#include "toolkit/core/filer.h"
#include "toolkit/core/objtext.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace testsupport {

namespace {

// Names the folder of the test process a child process (a death test
// started again, a program a test runs) works in.
constexpr const char* kTempRootVariable = "KIV7_TEST_TEMP_ROOT";

// One folder a test process: processes of one run side by side never meet,
// and the folder goes with the process that made it. A child process works
// in its parent's folder, which the parent removes, so a child that ends
// without running the tests' tear-down (std::exit in a death test) leaves
// nothing behind.
struct TempRoot {
  std::filesystem::path path;
  bool own = false;
};

const TempRoot& ProcessTempRoot() {
  static const TempRoot root = [] {
    if (const char* inherited = std::getenv(kTempRootVariable); inherited && *inherited)
      return TempRoot{inherited, false};
    TempRoot made{std::filesystem::temp_directory_path() / ("kiv7-tests-" + std::to_string(::getpid())), true};
    ::setenv(kTempRootVariable, made.path.c_str(), 1);
    return made;
  }();
  return root;
}

// Removes the process's folder after its last test; a process that crashes
// leaves it for the one who looks into the crash.
class TempRootCleanup : public ::testing::Environment {
 public:
  void SetUp() override { ProcessTempRoot(); }
  void TearDown() override {
    if (!ProcessTempRoot().own) return;
    std::error_code ignored;
    std::filesystem::remove_all(ProcessTempRoot().path, ignored);
  }
};

const auto* const kTempRootCleanup = ::testing::AddGlobalTestEnvironment(new TempRootCleanup);

}  // namespace

std::string TempDir(const std::string& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string leaf = name;
  if (info) leaf = std::string(info->test_suite_name()) + "." + info->name() + "." + name;
  for (auto& c : leaf)
    if (c == '/') c = '_';
  auto dir = ProcessTempRoot().path / leaf;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

int RunCommand(const std::string& command, std::string* out) {
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run: " + command);
  std::array<char, 4096> buf;
  std::string text;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) text.append(buf.data(), n);
  const int status = ::pclose(p);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunCommandPeak(const std::string& command, std::string* out, long* peak_kib) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("cannot run: " + command);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("cannot run: " + command);
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string text;
  std::array<char, 4096> buf;
  ssize_t n;
  while ((n = ::read(fds[0], buf.data(), buf.size())) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) text.append(buf.data(), static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0)
    if (errno != EINTR) throw std::runtime_error("cannot wait for: " + command);
  if (out) *out = text;
  *peak_kib = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// A "VmRSS:"/"VmHWM:" line of /proc/self/status, in KiB; -1 when missing.
long StatusKib(const std::string& name) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, name.size(), name) == 0) return std::stol(line.substr(name.size()));
  return -1;
}

}  // namespace

long PeakGrowthKib(const std::function<void()>& fn) {
  {
    // "5" resets the high-water mark of the resident set to what it is now.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    if (!clear.flush()) throw std::runtime_error("cannot reset the memory high-water mark");
  }
  const long before = StatusKib("VmRSS:");
  fn();
  const long peak = StatusKib("VmHWM:");
  if (before < 0 || peak < 0) throw std::runtime_error("cannot read the memory use");
  return std::max(0L, peak - before);
}

long IoCalls(const char* counter) {
  std::ifstream io("/proc/self/io");
  std::string name;
  long value = 0;
  while (io >> name >> value)
    if (name == counter) return value;
  return -1;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("cannot write " + path);
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

SmallDisk::SmallDisk(const std::string& name, size_t bytes) : path_(TempDir(name)) {
  mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                     ("size=" + std::to_string(bytes)).c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

void SmallDisk::Fill(size_t room) {
  const std::string filler = path_ + "/.filler";
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot write " + filler);
  const std::string block(4096, 'f');
  off_t size = 0;
  for (;;) {
    const ssize_t n = ::write(fd, block.data(), block.size());
    if (n <= 0) break;
    size += n;
  }
  // tmpfs counts whole pages: give back what is asked, rounded up to them.
  const off_t back = off_t((room + 4095) / 4096 * 4096);
  if (::ftruncate(fd, size > back ? size - back : 0) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot shorten " + filler);
  }
  ::close(fd);
}

std::string SmallDisk::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    const std::string leaf = entry.path().filename().string();
    if (leaf != ".filler") names.push_back(leaf);
  }
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

std::string FormText(TComponent* root) {
  TMemoryStream binary;
  TWriter(binary).WriteRootComponent(root);
  binary.SetPosition(0);
  TStringStream text;
  ObjectBinaryToText(binary, text);
  return text.DataString();
}

void ReadFormText(const std::string& text, TComponent* root) {
  TStringStream in(text);
  TMemoryStream binary;
  ObjectTextToBinary(in, binary);
  binary.SetPosition(0);
  TReader(binary).ReadRootComponent(root);
}

}  // namespace testsupport
