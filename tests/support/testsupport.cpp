#include "tests/support/testsupport.h"
#include "tests/support/pdf_structure.h"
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
#include <set>
#include <stdexcept>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
class PdfStructureCheck;
void ListenForPdfFiles();

class TempRootCleanup : public ::testing::Environment {
 public:
  void SetUp() override {
    ProcessTempRoot();
    ListenForPdfFiles();
  }
  void TearDown() override {
    if (!ProcessTempRoot().own) return;
    std::error_code ignored;
    std::filesystem::remove_all(ProcessTempRoot().path, ignored);
  }
};

// The folders TempDir made: those of the test running, and those made
// outside any test (a suite's own), which later tests may still write into.
struct MadeFolders {
  std::vector<std::filesystem::path> in_test, outside;
};

MadeFolders& Made() {
  static MadeFolders made;
  return made;
}

// The files a test planted with WriteFile: fixtures, not files the system
// wrote, whatever they are named.
std::set<std::string>& Planted() {
  static std::set<std::string> planted;
  return planted;
}

// Judges the structure of every PDF file in the folders a test wrote to,
// when the test ends: a fault fails the test.
class PdfStructureCheck : public ::testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const ::testing::TestInfo&) override {
    std::vector<std::filesystem::path> folders = std::move(Made().in_test);
    Made().in_test.clear();
    folders.insert(folders.end(), Made().outside.begin(), Made().outside.end());
    for (const std::filesystem::path& folder : folders) {
      std::error_code error;
      for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
           it.increment(error)) {
        // Only what the system wrote is judged: not a link, a fixture the
        // test planted or a file another user left.
        if (!it->is_regular_file(error) || it->is_symlink(error) || it->path().extension() != ".pdf") continue;
        if (Planted().count(std::filesystem::weakly_canonical(it->path(), error).string())) continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || st.st_uid != ::geteuid()) continue;
        const auto size = it->file_size(error);
        const auto time = it->last_write_time(error).time_since_epoch().count();
        // A file judged before and not written since is not judged again.
        if (!judged_.insert(it->path().string() + "\n" + std::to_string(size) + "\n" + std::to_string(time)).second)
          continue;
        for (const std::string& fault : PdfStructureFaults(ReadFile(it->path().string())))
          ADD_FAILURE() << it->path().string() << ": " << fault;
      }
    }
  }

 private:
  std::set<std::string> judged_;
};

void ListenForPdfFiles() {
  // After the result printer, so that a fault is reported with its test.
  static const bool listening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new PdfStructureCheck);
    return true;
  }();
  (void)listening;
}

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
  (info ? Made().in_test : Made().outside).push_back(dir);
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
  std::error_code error;
  Planted().insert(std::filesystem::weakly_canonical(path, error).string());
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
