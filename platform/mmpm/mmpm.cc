// mciSendCommand for the amplifier-mixer device: open, mixer set-up, the
// system's playback buffers, the mixer's write operation and the playback
// thread that hands queued buffers to the sound back end in order and calls
// the client's event operation once each has been consumed. The CD audio
// devices' commands go on to cdaudio/; both kinds of device draw their
// identifiers from the registry here.
//
// Locking: the registry lock guards the tables of open devices and is never
// held while a device's lock is taken. A device's lock guards its state and
// queue; it is never held while the event operation or a back-end write runs,
// so the event operation may call back into the stand-in. The back-end lock
// keeps the back end's set-up operations from overlapping one another.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/mmpm/backend.h"
#include "platform/mmpm/cdaudio/cdaudio.h"
#include "platform/mmpm/os2mmpm.h"
#include "platform/mmpm/pacer.h"

namespace mmpm {
namespace {

struct Queued {
  PMCI_MIX_BUFFER descriptor;
  const std::uint8_t* data;
  ULONG bytes;
};

struct Device : std::enable_shared_from_this<Device> {
  USHORT id = 0;
  const Backend* backend = nullptr;
  Stream* stream = nullptr;

  std::mutex backend_lock;
  std::mutex lock;
  std::condition_variable wake;     // the playback thread waits for work here
  std::condition_variable stopped;  // a second stop waits for the first here

  bool closed = false;
  bool set_up = false;
  PcmFormat format;
  ULONG mix_handle = 0;
  PMIXEREVENT event = nullptr;

  std::vector<std::unique_ptr<std::uint8_t[]>> buffers;
  ULONG buffer_size = 0;

  std::deque<Queued> queue;
  bool playing = false;  // the playback thread holds a buffer taken off the queue

  std::thread worker;
  std::thread::id worker_id;  // of the running playback thread, kept while a stop joins it
  bool worker_running = false;
  bool exit_requested = false;
  bool stopping = false;
  std::thread::id stopping_thread;
};

struct Registry {
  std::mutex lock;
  std::map<USHORT, std::shared_ptr<Device>> devices;
  std::map<ULONG, std::shared_ptr<Device>> by_handle;
  std::set<USHORT> cd_ids;  // the identifiers of the open CD audio devices
  USHORT last_id = 0;
  ULONG last_handle = 0;
  const Backend* test_backend = nullptr;
};

// Never destroyed: a playback thread may still be running when the process
// exits.
Registry& Devices() {
  static Registry* registry = new Registry;
  return *registry;
}

// Identifiers are not given out again soon after a close, so that a stale one
// reaches no other device. Called with the registry lock held; 0 when every
// identifier is taken.
USHORT NextId(Registry& registry) {
  if (registry.devices.size() + registry.cd_ids.size() >= 0xFFFF) return 0;
  do {
    registry.last_id = static_cast<USHORT>(registry.last_id + 1);
  } while (registry.last_id == 0 || registry.devices.count(registry.last_id) ||
           registry.cd_ids.count(registry.last_id));
  return registry.last_id;
}

std::shared_ptr<Device> FindDevice(USHORT id) {
  Registry& registry = Devices();
  std::lock_guard hold(registry.lock);
  const auto found = registry.devices.find(id);
  return found == registry.devices.end() ? nullptr : found->second;
}

std::shared_ptr<Device> FindMixer(ULONG handle) {
  Registry& registry = Devices();
  std::lock_guard hold(registry.lock);
  const auto found = registry.by_handle.find(handle);
  return found == registry.by_handle.end() ? nullptr : found->second;
}

// The back end for a new device and whether it was asked for by name; null
// (after one line on standard error) when the name is unknown or not built.
const Backend* ChooseBackend(bool* asked) {
  {
    Registry& registry = Devices();
    std::lock_guard hold(registry.lock);
    if (registry.test_backend) {
      *asked = true;
      return registry.test_backend;
    }
  }
  const char* env = std::getenv("MMPM_BACKEND");
  const std::string_view name = env ? env : "";
  *asked = !name.empty();
  if (name.empty()) {
#ifdef ZAN_HAVE_ALSA
    return &AlsaBackend();  // the caller falls back to the virtual output
#else
    return &VirtualBackend();
#endif
  }
  if (name == "virtual") return &VirtualBackend();
  if (name == "alsa") {
#ifdef ZAN_HAVE_ALSA
    return &AlsaBackend();
#else
    std::fprintf(stderr, "mmpm: MMPM_BACKEND=alsa, but this build has no ALSA sound output\n");
    return nullptr;
#endif
  }
  std::fprintf(stderr, "mmpm: unknown sound back end \"%.*s\" in MMPM_BACKEND (alsa or virtual)\n",
               static_cast<int>(name.size()), name.data());
  return nullptr;
}

void PlaybackThread(std::shared_ptr<Device> device);

// Called with the device's lock held, by a write that queued something.
void EnsurePlaybackThread(Device& device) {
  device.exit_requested = false;
  if (device.worker_running) return;  // also revives a thread told to end from its own event operation
  if (device.worker.joinable()) device.worker.join();  // it has left its loop and only returns
  device.worker_running = true;
  device.worker = std::thread(PlaybackThread, device.shared_from_this());
  device.worker_id = device.worker.get_id();
}

void PlaybackThread(std::shared_ptr<Device> device) {
  Device& d = *device;
  Pacer fallback;
  std::unique_lock hold(d.lock);
  for (;;) {
    d.wake.wait(hold, [&] { return d.exit_requested || !d.queue.empty(); });
    if (d.exit_requested) break;
    const Queued buffer = d.queue.front();
    d.queue.pop_front();
    d.playing = true;
    const ULONG rate = d.format.samples_per_sec;
    const ULONG frames = buffer.bytes / d.format.FrameBytes();
    hold.unlock();
    const bool consumed = d.backend->write(d.stream, buffer.data, buffer.bytes);
    hold.lock();
    if (!consumed && !d.exit_requested) {
      // The output failed: keep the client's time as the device would have.
      d.wake.wait_until(hold, fallback.Next(frames, rate), [&] { return d.exit_requested; });
    }
    d.playing = false;
    const PMIXEREVENT event = d.event;
    hold.unlock();
    event(0, buffer.descriptor, MIX_WRITE_COMPLETE);
    hold.lock();
  }
  d.worker_running = false;
  d.worker_id = {};
}

// Hands every queued buffer back and ends the playback thread (later when
// called from the thread's own event operation); then the back end plays out
// what it holds.
void StopDevice(Device& d) {
  std::unique_lock hold(d.lock);
  const auto self = std::this_thread::get_id();
  if (d.stopping) {
    if (d.stopping_thread != self && d.worker_id != self) {
      d.stopped.wait(hold, [&] { return !d.stopping; });
    }
    return;
  }
  d.stopping = true;
  d.stopping_thread = self;
  d.exit_requested = true;
  d.wake.notify_all();
  if (d.worker_running) d.backend->interrupt(d.stream);
  std::thread worker;
  if (d.worker.joinable() && d.worker_id != self) worker = std::move(d.worker);
  hold.unlock();
  if (worker.joinable()) worker.join();
  hold.lock();
  while (!d.queue.empty()) {
    const Queued buffer = d.queue.front();
    d.queue.pop_front();
    const PMIXEREVENT event = d.event;
    hold.unlock();
    event(0, buffer.descriptor, MIX_WRITE_COMPLETE);
    hold.lock();
  }
  hold.unlock();
  {
    std::lock_guard backend(d.backend_lock);
    if (d.stream) d.backend->stop(d.stream);  // null once closed from an event operation meanwhile
  }
  hold.lock();
  d.stopping = false;
  d.stopped.notify_all();
}

LONG MixWrite(ULONG handle, PMCI_MIX_BUFFER buffers, ULONG count) {
  const auto device = FindMixer(handle);
  if (!device) return MCIERR_INVALID_DEVICE_ID;
  if (!buffers) return MCIERR_MISSING_PARAMETER;
  if (count > MCI_MIX_MAX_BUFFERS) return MCIERR_OUTOFRANGE;
  Device& d = *device;
  std::lock_guard hold(d.lock);
  if (d.closed || d.mix_handle != handle) return MCIERR_INVALID_DEVICE_ID;
  if (d.stopping) return MCIERR_DEVICE_NOT_READY;
  // Every descriptor must lie inside one of this device's buffers, since the
  // playback thread reads each whole; one that does not takes back the whole
  // call.
  const std::size_t before = d.queue.size();
  for (ULONG i = 0; i < count; ++i) {
    const MCI_MIX_BUFFER& descriptor = buffers[i];
    const auto address = reinterpret_cast<std::uintptr_t>(descriptor.pBuffer);
    const auto owner = std::find_if(d.buffers.begin(), d.buffers.end(), [&](const auto& memory) {
      const auto first = reinterpret_cast<std::uintptr_t>(memory.get());
      return address >= first && address - first < d.buffer_size &&
             descriptor.ulBufferLength <= d.buffer_size - (address - first);
    });
    if (owner == d.buffers.end() || descriptor.ulBufferLength % d.format.FrameBytes() != 0) {
      d.queue.resize(before);
      return MCIERR_INVALID_BUFFER;
    }
    const std::uint8_t* data = owner->get() + (address - reinterpret_cast<std::uintptr_t>(owner->get()));
    d.queue.push_back({&buffers[i], data, descriptor.ulBufferLength});
  }
  if (count == 0) return MCIERR_SUCCESS;
  EnsurePlaybackThread(d);
  d.wake.notify_all();
  return MCIERR_SUCCESS;
}

ULONG CheckFormat(const MCI_MIXSETUP_PARMS& parms, PcmFormat* format) {
  if (parms.ulFormatTag != MCI_WAVE_FORMAT_PCM) return MCIERR_UNSUPP_FORMAT_TAG;
  if (parms.ulBitsPerSample != 8 && parms.ulBitsPerSample != 16) return MCIERR_UNSUPP_BITSPERSAMPLE;
  if (parms.ulChannels != 1 && parms.ulChannels != 2) return MCIERR_UNSUPP_CHANNELS;
  if (parms.ulSamplesPerSec < MCI_MIX_MIN_RATE || parms.ulSamplesPerSec > MCI_MIX_MAX_RATE) {
    return MCIERR_UNSUPP_SAMPLESPERSEC;
  }
  if (parms.ulFormatMode != MCI_PLAY || parms.ulDeviceType != MCI_DEVTYPE_WAVEFORM_AUDIO) {
    return MCIERR_UNSUPP_FORMAT_MODE;
  }
  *format = PcmFormat{parms.ulBitsPerSample, parms.ulSamplesPerSec, parms.ulChannels};
  return MCIERR_SUCCESS;
}

ULONG Open(ULONG flags, MCI_OPEN_PARMS* parms) {
  if (!(flags & MCI_OPEN_TYPE_ID)) return MCIERR_INVALID_DEVICE_NAME;
  const auto type = reinterpret_cast<std::uintptr_t>(parms->pszDeviceType);
  if ((type & 0xFFFF) != MCI_DEVTYPE_AUDIO_AMPMIX || (type >> 16) != 0) return MCIERR_INVALID_DEVICE_NAME;
  Stream* stream = nullptr;
  const Backend* backend = OpenSoundOutput(&stream);
  if (!backend) return MCIERR_HARDWARE;
  auto device = std::make_shared<Device>();
  device->backend = backend;
  device->stream = stream;
  Registry& registry = Devices();
  std::lock_guard hold(registry.lock);
  device->id = NextId(registry);
  if (device->id == 0) {
    backend->close(stream);
    return MCIERR_OUT_OF_MEMORY;
  }
  registry.devices[device->id] = device;
  parms->usDeviceID = device->id;
  return MCIERR_SUCCESS;
}

ULONG MixSetup(Device& d, ULONG flags, MCI_MIXSETUP_PARMS* parms) {
  const ULONG modes = flags & (MCI_MIXSETUP_INIT | MCI_MIXSETUP_DEINIT | MCI_MIXSETUP_QUERYMODE);
  if (modes == 0) return MCIERR_MISSING_FLAG;
  if (modes & (modes - 1)) return MCIERR_FLAGS_NOT_COMPATIBLE;
  if (modes == MCI_MIXSETUP_DEINIT) {
    StopDevice(d);
    std::lock_guard hold(d.lock);
    if (!d.buffers.empty()) return MCIERR_DEVICE_LOCKED;
    d.set_up = false;
    return MCIERR_SUCCESS;
  }
  PcmFormat format;
  if (const ULONG refused = CheckFormat(*parms, &format)) return refused;
  std::lock_guard backend(d.backend_lock);
  if (!d.stream) return MCIERR_INVALID_DEVICE_ID;  // closed meanwhile
  if (const ULONG refused = d.backend->query_format(d.stream, format)) return refused;
  if (modes == MCI_MIXSETUP_QUERYMODE) return MCIERR_SUCCESS;
  if (!parms->pmixEvent) return MCIERR_MISSING_PARAMETER;
  std::lock_guard hold(d.lock);
  if (!d.buffers.empty()) return MCIERR_DEVICE_LOCKED;
  if (const ULONG refused = d.backend->setup(d.stream, format)) return refused;
  d.format = format;
  d.event = parms->pmixEvent;
  d.set_up = true;
  if (d.mix_handle == 0) {
    Registry& registry = Devices();
    std::lock_guard table(registry.lock);
    do {
      ++registry.last_handle;
    } while (registry.last_handle == 0 || registry.by_handle.count(registry.last_handle));
    d.mix_handle = registry.last_handle;
    registry.by_handle[d.mix_handle] = registry.devices[d.id];
  }
  parms->ulMixHandle = d.mix_handle;
  parms->pmixWrite = MixWrite;
  parms->pmixRead = nullptr;
  // About 50 ms a buffer, in whole frames.
  const ULONG frames = std::max<ULONG>(format.samples_per_sec / 20, 1);
  parms->ulBufferSize = frames * format.FrameBytes();
  parms->ulNumBuffers = 2;
  return MCIERR_SUCCESS;
}

void FreeBuffers(Device& d) {
  StopDevice(d);
  std::lock_guard hold(d.lock);
  d.buffers.clear();
  d.buffer_size = 0;
}

ULONG Buffer(Device& d, ULONG flags, MCI_BUFFER_PARMS* parms) {
  const ULONG modes = flags & (MCI_ALLOCATE_MEMORY | MCI_DEALLOCATE_MEMORY | MCI_BUFFER_QUEUED);
  if (modes == 0) return MCIERR_MISSING_FLAG;
  if (modes & (modes - 1)) return MCIERR_FLAGS_NOT_COMPATIBLE;
  if (modes == MCI_BUFFER_QUEUED) {
    std::lock_guard hold(d.lock);
    parms->ulNumBuffers = static_cast<ULONG>(d.queue.size()) + (d.playing ? 1 : 0);
    return MCIERR_SUCCESS;
  }
  if (modes == MCI_DEALLOCATE_MEMORY) {
    {
      std::lock_guard hold(d.lock);
      if (d.buffers.empty()) return MCIERR_INVALID_BUFFER;
    }
    FreeBuffers(d);
    return MCIERR_SUCCESS;
  }
  std::lock_guard backend(d.backend_lock);
  std::unique_lock hold(d.lock);
  if (!d.stream) return MCIERR_INVALID_DEVICE_ID;
  if (!d.set_up) return MCIERR_DEVICE_NOT_READY;
  if (!d.buffers.empty()) return MCIERR_DEVICE_LOCKED;
  const ULONG count = parms->ulNumBuffers;
  const ULONG size = parms->ulBufferSize;
  if (count == 0 || count > MCI_MIX_MAX_BUFFERS || size < d.format.FrameBytes() ||
      size > MCI_MIX_MAX_BUFFER_SIZE) {
    return MCIERR_OUTOFRANGE;
  }
  if (!parms->pBufList) return MCIERR_MISSING_PARAMETER;
  const ULONG period = size - size % d.format.FrameBytes();
  if (const ULONG refused = d.backend->start(d.stream, period)) return refused;
  const std::uint8_t silence = d.format.bits_per_sample == 8 ? 0x80 : 0x00;
  std::vector<std::unique_ptr<std::uint8_t[]>> memory;
  for (ULONG i = 0; i < count; ++i) {
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[size]);
    if (!buffer) return MCIERR_OUT_OF_MEMORY;
    std::memset(buffer.get(), silence, size);
    memory.push_back(std::move(buffer));
  }
  auto* list = static_cast<MCI_MIX_BUFFER*>(parms->pBufList);
  for (ULONG i = 0; i < count; ++i) {
    list[i] = MCI_MIX_BUFFER{sizeof(MCI_MIX_BUFFER), memory[i].get(), size, 0, 0, 0, 0, 0};
  }
  d.buffers = std::move(memory);
  d.buffer_size = size;
  hold.unlock();
  if (d.backend->after_allocate) d.backend->after_allocate(d.stream, parms);
  return MCIERR_SUCCESS;
}

ULONG Close(const std::shared_ptr<Device>& device) {
  Device& d = *device;
  {
    Registry& registry = Devices();
    std::lock_guard table(registry.lock);
    registry.devices.erase(d.id);
    if (d.mix_handle) registry.by_handle.erase(d.mix_handle);
  }
  {
    std::lock_guard hold(d.lock);
    if (d.closed) return MCIERR_INVALID_DEVICE_ID;
    d.closed = true;
  }
  FreeBuffers(d);
  std::lock_guard backend(d.backend_lock);
  {
    std::lock_guard hold(d.lock);
    // Closed from its own event operation: the thread ends once that returns.
    if (d.worker.joinable()) d.worker.detach();
  }
  d.backend->close(d.stream);
  d.stream = nullptr;
  return MCIERR_SUCCESS;
}

}  // namespace

const Backend* OpenSoundOutput(Stream** stream) {
  bool asked = false;
  const Backend* backend = ChooseBackend(&asked);
  if (!backend) return nullptr;
  *stream = backend->open(asked);
  if (!*stream && !asked && backend != &VirtualBackend()) {
    backend = &VirtualBackend();
    *stream = backend->open(false);
  }
  return *stream ? backend : nullptr;
}

USHORT ReserveDeviceId() {
  Registry& registry = Devices();
  std::lock_guard hold(registry.lock);
  const USHORT id = NextId(registry);
  if (id != 0) registry.cd_ids.insert(id);
  return id;
}

void ReleaseDeviceId(USHORT id) {
  Registry& registry = Devices();
  std::lock_guard hold(registry.lock);
  registry.cd_ids.erase(id);
}

void SetBackendForTesting(const Backend* backend) {
  Registry& registry = Devices();
  std::lock_guard hold(registry.lock);
  registry.test_backend = backend;
}

const char* DeviceBackendName(USHORT device_id) {
  const auto device = FindDevice(device_id);
  return device ? device->backend->name : nullptr;
}

}  // namespace mmpm

ULONG mciSendCommand(USHORT usDeviceID, USHORT usMessage, ULONG ulParam1, PVOID pParam2, USHORT) {
  using namespace mmpm;
  // The CD audio devices take their own commands, and the CD-only ones sent
  // to an identifier that no amplifier-mixer holds (to answer it as unknown).
  if (cdaudio::TakesCommand(usDeviceID, usMessage, ulParam1) ||
      (cdaudio::IsCdMessage(usMessage) && !FindDevice(usDeviceID))) {
    return cdaudio::SendCommand(usDeviceID, usMessage, ulParam1, pParam2);
  }
  constexpr ULONG kCommon = MCI_WAIT;
  ULONG allowed = 0;
  switch (usMessage) {
    case MCI_OPEN:
      allowed = kCommon | MCI_OPEN_TYPE_ID | MCI_OPEN_SHAREABLE;
      break;
    case MCI_CLOSE:
    case MCI_STOP:
      allowed = kCommon;
      break;
    case MCI_MIXSETUP:
      allowed = kCommon | MCI_MIXSETUP_INIT | MCI_MIXSETUP_DEINIT | MCI_MIXSETUP_QUERYMODE;
      break;
    case MCI_BUFFER:
      allowed = kCommon | MCI_ALLOCATE_MEMORY | MCI_DEALLOCATE_MEMORY | MCI_BUFFER_QUEUED;
      break;
    default:
      return MCIERR_UNRECOGNIZED_COMMAND;
  }
  if (ulParam1 & ~allowed) return MCIERR_INVALID_FLAG;
  if (!pParam2 && usMessage != MCI_STOP && usMessage != MCI_CLOSE) return MCIERR_MISSING_PARAMETER;
  if (usMessage == MCI_OPEN) return Open(ulParam1, static_cast<MCI_OPEN_PARMS*>(pParam2));

  const auto device = FindDevice(usDeviceID);
  if (!device) return MCIERR_INVALID_DEVICE_ID;
  switch (usMessage) {
    case MCI_CLOSE:
      return Close(device);
    case MCI_STOP:
      StopDevice(*device);
      return MCIERR_SUCCESS;
    case MCI_MIXSETUP:
      return MixSetup(*device, ulParam1, static_cast<MCI_MIXSETUP_PARMS*>(pParam2));
    default:
      return Buffer(*device, ulParam1, static_cast<MCI_BUFFER_PARMS*>(pParam2));
  }
}
