// The layered layout as zepgraph runs it (layout, render, view).
#pragma once

#include "session.h"
#include "zephost/layered_layout.h"

namespace zepgraph {

// Every graph of the loaded model; `store` writes the positions into the nodes. A failure ends
// the command.
zephost::LayeredLayout LayOutLayered(const Session& session, bool store);

}  // namespace zepgraph
