/*
 * Keeps equally sized frames end to end in one block of shared memory. Create makes and maps the
 * memory file, and Inherited maps it again in the worker; both sides must pass the same count and
 * pixels, because the file's size is checked against them. Each object owns its mapping and
 * descriptor until it is destroyed.
 */
#include "host/cli/shared_frames.h"

#include <string>

#include "host/cli/cli_error.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace vfxcli {

#if defined(_WIN32)

std::unique_ptr<SharedFrames> SharedFrames::Create(size_t, size_t) {
  throw CliError("frames are not shared with workers on Windows");
}
std::unique_ptr<SharedFrames> SharedFrames::Inherited(size_t, size_t) {
  throw CliError("frames are not shared with workers on Windows");
}
SharedFrames::~SharedFrames() = default;

#else

namespace {

size_t Bytes(size_t count, size_t pixels) { return count * pixels * sizeof(Pixel); }

// MAP_SHARED lets each process see what the other writes into the frames. On null, errno still
// holds mmap's reason for the caller's message.
Pixel* Map(int descriptor, size_t bytes) {
  void* base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
  return base == MAP_FAILED ? nullptr : static_cast<Pixel*>(base);
}

}  // namespace

std::unique_ptr<SharedFrames> SharedFrames::Create(size_t count, size_t pixels) {
  const size_t bytes = Bytes(count, pixels);
  // Close-on-exec: only the worker it is handed to gets it, as descriptor 3.
  const int descriptor = memfd_create("vfx-frames", MFD_CLOEXEC);
  if (descriptor < 0) throw CliError(std::string("cannot make memory for the workers' frames: ") + std::strerror(errno));
  // The file is sparse: a page costs memory once a frame is written there.
  Pixel* base = ftruncate(descriptor, static_cast<off_t>(bytes)) == 0 ? Map(descriptor, bytes) : nullptr;
  // Null stands for a failed ftruncate or a failed mmap. Either way errno is saved first, since
  // close may change it.
  if (base == nullptr) {
    const int code = errno;
    close(descriptor);
    throw CliError("not enough memory for the workers' frames (" + std::to_string(bytes >> 20) +
                   " MB): " + std::strerror(code));
  }
  return std::unique_ptr<SharedFrames>(new SharedFrames(descriptor, base, count, pixels));
}

std::unique_ptr<SharedFrames> SharedFrames::Inherited(size_t count, size_t pixels) {
  const size_t bytes = Bytes(count, pixels);
  struct stat facts {};
  // Anything else on descriptor 3 (a file, a pipe, nothing) is not frames
  // this run was given.
  if (fstat(kWorkerDescriptor, &facts) != 0 || !S_ISREG(facts.st_mode) ||
      static_cast<size_t>(facts.st_size) != bytes)
    throw CliError("--worker is for the workers -j starts: descriptor 3 holds no frames of this render");
  Pixel* base = Map(kWorkerDescriptor, bytes);
  if (base == nullptr) throw CliError(std::string("cannot map the frames of this worker: ") + std::strerror(errno));
  // The object takes over the inherited descriptor and closes it when destroyed.
  return std::unique_ptr<SharedFrames>(new SharedFrames(kWorkerDescriptor, base, count, pixels));
}

// This ends only this process's hold: the other's mapping stays valid, and the memory goes once no
// mapping or descriptor is left.
SharedFrames::~SharedFrames() {
  munmap(base_, Bytes(count_, pixels_));
  close(descriptor_);
}

#endif

}  // namespace vfxcli
