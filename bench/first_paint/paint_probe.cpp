// Times a picture viewer from exec to the first frame that shows its picture on the X server
// named by DISPLAY, and reports what the viewer's process used.
//
//   kestrin-paint-probe [--settle MS] [--timeout S] -- VIEWER ARG...
//
// The picture must be the marker colour (magenta: much red and blue, little green) wherever it
// shows, so that any viewer's way of placing and scaling it is seen the same way: the probe reads
// a few rows of the screen about every millisecond and takes the first moment one of them holds a
// run of marker pixels as the first paint. It then waits `settle` ms (default 1500), reads the
// viewer's resident memory, ends it (SIGTERM) and prints one line:
//   paint_ms=... rss_paint_kib=... rss_settled_kib=... user_ms=... sys_ms=...
// user and sys are the viewer's whole run, up to its end. Exit status 0 when the picture was
// seen, 1 when it was not before the timeout (default 20 s), 2 on a usage or X error.
#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

long ResidentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

bool IsMarker(uint32_t pixel) {
  const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
  return r >= 150 && b >= 120 && g <= 110 && r - g >= 80 && b - g >= 60;
}

// The longest run of marker pixels in a row of 32-bit pixels.
int LongestRun(const uint32_t* row, int width) {
  int best = 0, run = 0;
  for (int x = 0; x < width; ++x) {
    run = IsMarker(row[x]) ? run + 1 : 0;
    if (run > best) best = run;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int settleMs = 1500;
  double timeoutS = 20;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg == "--settle" && i + 1 < argc) {
      settleMs = std::atoi(argv[++i]);
    } else if (arg == "--timeout" && i + 1 < argc) {
      timeoutS = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--settle MS] [--timeout S] -- VIEWER ARG...\n", argv[0]);
      return 2;
    }
  }
  if (i >= argc) {
    std::fprintf(stderr, "no viewer given\n");
    return 2;
  }

  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) {
    std::fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  if (screen->root_depth != 24 && screen->root_depth != 32) {
    std::fprintf(stderr, "the probe reads 24- or 32-bit screens only\n");
    return 2;
  }
  const int width = screen->width_in_pixels, height = screen->height_in_pixels;
  // Rows at a fifth, two fifths... of the screen: a window at the top-left corner and one in the
  // middle both cross some of them.
  std::vector<int> rows;
  for (int k = 1; k <= 6; ++k) rows.push_back(height * k / 7);
  const int minRun = std::max(32, width / 40);

  const double start = Now();
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    execvp(argv[i], argv + i);
    _exit(127);
  }

  double paint = -1;
  long rssPaint = -1;
  int exited = 0;
  while (Now() - start < timeoutS * 1e3) {
    for (int y : rows) {
      xcb_get_image_cookie_t cookie =
          xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, int16_t(y), uint16_t(width), 1, ~0u);
      xcb_get_image_reply_t* reply = xcb_get_image_reply(connection, cookie, nullptr);
      if (!reply) continue;
      const int bytes = xcb_get_image_data_length(reply);
      if (bytes >= width * 4 &&
          LongestRun(reinterpret_cast<const uint32_t*>(xcb_get_image_data(reply)), width) >= minRun)
        paint = Now() - start;
      free(reply);
      if (paint >= 0) break;
    }
    if (paint >= 0) {
      rssPaint = ResidentKib(pid);
      break;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      exited = 1;
      break;
    }
    usleep(700);
  }
  long rssSettled = -1;
  if (paint >= 0 && !exited) {
    usleep(useconds_t(settleMs) * 1000);
    rssSettled = ResidentKib(pid);
  }
  rusage usage{};
  if (!exited) {
    kill(pid, SIGTERM);
    int status = 0;
    for (int w = 0; w < 300; ++w) {
      if (wait4(pid, &status, WNOHANG, &usage) == pid) {
        exited = 2;
        break;
      }
      usleep(10000);
    }
    if (exited != 2) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
    }
  } else {
    getrusage(RUSAGE_CHILDREN, &usage);
  }
  xcb_disconnect(connection);
  const double user = usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3;
  const double sys = usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3;
  std::printf("paint_ms=%.1f rss_paint_kib=%ld rss_settled_kib=%ld user_ms=%.1f sys_ms=%.1f\n", paint, rssPaint,
              rssSettled, user, sys);
  return paint >= 0 ? 0 : 1;
}
