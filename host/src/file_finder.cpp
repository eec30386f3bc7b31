// The reference host's file finder: the matching files of one directory, kept until the next
// search.
#include <string>
#include <vector>

#include "../common/host_support.h"
#include "foundation/guard.h"
#include "foundation/reference.h"
#include "zephost/host.h"

namespace zephost {
namespace {

class HostFileFinder final : public zep::ZEPObject<IZEPFileFinder> {
 public:
  ZEPResult FindFiles(const char* directory, const char* pattern) override {
    names_.clear();
    next_ = 0;
    if (directory == nullptr || pattern == nullptr) return E_INVALIDARG;
    return zep::Guard([&] { return detail::ListMatchingFiles(detail::NativePath(directory), pattern, names_); });
  }

  ZEPResult GetFirstFile(const char** name) override {
    next_ = 0;
    return GetNextFile(name);
  }

  ZEPResult GetNextFile(const char** name) override {
    if (!zep::ResetOut(name)) return E_POINTER;
    if (next_ >= names_.size()) return S_FALSE;
    *name = names_[next_++].c_str();
    return S_OK;
  }

 private:
  ~HostFileFinder() override = default;

  std::vector<std::string> names_;
  std::size_t next_ = 0;  // the name that GetNextFile delivers next
};

}  // namespace

ZEPPtr<IZEPFileFinder> CreateFileFinder() { return ZEPPtr<IZEPFileFinder>::Adopt(new HostFileFinder); }

}  // namespace zephost
