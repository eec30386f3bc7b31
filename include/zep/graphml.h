// GraphML persistence as the host and the model see it: the file reader and writer registered
// with the plug-in registry, and the helper that imports documents as subgraph nodes.
#pragma once

#include <cstdint>

#include "zep/base.h"

class IZEPGraph;
class IZEPNodeEnum;

// Read flags of ReadFile, ReadBuffer and ImportSubgraphs; other bits have no effect.
// An edge's source is looked up in its own graph only, not in graphs read before it.
inline constexpr std::uint32_t ZEP_READ_SOURCE_IN_OWN_GRAPH = 1;
// The model is neither cleared nor renamed, and the graphs read are not added to it.
inline constexpr std::uint32_t ZEP_READ_KEEP_MODEL = 4;

// Success codes of a read besides S_OK and S_FALSE: an old document that a listener took care
// of (ZEP_S_COMPATIBILITY_HANDLED of zep/notification.h, 6), and a main document whose meta
// document could not be loaded.
inline constexpr ZEPResult ZEP_S_META_NOT_LOADED = 8;

class IZEPFileReader : public IZEPReference {
 public:
  // 3: ".graphml"
  virtual const char* GetExtension() = 0;
  // 4-5: reads a document into the model, change notifications suppressed meanwhile.
  // ReadBuffer clears and names the model and declares the text's keys; it reads no graphs.
  virtual ZEPResult ReadFile(const char* path, std::uint32_t flags) = 0;
  virtual ZEPResult ReadBuffer(const char* text, std::uint32_t flags) = 0;

 protected:
  ~IZEPFileReader() = default;
};

class IZEPFileWriter : public IZEPReference {
 public:
  // 3: ".graphml"
  virtual const char* GetExtension() = 0;
  // 4: writes the main, meta and subgraph documents of the model.
  virtual ZEPResult WriteFile(const char* path) = 0;

 protected:
  ~IZEPFileWriter() = default;
};

class IZEPGraphmlHelper : public IZEPReference {
 public:
  // 3: reads the graphs of a document without touching the model and wraps each one in a new
  // subgraph node of `target`; the nodes come in an enumerator with count 1.
  virtual ZEPResult ImportSubgraphs(const char* path, std::uint32_t flags, IZEPGraph* target,
                                    IZEPNodeEnum** nodes) = 0;

 protected:
  ~IZEPGraphmlHelper() = default;
};
