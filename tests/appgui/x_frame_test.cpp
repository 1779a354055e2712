// The transfer dialog's frame as a window manager reads it, on a real X
// server: the program runs under Xvfb on the X platform, and the test reads
// its windows' frame hints (_MOTIF_WM_HINTS) from the server. A window that
// states no decorations gets every button from the window manager.
#include <gtest/gtest.h>

#include <unistd.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/link_support.h"
#include "tests/appgui/drive_support.h"
#include "tests/support/testsupport.h"

namespace x_frame_test {

// A child process, ended (SIGTERM, then waited for) with the object.
class Child {
 public:
  explicit Child(std::vector<std::string> args) : pid_(linktest::SpawnQuiet(std::move(args), true)) {}
  ~Child() { linktest::EndSpawned(pid_); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool Running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// The top-level windows of an X server by their UTF-8 names, with their frame
// hints (empty when a window has none).
std::map<std::string, std::vector<uint32_t>> WindowHints(xcb_connection_t* c) {
  auto atom = [c](const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
  };
  const xcb_atom_t net_name = atom("_NET_WM_NAME"), hints_atom = atom("_MOTIF_WM_HINTS");
  auto property = [c](xcb_window_t w, xcb_atom_t a) {
    std::string bytes;
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, a, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
    // The value's length in bytes.
    if (r) bytes.assign(static_cast<const char*>(xcb_get_property_value(r)), size_t(xcb_get_property_value_length(r)));
    std::free(r);
    return bytes;
  };
  std::map<std::string, std::vector<uint32_t>> out;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  if (!tree) return out;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
    const std::string name = property(children[i], net_name);
    if (name.empty()) continue;
    const std::string hints = property(children[i], hints_atom);
    std::vector<uint32_t> words(hints.size() / 4);
    if (!words.empty()) std::memcpy(words.data(), hints.data(), words.size() * 4);
    out[name] = words;
  }
  std::free(tree);
  return out;
}

TEST(XFrame, TheTransferDialogsFrameOffersNoButtonAndTheMainWindowsEvery) {
  if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb";
  const std::string dir = testsupport::TempDir("x_frame");
  const std::string display = ":" + std::to_string(400 + ::getpid() % 500);
  Child server({"/usr/bin/Xvfb", display, "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
  ASSERT_TRUE(server.Running());
  xcb_connection_t* c = nullptr;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
    c = xcb_connect(display.c_str(), nullptr);
    if (!xcb_connection_has_error(c)) break;
    xcb_disconnect(c);
    c = nullptr;
  }
  ASSERT_NE(c, nullptr) << "no X server on " << display;
  // A silent instrument keeps the transfer dialog up.
  const std::string port = dir + "/instrument";
  linktest::Simulator sim(port, {"--silent"});
  ASSERT_TRUE(sim.Ready());
  testsupport::WriteFile(dir + "/script.txt", "save-as " + dir + "/t.db\nmenu Создать\n");
  Child program({"/bin/sh", "-c",
                 "cd '" + dir + "' && DISPLAY=" + display + " QT_QPA_PLATFORM=xcb KIV7_PORTS='COM1=" + port +
                     "' exec '" + drive_test::Bin("kiv7_drive") + "' --settings '" + dir + "/kiv7.ini' < '" + dir +
                     "/script.txt'"});
  // Functions and decorations both stated: move only, a border and a caption.
  const std::vector<uint32_t> dialog_hints{3, 4, 2 | 8, 0, 0};
  // The main window: moved, resized, minimised, maximised and closed.
  const std::vector<uint32_t> main_hints{3, 2 | 4 | 8 | 16 | 32, 2 | 4 | 8 | 16 | 32 | 64, 0, 0};
  // The library writes its own hints when a window is mapped and the form
  // writes its own once shown, so the hints are read until they settle (a
  // window manager hears each change of the property).
  std::map<std::string, std::vector<uint32_t>> windows;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
    windows = WindowHints(c);
    if (windows["Прием данных"] == dialog_hints && windows["ЛИВТ - КС7"] == main_hints) break;
  }
  xcb_disconnect(c);
  ASSERT_TRUE(windows.count("Прием данных")) << "the transfer dialog never showed";
  EXPECT_EQ(windows["Прием данных"], dialog_hints);
  EXPECT_EQ(windows["ЛИВТ - КС7"], main_hints);
}

}  // namespace x_frame_test
