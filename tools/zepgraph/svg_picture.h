// The SVG picture that zepgraph draws itself, for models too large for Graphviz: the boxes and
// edge lines of the layered layout (or the stored positions), one frame per graph.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "zep/zep.h"
#include "zephost/layered_layout.h"

namespace zepgraph {

// Findings of the rule check on one node or edge.
struct Marks {
  std::uint32_t level = 0;
  std::set<std::string> rules;
};

inline constexpr const char* kLevel2Colour = "#c0392b";
inline constexpr const char* kLevel1Colour = "#e67e22";

// The rules, one a line.
std::string Tooltip(const Marks& marks);

struct PictureGraph {
  std::string title;
  const zephost::LayeredGraph* layout = nullptr;  // every node and edge of it is drawn
};

// `details`: port rows with names and data types (worth it for small pictures only).
std::string WriteSvgPicture(const std::string& title, const std::vector<PictureGraph>& graphs,
                            const std::map<IZEPReference*, Marks>& marks, bool details);

}  // namespace zepgraph
