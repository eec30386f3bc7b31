// Helpers that zep_common and zep_host share: paths, whole-file reads, directory listings and
// the one XML parse step. Compiled into each library as a hidden copy.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <vector>

#include "zep/base.h"

namespace zephost::detail {

// The module builds paths with backslashes; on this platform they are slashes.
std::string NativePath(const char* path);

// The whole file; ZEP_E_NOT_FOUND when it does not exist, E_FAIL when it cannot be read.
ZEPResult ReadWholeFile(const std::string& path, std::string& contents);

// Regular files of `directory` (symbolic links to regular files included) whose names match the
// shell pattern, hidden names excluded, sorted byte-wise. ZEP_E_NO_DIRECTORY when the directory
// does not exist or nothing matches, E_FAIL when it cannot be read.
ZEPResult ListMatchingFiles(const std::string& directory, const char* pattern, std::vector<std::string>& names);

// The one place where XML text becomes a tree: parses `text` in place (the tree points into it,
// so it must outlive `tree` unchanged). No DTD processing, no custom entities.
pugi::xml_parse_result ParseXml(pugi::xml_document& tree, std::string& text);

}  // namespace zephost::detail
