// The program's windows as a window manager meets them, on a real X server:
// the program runs under Xvfb on the X platform. The test reads its windows'
// frame hints (_MOTIF_WM_HINTS) from the server (a window that states no
// decorations gets every button from the window manager), and, under
// openbox, minimises each kind of box and reads what became of the window it
// blocks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <QFont>
#include <QFontMetrics>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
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

// An X server of the test's own, on a display number it chose itself (two
// tests, or another server, never meet on one), with a connection to it.
class XServer {
 public:
  XServer() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    // The server writes its display number to the pipe once it listens.
    std::vector<std::string> args{"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp",
                                  "-screen",       "0",          "1024x768x24"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string number;
    for (pollfd in{fds[0], POLLIN, 0}; pid_ > 0 && ::poll(&in, 1, 10000) > 0;) {
      char ch = 0;
      if (::read(fds[0], &ch, 1) != 1 || ch == '\n') break;
      number += ch;
    }
    ::close(fds[0]);
    if (number.empty()) return;
    display_ = ":" + number;
    connection_ = xcb_connect(display_.c_str(), nullptr);
    if (xcb_connection_has_error(connection_)) {
      xcb_disconnect(connection_);
      connection_ = nullptr;
    }
  }
  ~XServer() {
    if (connection_) xcb_disconnect(connection_);
    linktest::EndSpawned(pid_);
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // The display's name (":N"), empty when the server did not start.
  const std::string& Display() const { return display_; }
  xcb_connection_t* Connection() const { return connection_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  xcb_connection_t* connection_ = nullptr;
};

TEST(XFrame, TheTransferDialogsFrameOffersNoButtonAndTheMainWindowsEvery) {
  if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb";
  const std::string dir = testsupport::TempDir("x_frame");
  XServer server;
  ASSERT_NE(server.Connection(), nullptr) << "the X server did not start";
  const std::string display = server.Display();
  xcb_connection_t* c = server.Connection();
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
  ASSERT_TRUE(windows.count("Прием данных")) << "the transfer dialog never showed";
  EXPECT_EQ(windows["Прием данных"], dialog_hints);
  EXPECT_EQ(windows["ЛИВТ - КС7"], main_hints);
}


// ---- Boxes that go with their window -------------------------------------------

// The windows of an X display as a window manager keeps them, and the
// requests a user makes of it through the frame's buttons.
class Desk {
 public:
  explicit Desk(xcb_connection_t* c) : c_(c), root_(xcb_setup_roots_iterator(xcb_get_setup(c)).data->root) {
    // Requests to the window manager go to the root window; a client that
    // listens there hears them as the window manager does, in its order
    // (the GUI library sends its own for the root's structure, not its
    // children's).
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
    // An unmapped window of the test's own, whose frame extents the window
    // manager writes when asked (see Sync).
    probe_ = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, probe_, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_flush(c_);
  }

  xcb_atom_t Atom(const char* name) const {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
  }
  // A property's 32-bit words (or bytes, for text).
  std::string Property(xcb_window_t w, const char* name) const {
    std::string bytes;
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, w, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    if (r) bytes.assign(static_cast<const char*>(xcb_get_property_value(r)), size_t(xcb_get_property_value_length(r)));
    std::free(r);
    return bytes;
  }
  std::vector<uint32_t> Words(xcb_window_t w, const char* name) const {
    const std::string bytes = Property(w, name);
    std::vector<uint32_t> words(bytes.size() / 4);
    if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
  }
  // The windows the window manager manages, oldest first.
  std::vector<xcb_window_t> Clients() const {
    std::vector<xcb_window_t> out;
    for (uint32_t w : Words(root_, "_NET_CLIENT_LIST")) out.push_back(w);
    return out;
  }
  bool Managed() const { return !Words(root_, "_NET_SUPPORTING_WM_CHECK").empty(); }
  // The window the window manager made active.
  uint32_t Active() const {
    const std::vector<uint32_t> words = Words(root_, "_NET_ACTIVE_WINDOW");
    return words.empty() ? 0 : words[0];
  }
  std::string Name(xcb_window_t w) const { return Property(w, "_NET_WM_NAME"); }
  // WM_STATE: 1 shown, 3 minimised (iconic), 0 when the window has none.
  uint32_t State(xcb_window_t w) const {
    const std::vector<uint32_t> words = Words(w, "WM_STATE");
    return words.empty() ? 0 : words[0];
  }
  bool Offers(xcb_window_t w, const char* action) const {
    const xcb_atom_t a = Atom(action);
    for (uint32_t x : Words(w, "_NET_WM_ALLOWED_ACTIONS"))
      if (x == a) return true;
    return false;
  }
  uint32_t TransientFor(xcb_window_t w) const {
    const std::vector<uint32_t> words = Words(w, "WM_TRANSIENT_FOR");
    return words.empty() ? 0 : words[0];
  }
  // The window's width and the frame's left, right, top (caption) extents.
  std::vector<uint32_t> Extents(xcb_window_t w) const { return Words(w, "_NET_FRAME_EXTENTS"); }
  int Width(xcb_window_t w) const {
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
    const int width = g ? g->width : 0;
    std::free(g);
    return width;
  }

  // How many times the program asked the window manager to activate `w`
  // (requests from applications, not from a task list or a pager).
  int ActivationRequests(xcb_window_t w) {
    const xcb_atom_t active = Atom("_NET_ACTIVE_WINDOW");
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
      if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
        const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
        if (m->type == active && m->data.data32[0] == 1) ++activations_[m->window];
      }
      std::free(e);
    }
    return activations_[w];
  }
  // Waits until the window manager has handled every request sent to it
  // before: it handles them in order, and answers a request for a window's
  // frame extents by writing them. Whether it answered within a minute.
  bool Sync() {
    xcb_delete_property(c_, probe_, Atom("_NET_FRAME_EXTENTS"));
    ToRoot(probe_, "_NET_REQUEST_FRAME_EXTENTS", {});
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(10)))
      if (!Extents(probe_).empty()) return true;
    return false;
  }
  // WM_STATE of two windows read at one moment (the server serves no other
  // client meanwhile), so that a change between the two reads cannot show a
  // state the two never had together.
  std::pair<uint32_t, uint32_t> States(xcb_window_t a, xcb_window_t b) {
    xcb_grab_server(c_);
    const std::pair<uint32_t, uint32_t> states{State(a), State(b)};
    xcb_ungrab_server(c_);
    xcb_flush(c_);
    return states;
  }

  // The frame's minimise button (ICCCM's request to iconify).
  void Minimise(xcb_window_t w) { ToRoot(w, "WM_CHANGE_STATE", {3, 0, 0, 0, 0}); }
  // A click on a window's entry in a task list: it is shown and activated.
  void Activate(xcb_window_t w) { ToRoot(w, "_NET_ACTIVE_WINDOW", {2, 0, 0, 0, 0}); }
  // The frame's close box.
  void Close(xcb_window_t w) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = w;
    e.type = Atom("WM_PROTOCOLS");
    e.data.data32[0] = Atom("WM_DELETE_WINDOW");
    xcb_send_event(c_, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    xcb_flush(c_);
  }

 private:
  void ToRoot(xcb_window_t w, const char* type, std::vector<uint32_t> data) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = w;
    e.type = Atom(type);
    for (size_t i = 0; i < data.size(); ++i) e.data.data32[i] = data[i];
    xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
    xcb_flush(c_);
  }

  xcb_connection_t* c_;
  xcb_window_t root_;
  xcb_window_t probe_ = 0;
  std::map<xcb_window_t, int> activations_;
};

// Waits (up to `seconds`: a loaded machine may be slow, a passing run waits
// no longer for it) for the condition; whether it came.
template <class F>
bool WaitFor(F&& condition, int seconds = 60) {
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

class XBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/Xvfb") || !std::filesystem::exists("/usr/bin/openbox"))
      GTEST_SKIP() << "no Xvfb or openbox";
    ASSERT_NE(server_.Connection(), nullptr) << "the X server did not start";
    desk_ = std::make_unique<Desk>(server_.Connection());
    wm_ = std::make_unique<Child>(std::vector<std::string>{
        "/bin/sh", "-c", "DISPLAY=" + server_.Display() + " exec /usr/bin/openbox --sm-disable"});
    ASSERT_TRUE(WaitFor([&] { return desk_->Managed(); })) << "openbox did not take the display";
  }
  void TearDown() override {
    if (commands_ >= 0) ::close(commands_);
    program_.reset();
    wm_.reset();
  }

  // Starts the program's window through kiv7_drive, which reads its commands
  // as Send gives them; its output goes to a file that Output reads.
  void Start() {
    ::mkfifo((dir_ + "/commands").c_str(), 0600);
    program_ = std::make_unique<Child>(std::vector<std::string>{
        "/bin/sh", "-c",
        "cd '" + dir_ + "' && DISPLAY=" + server_.Display() + " QT_QPA_PLATFORM=xcb KIV7_PORTS='COM1=" + port_ +
            "' exec '" + drive_test::Bin("kiv7_drive") + "' --settings '" + dir_ + "/kiv7.ini' < '" + dir_ +
            "/commands' > '" + dir_ + "/out.txt' 2>/dev/null"});
    commands_ = ::open((dir_ + "/commands").c_str(), O_WRONLY);
    ASSERT_GE(commands_, 0);
    ASSERT_TRUE(WaitFor([&] { return desk_->Clients().size() == 1 && desk_->State(desk_->Clients()[0]) == 1; }))
        << "the main window never showed; the clients: " << [&] {
             std::string clients;
             for (xcb_window_t w : desk_->Clients())
               clients += "\"" + desk_->Name(w) + "\" state " + std::to_string(desk_->State(w)) + "; ";
             return clients;
           }();
    main_ = desk_->Clients()[0];
  }
  void Send(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(::write(commands_, text.data(), text.size()), ssize_t(text.size()));
  }
  std::string Output() const { return testsupport::ReadFile(dir_ + "/out.txt"); }

  // The box shown over the main window whose caption is `caption`; 0 when
  // none came.
  xcb_window_t Box(const std::string& caption) {
    xcb_window_t box = 0;
    WaitFor([&] {
      for (xcb_window_t w : desk_->Clients())
        if (w != main_ && desk_->Name(w) == caption && desk_->State(w) == 1) box = w;
      return box != 0;
    });
    return box;
  }

  // Minimises the box as its frame's button does: the box and the window it
  // blocks go together (or the box cannot be minimised at all), never the
  // box alone, which would leave a window that takes no click and nothing on
  // the screen to bring the box back. Then the window is brought back and
  // the box closed by its close box.
  void MinimiseAndClose(xcb_window_t box, const std::string& caption, xcb_window_t blocked) {
    ASSERT_NE(box, 0u) << caption << ": no box";
    // The box asks to be activated as it shows. A user clicks on a box the
    // window manager has made active; the program's request may still be on
    // its way then (a loaded machine, the sanitizers), and one that comes
    // after the click restores the box with its window, so the click waits
    // for the request.
    ASSERT_TRUE(WaitFor([&] { return desk_->ActivationRequests(box) > 0 && desk_->Active() == box; }))
        << caption << ": never activated; the program asked " << desk_->ActivationRequests(box)
        << " times, active is 0x" << std::hex << desk_->Active();
    if (desk_->Offers(box, "_NET_WM_ACTION_MINIMIZE")) {
      std::pair<uint32_t, uint32_t> states;
      int clicks = 0;
      // After a click the two are read once the window manager has handled
      // it; a box that came back (another request of the program's to
      // activate it) is clicked again, as a user would.
      for (; clicks < 5; ++clicks) {
        desk_->Minimise(box);
        ASSERT_TRUE(desk_->Sync()) << "the window manager stopped answering";
        states = desk_->States(box, blocked);
        // The window manager may be between the two windows of a restore.
        if (states.first == 3 && states.second != 3) {
          ASSERT_TRUE(desk_->Sync()) << "the window manager stopped answering";
          states = desk_->States(box, blocked);
        }
        if (states.first == 3) break;
      }
      EXPECT_EQ(states.first, 3u) << caption << ": not minimised after " << clicks << " clicks; the program asked "
                                  << desk_->ActivationRequests(box) << " times to activate it";
      EXPECT_EQ(states.second, 3u) << caption << ": minimised alone; its window stays as " << states.second
                                   << ", the box belongs to 0x" << std::hex << desk_->TransientFor(box) << " not 0x"
                                   << blocked;
      desk_->Activate(blocked);
      EXPECT_TRUE(WaitFor([&] { return desk_->States(box, blocked) == std::make_pair(1u, 1u); }))
          << caption << ": not restored with its window";
      desk_->Activate(box);
      EXPECT_TRUE(WaitFor([&] { return desk_->State(box) == 1; })) << caption << ": not restored";
    } else {
      desk_->Minimise(box);
      ASSERT_TRUE(desk_->Sync()) << "the window manager stopped answering";
      EXPECT_EQ(desk_->States(box, blocked), std::make_pair(1u, 1u)) << caption;
    }
    desk_->Close(box);
    EXPECT_TRUE(WaitFor([&] {
      const std::vector<xcb_window_t> clients = desk_->Clients();
      return std::find(clients.begin(), clients.end(), box) == clients.end() || desk_->State(box) != 1;
    })) << caption << ": not closed";
  }
  void Check(const std::string& caption) { MinimiseAndClose(Box(caption), caption, main_); }

  XServer server_;
  std::unique_ptr<Desk> desk_;
  std::unique_ptr<Child> wm_, program_;
  std::string dir_ = testsupport::TempDir("x_boxes");
  std::string port_ = dir_ + "/instrument";
  int commands_ = -1;
  xcb_window_t main_ = 0;
};

TEST_F(XBoxes, EveryKindOfBoxIsMinimisedWithTheWindowItBlocks) {
  auto sim = std::make_unique<linktest::Simulator>(port_, std::vector<std::string>{"--press", "5", "--subtype", "1"});
  ASSERT_TRUE(sim->Ready());
  ASSERT_NO_FATAL_FAILURE(Start());
  Send("answer screen");
  Send("menu О программе");
  Check("О программе");
  // F1's help that is not there.
  Send("menu Помощь");
  Check("ЛИВТ  - КС7");
  // The file dialog.
  Send("menu Открыть");
  Check("Открыть");
  // An error box: a file that is no table.
  testsupport::WriteFile(dir_ + "/bad.db", "no table at all");
  Send("open-file " + dir_ + "/bad.db");
  Send("menu Открыть");
  Check("Ошибка");
  // A table from the instrument, its boxes answered; then "Дополнить" and its
  // box of the rows added.
  Send("answer ok");
  Send("save-as " + dir_ + "/t.db");
  Send("menu Создать");
  Send("state");
  ASSERT_TRUE(WaitFor([&] { return Output().find("table=" + dir_ + "/t.db") != std::string::npos; })) << Output();
  Send("answer screen");
  Send("menu Дополнить");
  const xcb_window_t added = Box("Дополнение");
  if (added) {
    // The box is at least as wide as its caption as the window manager draws
    // it: the text (bold, at the size of a caption's text), the window's icon
    // and three buttons, each as wide as the caption bar is high.
    const std::vector<uint32_t> extents = desk_->Extents(added);
    ASSERT_EQ(extents.size(), 4u);
    QFont bold("Sans");
    bold.setPixelSize(int(extents[2]) * 3 / 4);
    bold.setBold(true);
    EXPECT_GE(desk_->Width(added), QFontMetrics(bold).horizontalAdvance(QString::fromUtf8("Дополнение")) +
                                       4 * int(extents[2]))
        << "caption bar " << extents[2];
  }
  MinimiseAndClose(added, "Дополнение", main_);
  // The print dialog.
  Send("menu popup Печать");
  Check("Печать");
  // The colour dialog.
  Send("menu Задать цвет");
  Check("Выбор цвета");
  // The link dialog, with an instrument that does not answer.
  sim.reset();
  sim = std::make_unique<linktest::Simulator>(port_, std::vector<std::string>{"--silent"});
  ASSERT_TRUE(sim->Ready());
  Send("save-as " + dir_ + "/t2.db");
  Send("menu Создать");
  Check("Прием данных");
}

}  // namespace x_frame_test
