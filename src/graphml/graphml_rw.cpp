#include "graphml/graphml_rw.h"

#include "foundation/guard.h"
#include "graphml/graphml_front_end.h"
#include "foundation/xml_seam.h"
#include "zep/guids.h"

namespace zep {

namespace {

constexpr const char* kExtension = ".graphml";

// The extension, or null with a message when there is none.
const char* Extension(IZEPContext* context, const char* extension, const char* message) noexcept {
  if (extension != nullptr && *extension != '\0') return extension;
  ZEPPtr<IZEPDebugMessage> sink;
  Query(context, GUID_48846183, sink);
  Messages(std::move(sink)).Trace(0, "%s", message);
  return extension;
}

}  // namespace

ZEPGraphMLRW::ZEPGraphMLRW(IZEPContext* context, ZEPResult* result) : context_(context), extension_(kExtension) {
  if (result != nullptr) *result = context_ == nullptr ? E_INVALIDARG : S_OK;
}

const char* ZEPGraphMLRW::ReaderExtension() {
  return Extension(context_, extension_, "GraphmlReader::No extension available.");
}

const char* ZEPGraphMLRW::WriterExtension() {
  return Extension(context_, extension_, "GraphmlWriter::No extension available.");
}

ZEPResult ZEPGraphMLRW::ReadFile(const char* path, std::uint32_t flags) {
  return graphml::ReadDocumentFile(context_, model_, path, flags);
}

ZEPResult ZEPGraphMLRW::ReadBuffer(const char* text, std::uint32_t flags) {
  return graphml::ReadDocumentBuffer(context_, model_, text, flags);
}

ZEPResult ZEPGraphMLRW::WriteFile(const char* path) { return graphml::WriteDocumentFile(context_, model_, path); }

CGraphmlReaderWOUpdate::CGraphmlReaderWOUpdate(IZEPContext* context, ZEPResult* result) : context_(context) {
  if (result != nullptr) *result = S_OK;
}

ZEPResult CGraphmlReaderWOUpdate::ImportSubgraphs(const char* path, std::uint32_t flags, IZEPGraph* target,
                                                  IZEPNodeEnum** nodes) {
  return graphml::ImportDocumentSubgraphs(context_, model_, path, flags, target, nodes);
}

}  // namespace zep
