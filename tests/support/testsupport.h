// Helpers shared by the test folders.
#pragma once
#include <functional>
#include <string>

class TComponent;

namespace testsupport {

// A fresh, empty folder for one test's files, under the process's own
// /tmp/kiv7-tests-<pid>, which is removed when the process's tests end. A
// child process (a death test, a program a test runs) works under its
// parent's folder.
std::string TempDir(const std::string& name);

// Runs a shell command; returns its exit status and puts its standard output in *out.
int RunCommand(const std::string& command, std::string* out);

// Runs a shell command as RunCommand does; *peak_kib gets the most memory
// (resident, in KiB) the command, or any process it waited for, held at once.
int RunCommandPeak(const std::string& command, std::string* out, long* peak_kib);

// The most memory (resident, in KiB) this process held at once while fn ran,
// beyond what it held when fn began: the kernel's high-water mark, reset
// first (so a larger peak before fn does not hide one during it).
long PeakGrowthKib(const std::function<void()>& fn);

// Whether AddressSanitizer instruments this build: gcc says so by a macro,
// clang by a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define KIV7_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIV7_UNDER_ASAN 1
#endif
#endif
#ifndef KIV7_UNDER_ASAN
#define KIV7_UNDER_ASAN 0
#endif

// The step between the stops of a sweep that stops a tool at each of its
// writes in turn. The optimised build takes every stop; the sanitizers look
// for memory faults on the same paths at many times the cost, so there a
// sweep takes every third (the first always).
#if KIV7_UNDER_ASAN
inline constexpr int kStopStride = 3;
#else
inline constexpr int kStopStride = 1;
#endif

// Put before a command run under strace: the leak checker of a sanitizer
// build cannot work under ptrace.
inline constexpr const char* kNoLeakCheck = "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 ";

// Read ("syscr:") or write ("syscw:") calls this process has made so far,
// the kernel's count; -1 when it cannot be read.
long IoCalls(const char* counter);
inline long ReadCalls() { return IoCalls("syscr:"); }

// Reads a whole file as bytes; writes bytes to a file.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// A component written to its stream and shown in the text form, and a text
// form read into an existing root (through the binary form, as a stored form
// is read).
std::string FormText(TComponent* root);
void ReadFormText(const std::string& text, TComponent* root);

// The independent reader used to check our files (Debian's interpreter, not a virtualenv).
inline const char* Python() { return "/usr/bin/python3"; }

}  // namespace testsupport
