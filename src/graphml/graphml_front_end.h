// What the file reader/writer objects do with a call: each call makes its readers or writers,
// drives them and destroys them before it returns. `model` is the model the call is for; the
// services, and the model when `model` is null, are found through the context.
#pragma once

#include <cstdint>

#include "zep/base.h"
#include "zep/host.h"
#include "zep/model.h"

namespace zep::graphml {

// Reads a main document, its meta document and its subgraph documents into the model, with the
// model's change notifications suppressed meanwhile (restored on every path). Afterwards each
// graph whose first node carries a stored user position is marked with ZEP_GRAPH_FLAG_USER_PLACEMENT.
ZEPResult ReadDocumentFile(IZEPContext* context, IZEPGraphModel* model, const char* path, std::uint32_t flags) noexcept;

// Clears and names the model from a text and registers the properties its keys declare; reads no
// graphs.
ZEPResult ReadDocumentBuffer(IZEPContext* context, IZEPGraphModel* model, const char* text, std::uint32_t flags) noexcept;

// Writes the model: subgraph documents first, then the meta document, the main document last,
// each through the host's atomic save. A failure in a graph writes neither main nor meta
// document; the modified flags are cleared only after every document was saved.
ZEPResult WriteDocumentFile(IZEPContext* context, IZEPGraphModel* model, const char* path) noexcept;

// Reads the graphs of a document without touching the model and wraps each one in a new
// subgraph node of `target`; an enumerator of those nodes (count 1), empty when the read failed.
ZEPResult ImportDocumentSubgraphs(IZEPContext* context, IZEPGraphModel* model, const char* path, std::uint32_t flags, IZEPGraph* target,
                                  IZEPNodeEnum** nodes) noexcept;

}  // namespace zep::graphml
