// The standard properties that every graph model registers at construction.
#include <cstdint>
#include <string_view>

#include "properties/property_manager.h"

namespace zep {

namespace {

// A tri-state column: not called, or called with the value.
enum class Displayed : std::uint8_t { kNotSet, kFalse, kTrue };

// One table row, turned into setter calls by Apply. Namespace and name together identify the
// property: "graphml_id" occurs under both "all::graph" and "all::node". An optional column that
// is not set causes no call, so the property keeps whatever it had at creation.
struct StandardProperty {
  const char* nameSpace;
  const char* name;
  std::int32_t dataType;
  // Only true is passed on; false leaves the property's initial setting.
  bool global;
  // Passed on for each row, zero included, unlike the editor kind.
  std::uint32_t storage;
  const char* alias;  // null: not set
  const char* group;  // null: not set
  // kFalse calls SetDisplayed(false) explicitly, while kNotSet makes no call.
  Displayed displayed;
  std::uint32_t editorKind;  // 0: not set
};

// A group text for the view hints, independent of the `global` column: "x_position" is global but
// has no group.
constexpr const char* kGlobal = "Global";
constexpr const char* kMetrics = "Performance Metrics";
constexpr const char* kCopyPaste = "Copy/Paste";
// Short for "not set", not for "not displayed"; use Displayed::kFalse to hide a property
// explicitly.
constexpr auto kNo = Displayed::kNotSet;

// In registration order: ids are given in this order, the graph's "graphml_id" first.
constexpr StandardProperty kStandardProperties[] = {
    {"all::graph", "graphml_id", ZEP_DATA_TYPE_STRING, true, 0, "Graphml ID", kGlobal, Displayed::kFalse, 0},
    {"all::node", "graphml_id", ZEP_DATA_TYPE_STRING, true, 0, "Graphml ID", kGlobal, Displayed::kTrue, 0},
    {"all::node", "node_type", ZEP_DATA_TYPE_STRING, true, 0, "Node Type", kGlobal, Displayed::kTrue, 0},
    {"all::node", "plugin", ZEP_DATA_TYPE_STRING, true, 0, "Plugin", kGlobal, Displayed::kTrue, 0},
    {"all::node", "object_name", ZEP_DATA_TYPE_STRING, true, 0, "Node Name", kGlobal, Displayed::kTrue, ZEP_EDITOR_SINGLE_LINE},
    {"all::node", "weight", ZEP_DATA_TYPE_DOUBLE, true, 0, "Node Weight", kGlobal, Displayed::kTrue, ZEP_EDITOR_SINGLE_LINE},
    {"all::node", "status", ZEP_DATA_TYPE_ENUM, true, 0, "Node Status", kGlobal, Displayed::kTrue, ZEP_EDITOR_MULTI_VALUE},
    {"all::node", "x_position", ZEP_DATA_TYPE_LONG_LONG, true, 1, nullptr, nullptr, kNo, 0},
    {"all::node", "y_position", ZEP_DATA_TYPE_LONG_LONG, true, 1, nullptr, nullptr, kNo, 0},
    {"all::node", "custom_x_position", ZEP_DATA_TYPE_LONG_LONG, true, 1, nullptr, nullptr, kNo, 0},
    {"all::node", "custom_y_position", ZEP_DATA_TYPE_LONG_LONG, true, 1, nullptr, nullptr, kNo, 0},
    {"all::node", "description", ZEP_DATA_TYPE_STRING, true, 0, "Description", kGlobal, Displayed::kTrue, ZEP_EDITOR_MULTI_LINE},
    {"all::node", "hierarchy", ZEP_DATA_TYPE_INT, true, 0, "DFS Hierarchy", kGlobal, kNo, 0},
    {"all::node", "id", ZEP_DATA_TYPE_INT, true, 0, "ID", kGlobal, kNo, 0},
    {"all::node::performance_metrics", "node_avg_time", ZEP_DATA_TYPE_DOUBLE, true, 1, "Avg. Execution Time", kMetrics, kNo, 0},
    {"all::node::performance_metrics", "node_total_time", ZEP_DATA_TYPE_DOUBLE, true, 1, "Total Execution Time", kMetrics, kNo, 0},
    {"all::node::performance_metrics", "node_min_time", ZEP_DATA_TYPE_DOUBLE, true, 1, "Min. Execution Time", kMetrics, kNo, 0},
    {"all::node::performance_metrics", "node_max_time", ZEP_DATA_TYPE_DOUBLE, true, 1, "Max. Execution Time", kMetrics, kNo, 0},
    {"all::node::performance_metrics", "node_std_dev", ZEP_DATA_TYPE_DOUBLE, true, 1, "Standard Deviation", kMetrics, kNo, 0},
    {"all::node::performance_metrics", "node_variance", ZEP_DATA_TYPE_DOUBLE, true, 1, "Variance", kMetrics, kNo, 0},
    {"all::node::performance_metrics", "node_skewness", ZEP_DATA_TYPE_DOUBLE, true, 1, "Skewness", kMetrics, kNo, 0},
    {"all::node::performance_metrics", "node_avg_concurrency", ZEP_DATA_TYPE_DOUBLE, true, 1, "Avg. Concurrency", kMetrics, kNo, 0},
    {"all::node::performance_metrics", "node_instances", ZEP_DATA_TYPE_INT, true, 1, "Instance Count", kMetrics, kNo, 0},
    {"all::edge::internal::copy_paste", "graph_graphml_id", ZEP_DATA_TYPE_STRING, false, 1, nullptr, kCopyPaste, Displayed::kFalse, 0},
    {"all::node::internal::copy_paste", "graph_graphml_id", ZEP_DATA_TYPE_STRING, false, 1, nullptr, kCopyPaste, Displayed::kFalse, 0},
    {"all::node::internal::copy_paste", "buffer_id", ZEP_DATA_TYPE_INT, true, 1, "Copy ID", nullptr, Displayed::kTrue, 0},
    {"all::edge::internal::copy_paste", "source_id", ZEP_DATA_TYPE_INT, false, 1, "Source ID", nullptr, kNo, 0},
    {"all::edge::internal::copy_paste", "target_id", ZEP_DATA_TYPE_INT, false, 1, "Target ID", nullptr, kNo, 0},
    {"all::edge::internal::copy_paste", "source_port", ZEP_DATA_TYPE_INT, false, 1, "Source Port", nullptr, kNo, 0},
    {"all::edge::internal::copy_paste", "target_port", ZEP_DATA_TYPE_INT, false, 1, "Target Port", nullptr, kNo, 0},
};

// Copies one row to a newly created property. The "x_position" row, for example, sets the data
// type, the global flag and storage 1 but touches no hint, while "object_name" also sets alias,
// group, display and editor. Results of the hint setters are not examined, so a text that cannot
// be stored does not stop the remaining columns.
void Apply(const StandardProperty& row, IZEPProperty* property) {
  property->SetDataType(row.dataType);
  if (row.global) property->SetGlobal(true);
  property->SetStorage(row.storage);
  IZEPPropertyViewHints* hints = property->GetViewHints();
  if (row.alias != nullptr) hints->SetAlias(row.alias);
  if (row.group != nullptr) hints->SetGroup(row.group);
  if (row.displayed != Displayed::kNotSet) hints->SetDisplayed(row.displayed == Displayed::kTrue);
  if (row.editorKind != 0) hints->SetEditorKind(row.editorKind);
}

}  // namespace

// Creates the table's properties one by one, on a best-effort basis with no result for the caller.
// Since the function is noexcept, an exception escaping from a manager or property call would end
// the program. Moving a row changes the creation order, and with it the ids, so new rows disturb
// the least at the end of the table.
void RegisterStandardProperties(IZEPPropertyManager* manager) noexcept {
  if (manager == nullptr) return;
  for (const StandardProperty& row : kStandardProperties) {
    // Reset for each row, so a failed creation cannot leave the previous row's property to be
    // changed again.
    IZEPProperty* property = nullptr;
    // A row that fails is skipped and the later ones are still registered.
    if (ZEPFailed(manager->CreateProperty(row.nameSpace, row.name, &property)) || property == nullptr) continue;
    // Runs before the defaults below, so the data type is already set when a default text is
    // given.
    Apply(row, property);
    const std::string_view name(row.name);
    // The comparison is by content and ignores the namespace. That suffices while "weight" and
    // "status" each occur once in the table; another row with either name would receive the same
    // default.
    if (name == "weight") {
      property->SetDefaultValue("0.0");
    } else if (name == "status") {
      // Both mappings are entered before the default, whose text "true" is the one paired with
      // "Enabled".
      property->AddMappedString("Enabled", "true");
      property->AddMappedString("Disabled", "false");
      property->SetDefaultValue("true");
    }
  }
}

}  // namespace zep
