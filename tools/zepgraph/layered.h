// The layered layout as zepgraph runs it, and the end that layout commands share.
#pragma once

#include <string>

#include "session.h"
#include "zephost/layered_layout.h"

namespace zepgraph {

// Every graph of the loaded model; `store` writes the positions into the nodes. A failure ends
// the command.
zephost::LayeredLayout LayOutLayered(const Session& session, bool store);

// Saves the laid-out model to `out`, or says that nothing was saved when it is empty. With
// `json` the saved files are named on standard error, which leaves standard output to the JSON.
void SaveLaidOut(Session& session, const std::string& out, bool json);

}  // namespace zepgraph
