// pugixml's DOM parse of the given documents in a process of its own, for whole-process time and
// peak memory beside `zepgraph info` (bench/figures.py). Exits 1 when a document does not parse.
//
//   pugi_parse MAIN.graphml MAIN.metaxml
#include <pugixml.hpp>

#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
  // All documents stay parsed until the end, as a model's load holds both.
  std::vector<std::unique_ptr<pugi::xml_document>> documents;
  for (int i = 1; i < argc; ++i) {
    auto& document = documents.emplace_back(std::make_unique<pugi::xml_document>());
    const pugi::xml_parse_result parsed = document->load_file(argv[i]);
    if (!parsed) {
      std::fprintf(stderr, "%s: %s at offset %td\n", argv[i], parsed.description(), parsed.offset);
      return 1;
    }
  }
  return 0;
}
