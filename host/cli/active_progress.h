// The progress bar of one command's work, and Ctrl-C: while an
// ActiveProgress lives, the plug-ins' ProgressIndicate reaches its bar and
// their TestAbort answers the interrupt flag.
#pragma once

#include <cstdio>

#include "host/cli/cli_error.h"
#include "host/cli/host_session.h"
#include "host/cli/progress.h"

namespace vfxcli {

class ActiveProgress {
 public:
  explicit ActiveProgress(bool quiet) : bar_(stderr, !quiet && StandardErrorIsTerminal()) {
    SetActiveProgressBar(&bar_);
    HostLibrary& host = HostLibrary::Get();
    host.setProgressHandler(ProgressToActiveBar());
    host.setAbortHandler(AbortOnInterrupt());
  }
  ~ActiveProgress() {
    bar_.Finish();
    SetActiveProgressBar(nullptr);
  }
  ActiveProgress(const ActiveProgress&) = delete;
  ActiveProgress& operator=(const ActiveProgress&) = delete;
  ProgressBar& bar() { return bar_; }

 private:
  ProgressBar bar_;
};

inline void CheckInterrupt() {
  if (InterruptRequested()) throw Interrupted();
}

}  // namespace vfxcli
