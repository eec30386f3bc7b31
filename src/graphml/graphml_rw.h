// ZEPGraphMLRW, the GraphML file reader and writer that the model registers with the host, and
// CGraphmlReaderWOUpdate, the helper that imports documents as subgraph nodes. Each call makes
// its readers or writers and destroys them before it returns.
#pragma once

#include <cstdint>

#include "foundation/reference.h"
#include "zep/base.h"
#include "zep/graphml.h"
#include "zep/host.h"
#include "zep/model.h"

namespace zep {

// The two interfaces share the slot name GetExtension but not its message when the extension
// is missing; these sides keep them apart.
class ZEPFileReaderSide : public IZEPFileReader {
 public:
  const char* GetExtension() final { return ReaderExtension(); }

 protected:
  ~ZEPFileReaderSide() = default;
  virtual const char* ReaderExtension() = 0;
};

class ZEPFileWriterSide : public IZEPFileWriter {
 public:
  const char* GetExtension() final { return WriterExtension(); }

 protected:
  ~ZEPFileWriterSide() = default;
  virtual const char* WriterExtension() = 0;
};

class ZEPGraphMLRW final : public ZEPObject<ZEPFileReaderSide, ZEPFileWriterSide> {
 public:
  // The context is borrowed; `result` is E_INVALIDARG for a null context.
  ZEPGraphMLRW(IZEPContext* context, ZEPResult* result);

  // The model that owns this object: reads and writes go to it, not to whichever model the
  // context holds (a host may keep several). Borrowed; the model unbinds itself when it goes,
  // after which the context's model is used.
  void BindModel(IZEPGraphModel* model) noexcept { model_ = model; }

  // IZEPFileReader
  ZEPResult ReadFile(const char* path, std::uint32_t flags) override;
  ZEPResult ReadBuffer(const char* text, std::uint32_t flags) override;
  // IZEPFileWriter
  ZEPResult WriteFile(const char* path) override;

 private:
  ~ZEPGraphMLRW() override = default;

  const char* ReaderExtension() override;
  const char* WriterExtension() override;

  IZEPContext* context_;
  IZEPGraphModel* model_ = nullptr;
  const char* extension_;
};

class CGraphmlReaderWOUpdate final : public ZEPObject<IZEPGraphmlHelper> {
 public:
  // The context is borrowed.
  CGraphmlReaderWOUpdate(IZEPContext* context, ZEPResult* result);

  // As ZEPGraphMLRW::BindModel.
  void BindModel(IZEPGraphModel* model) noexcept { model_ = model; }

  ZEPResult ImportSubgraphs(const char* path, std::uint32_t flags, IZEPGraph* target,
                            IZEPNodeEnum** nodes) override;

 private:
  ~CGraphmlReaderWOUpdate() override = default;

  IZEPContext* context_;
  IZEPGraphModel* model_ = nullptr;
};

}  // namespace zep
