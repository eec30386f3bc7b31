// The strict check alone: the checker with a sink that does nothing, so that it costs no more
// than a check without an index.
#include "xml_checker.h"

namespace zephost::detail {

XmlCheck CheckXml(std::string_view text, const XmlLimits& limits) {
  xmlcheck::NoSink sink;
  return xmlcheck::XmlChecker<xmlcheck::NoSink>(text, limits, sink).Run();
}

}  // namespace zephost::detail
