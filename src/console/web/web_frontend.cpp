#include "console/web/web_frontend.h"

#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>

#include "console/clock.h"
#include "console/console.h"
#include "console/host_files.h"
#include "console/speaker_stream.h"
#include "console/web/web_keys.h"

namespace q2 {

namespace {

// The bodies are JavaScript, which clang-format would break ('===' into '== =').
// clang-format off
// The page's side of each call (page.js, Module.q2page).
EM_JS(double, q2PageNowMs, (), { return Module.q2page.nowMs(); });
EM_JS(void, q2PagePresent,
      (const void* rgba, int width, int height, int left, int top, int columns, int rows),
      { Module.q2page.present(rgba, width, height, left, top, columns, rows); });
EM_ASYNC_JS(void, q2PageWait, (double ms), { await Module.q2page.wait(ms); });
EM_JS(int, q2PageFolderChanged, (const char* folder),
      { return Module.q2page.folderChanged(UTF8ToString(folder)) ? 1 : 0; });
EM_ASYNC_JS(void, q2PageSyncFolder, (const char* folder),
            { await Module.q2page.syncFolder(UTF8ToString(folder)); });
EM_JS(void, q2PageEnded, (int status), { Module.q2page.ended(status); });
// The stored table's turn, shared with the page's other tabs: 0 held, 1 busy, 2 failed.
EM_ASYNC_JS(int, q2PageLock, (double timeoutMs),
            { return await Module.q2page.lockTable(timeoutMs); });
EM_JS(void, q2PageUnlock, (), { Module.q2page.unlockTable(); });
EM_JS(void, q2PageSound, (int on), { Module.q2page.sound(on != 0); });
// clang-format on

// The audio output is stopped this long after the last tone, so that a silent game (or a round
// with only its tick each second) costs little audio processing; the next tone starts it again.
constexpr double kSoundIdleSeconds = 0.1;

// The page's key events and audio callbacks reach the frontend that is running.
WebFrontend::Impl* running = nullptr;

// A save takes its turn with the other tabs' saves, and reads the table as the store has it.
class PageLock : public LockProvider {
 public:
  FileLock::Outcome acquire(const std::string& /*path*/, double timeoutSeconds,
                            std::string& problem) override {
    switch (q2PageLock(timeoutSeconds * 1000)) {
      case 0:
        return FileLock::Outcome::Held;
      case 1:
        return FileLock::Outcome::Busy;
      default:
        problem = "the browser refused the lock";
        return FileLock::Outcome::Failed;
    }
  }
  void release(const std::string& /*path*/) override { q2PageUnlock(); }
};

}  // namespace

struct WebFrontend::Impl {
  WebOptions options;
  const Console* console = nullptr;
  std::vector<uint32_t> retold;  // the frame with the page's own words, when it has any
  std::vector<RawKey> keys;      // arrived since the last wait returned
  std::vector<uint32_t> rgba;
  std::vector<uint32_t> shown;  // the last frame presented, to send only the rows that changed
  PageLock lock;
  std::unique_ptr<SpeakerStream> speaker;  // from the first gesture on: no tone piles up before
  std::vector<float> samples;
  bool sounding = false;  // the page's audio output is running
  double soundUntil = 0;  // console time at which the last tone given ends
};

WebFrontend::WebFrontend(WebOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  clockAtStart_ = localSecondsSinceMidnight();
  running = impl_.get();
  if (!impl_->options.saveFolder.empty()) setLockProvider(&impl_->lock);
}

WebFrontend::~WebFrontend() {
  if (!impl_->options.saveFolder.empty()) setLockProvider(nullptr);
  if (running == impl_.get()) running = nullptr;
}

void WebFrontend::attach(Console& console) {
  impl_->console = &console;
}

double WebFrontend::now() {
  return q2PageNowMs() / 1000;
}

void WebFrontend::present(const Frame& given) {
  if (!given.pixels || given.width <= 0 || given.height <= 0) return;
  Frame frame = given;
  if (impl_->console && retell(impl_->console->screen(), impl_->options.retellings, given.pixels,
                               given.width, given.height, impl_->retold)) {
    frame.pixels = impl_->retold.data();
  }
  const auto width = static_cast<size_t>(frame.width);
  const size_t count = width * static_cast<size_t>(frame.height);
  std::vector<uint32_t>& shown = impl_->shown;
  // A blinking cursor changes a few pixels: the canvas gets only the rectangle that changed,
  // and the browser redraws only that.
  int top = 0;
  int bottom = frame.height;
  int left = 0;
  int right = frame.width;
  if (shown.size() == count) {
    auto same = [&](int y) {
      const size_t at = static_cast<size_t>(y) * width;
      return std::equal(frame.pixels + at, frame.pixels + at + width, shown.data() + at);
    };
    while (top < bottom && same(top)) ++top;
    while (bottom > top && same(bottom - 1)) --bottom;
    if (top == bottom) return;
    auto sameColumn = [&](int x) {
      for (int y = top; y < bottom; ++y) {
        const size_t at = static_cast<size_t>(y) * width + static_cast<size_t>(x);
        if (frame.pixels[at] != shown[at]) return false;
      }
      return true;
    };
    while (sameColumn(left)) ++left;
    while (sameColumn(right - 1)) --right;
  }
  shown.assign(frame.pixels, frame.pixels + count);
  std::vector<uint32_t>& out = impl_->rgba;
  out.resize(count);
  // 0xAARRGGBB to the canvas's bytes R, G, B, A (a little-endian 0xAABBGGRR), opaque.
  const size_t end = static_cast<size_t>(bottom) * width;
  for (size_t i = static_cast<size_t>(top) * width; i < end; ++i) {
    const uint32_t p = frame.pixels[i];
    out[i] = 0xFF000000u | (p & 0x0000FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
  }
  q2PagePresent(out.data(), frame.width, frame.height, left, top, right - left, bottom - top);
}

bool WebFrontend::wait(double deadline, std::vector<RawKey>& keys) {
  Impl& s = *impl_;
  while (s.keys.empty()) {
    const double ms = (deadline - now()) * 1000;
    if (ms <= 0) break;
    q2PageWait(std::min(ms, 1000.0));  // back early for a key; not at all while the tab is hidden
  }
  keys.insert(keys.end(), s.keys.begin(), s.keys.end());
  s.keys.clear();
  if (s.sounding && now() > s.soundUntil + kSoundIdleSeconds) {
    s.sounding = false;
    q2PageSound(0);
  }
  return true;
}

void WebFrontend::flushSaves() {
  const std::string& folder = impl_->options.saveFolder;
  if (!folder.empty() && q2PageFolderChanged(folder.c_str())) q2PageSyncFolder(folder.c_str());
}

void WebFrontend::playTone(const Tone& tone) {
  Impl& s = *impl_;
  if (!s.speaker || s.options.mute) return;
  const double t = now();
  s.speaker->add(tone, t);
  s.soundUntil = std::max({s.soundUntil, t, tone.start + tone.duration});
  if (!s.sounding) {
    s.sounding = true;
    q2PageSound(1);
  }
}

void WebFrontend::withdrawTones(double from) {
  if (impl_->speaker) impl_->speaker->withdraw(from);
}

void WebFrontend::ended(int status) {
  q2PageEnded(status);
}

}  // namespace q2

// Called by the page.
extern "C" {

// Where the page writes a key event's code and key, each as UTF-8 ending in a zero byte. (The
// page calls in directly: ccall would take the sleeping game's Asyncify state for its own.)
EMSCRIPTEN_KEEPALIVE char* q2webKeyText(int bytes) {
  static std::vector<char> text;
  text.assign(static_cast<size_t>(std::max(bytes, 2)), '\0');
  return text.data();
}

// A key press, its texts in q2webKeyText; returns 1 when the game takes the key (the page then
// keeps the browser's own action from it), else 0.
EMSCRIPTEN_KEEPALIVE int q2webKey(const char* code, const char* key, int modifiers) {
  q2::BrowserKey event;
  event.code = code;
  event.key = key;
  event.shift = (modifiers & 1) != 0;
  event.ctrl = (modifiers & 2) != 0;
  event.alt = (modifiers & 4) != 0;
  event.meta = (modifiers & 8) != 0;
  event.altGraph = (modifiers & 16) != 0;
  const auto pc = q2::pcKeyForBrowser(event);
  if (!pc) return 0;
  if (q2::running) q2::running->keys.push_back(*pc);
  return 1;
}

// The page's audio output has started (after the first gesture) at `sampleRate`.
EMSCRIPTEN_KEEPALIVE void q2webAudioStart(int sampleRate) {
  q2::WebFrontend::Impl* s = q2::running;
  if (s && !s->speaker) {
    s->speaker = std::make_unique<q2::SpeakerStream>(sampleRate);
    s->sounding = true;
    s->soundUntil = q2::q2PageNowMs() / 1000;
  }
}

// The next `count` samples of the speaker, in a buffer that stays valid until the next call.
EMSCRIPTEN_KEEPALIVE float* q2webAudioRender(int count) {
  q2::WebFrontend::Impl* s = q2::running;
  if (!s || !s->speaker || count <= 0) return nullptr;
  s->samples.resize(static_cast<size_t>(count));
  s->speaker->render(s->samples.data(), count);
  return s->samples.data();
}

}  // extern "C"
