// A small XDND drag source for the real-window drop tests: another program dragging over the
// window, as a file manager or a browser does, or one that never answers.
//
//   kestrin-xdnd-source WINDOW ANSWER ACTION POSITIONS [TYPE FILE]...
//
// Takes XdndSelection, enters WINDOW (an X window id) at its centre, moves over it POSITIONS
// times, one move every 150 ms, each after the window's answer to the last, then drops or leaves.
// Each TYPE is served with FILE's bytes, incrementally (INCR) when they are larger than 64 KB.
//   ANSWER  answer: serve every request; late: serve each 600 ms after it came; until-drop:
//           serve none once the drop is sent; never: take requests and never answer them
//   ACTION  drop | leave
// Prints "status ACCEPTED MS" for each move (MS: how long the window took to answer), then for
// a drop "finished ACCEPTED MS", and "asked-after-drop TYPE" for each request after the drop.
// Exit 1 when the window leaves a message unanswered for 20 s.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kChunk = 64 * 1024;

xcb_connection_t* c = nullptr;
xcb_window_t source = 0;

xcb_atom_t Atom(const std::string& name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()), nullptr);
  const xcb_atom_t a = r ? r->atom : 0;
  std::free(r);
  return a;
}

std::string AtomName(xcb_atom_t a) {
  xcb_get_atom_name_reply_t* r = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr);
  std::string name =
      r ? std::string(xcb_get_atom_name_name(r), size_t(xcb_get_atom_name_name_length(r))) : "";
  std::free(r);
  return name;
}

struct Transfer {  // an incremental transfer under way
  const std::vector<char>* bytes;
  size_t offset;
  xcb_atom_t type;
};

struct Source {
  std::map<xcb_atom_t, std::vector<char>> served;
  std::string answer;
  bool dropped = false;
  std::map<std::pair<xcb_window_t, xcb_atom_t>, Transfer> transfers;
  xcb_atom_t incr = 0;

  std::vector<std::pair<Clock::time_point, xcb_selection_request_event_t>> late;

  bool Answers() const {
    return answer == "answer" || answer == "late" || (answer == "until-drop" && !dropped);
  }

  void Request(const xcb_selection_request_event_t& req) {
    if (dropped) std::printf("asked-after-drop %s\n", AtomName(req.target).c_str()), std::fflush(stdout);
    if (answer == "late") {
      late.emplace_back(Clock::now() + std::chrono::milliseconds(600), req);
      return;
    }
    Serve(req);
  }

  void ServeDue() {
    const auto now = Clock::now();
    for (auto it = late.begin(); it != late.end();) {
      if (it->first > now) {
        ++it;
        continue;
      }
      Serve(it->second);
      it = late.erase(it);
    }
  }

  void Serve(const xcb_selection_request_event_t& req) {
    if (!Answers()) return;
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.requestor = req.requestor;
    notify.selection = req.selection;
    notify.target = req.target;
    notify.time = req.time;
    notify.property = XCB_ATOM_NONE;
    const auto it = served.find(req.target);
    if (it != served.end()) {
      const std::vector<char>& bytes = it->second;
      if (bytes.size() > kChunk) {
        const uint32_t size = uint32_t(bytes.size());
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, req.requestor, XCB_CW_EVENT_MASK, &mask);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, req.property, incr, 32, 1, &size);
        transfers[{req.requestor, req.property}] = Transfer{&bytes, 0, req.target};
      } else {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, req.property, req.target, 8,
                            uint32_t(bytes.size()), bytes.data());
      }
      notify.property = req.property;
    }
    xcb_send_event(c, 0, req.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    xcb_flush(c);
  }

  // The requestor deleted the last piece: the next one, or the empty piece that ends it.
  void Deleted(const xcb_property_notify_event_t& e) {
    const auto it = transfers.find({e.window, e.atom});
    if (it == transfers.end() || e.state != XCB_PROPERTY_DELETE || !Answers()) return;
    Transfer& t = it->second;
    const size_t n = std::min(kChunk, t.bytes->size() - t.offset);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, e.window, e.atom, t.type, 8, uint32_t(n),
                        t.bytes->data() + t.offset);
    xcb_flush(c);
    if (n == 0)
      transfers.erase(it);
    else
      t.offset += n;
  }
};

Source src;

// Serves requests until a client message of `type` comes; its first data word's flags and the
// time it took, or exit 1 after 20 s.
uint32_t Await(xcb_atom_t type, long* ms) {
  const auto start = Clock::now();
  while (Clock::now() - start < std::chrono::seconds(20)) {
    src.ServeDue();
    xcb_generic_event_t* e = xcb_poll_for_event(c);
    if (!e) {
      if (xcb_connection_has_error(c)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(e, &std::free);
    switch (e->response_type & 0x7F) {
      case XCB_SELECTION_REQUEST:
        src.Request(*reinterpret_cast<xcb_selection_request_event_t*>(e));
        break;
      case XCB_PROPERTY_NOTIFY:
        src.Deleted(*reinterpret_cast<xcb_property_notify_event_t*>(e));
        break;
      case XCB_CLIENT_MESSAGE: {
        const auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
        if (m->type != type) break;
        *ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        return m->data.data32[1];
      }
      default:
        break;
    }
  }
  std::printf("no answer\n");
  std::exit(1);
}

void Send(xcb_window_t target, xcb_atom_t type, uint32_t d1, uint32_t d2, uint32_t d3, uint32_t d4) {
  xcb_client_message_event_t m{};
  m.response_type = XCB_CLIENT_MESSAGE;
  m.format = 32;
  m.window = target;
  m.type = type;
  m.data.data32[0] = source;
  m.data.data32[1] = d1;
  m.data.data32[2] = d2;
  m.data.data32[3] = d3;
  m.data.data32[4] = d4;
  xcb_send_event(c, 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
  xcb_flush(c);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || (argc - 5) % 2 != 0 || (argc - 5) / 2 > 3) {
    std::fprintf(
        stderr,
        "usage: kestrin-xdnd-source WINDOW answer|until-drop|never drop|leave POSITIONS [TYPE FILE]...\n");
    return 2;
  }
  const xcb_window_t target = xcb_window_t(std::strtoul(argv[1], nullptr, 0));
  src.answer = argv[2];
  const std::string action = argv[3];
  const int positions = std::atoi(argv[4]);
  int screen = 0;
  c = xcb_connect(nullptr, &screen);
  if (xcb_connection_has_error(c)) return 1;
  const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  source = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, source, root->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  src.incr = Atom("INCR");
  uint32_t types[3] = {0, 0, 0};
  for (int i = 5, n = 0; i + 1 < argc; i += 2, ++n) {
    std::ifstream in(argv[i + 1], std::ios::binary);
    types[n] = Atom(argv[i]);
    src.served[types[n]] = std::vector<char>(std::istreambuf_iterator<char>(in), {});
  }
  xcb_set_selection_owner(c, source, Atom("XdndSelection"), XCB_CURRENT_TIME);

  // The window's centre, on the root.
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, target), nullptr);
  if (!g) return 1;
  xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
      c, xcb_translate_coordinates(c, target, root->root, int16_t(g->width / 2), int16_t(g->height / 2)),
      nullptr);
  if (!t) return 1;
  const uint32_t where = (uint32_t(t->dst_x) << 16) | uint32_t(t->dst_y);
  std::free(g);
  std::free(t);

  const xcb_atom_t copy = Atom("XdndActionCopy");
  Send(target, Atom("XdndEnter"), 5u << 24, types[0], types[1], types[2]);
  for (int i = 0; i < positions; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(150));
    Send(target, Atom("XdndPosition"), 0, where + uint32_t(i % 2), XCB_CURRENT_TIME, copy);
    long ms = 0;
    const uint32_t flags = Await(Atom("XdndStatus"), &ms);
    std::printf("status %u %ld\n", flags & 1, ms);
    std::fflush(stdout);
  }
  if (action == "drop") {
    src.dropped = true;
    Send(target, Atom("XdndDrop"), 0, XCB_CURRENT_TIME, 0, 0);
    long ms = 0;
    const uint32_t flags = Await(Atom("XdndFinished"), &ms);
    std::printf("finished %u %ld\n", flags & 1, ms);
  } else {
    Send(target, Atom("XdndLeave"), 0, 0, 0, 0);
    // A round trip, so that the leave is in before the window goes.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }
  std::fflush(stdout);
  xcb_disconnect(c);
  return 0;
}
