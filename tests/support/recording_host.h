// A reference host whose messages are recorded and whose progress goes nowhere: the host of the
// tests that look at what the library said.
#pragma once

#include "zephost/host.h"

namespace zeptest {

inline zephost::ReferenceContext RecordingHost() {
  zephost::ReferenceContextOptions options;
  options.messages = zephost::MessageSinkKind::Recording;
  options.progress = zephost::ProgressSinkKind::None;
  return zephost::CreateReferenceContext(options);
}

}  // namespace zeptest
