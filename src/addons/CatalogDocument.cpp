/*
 * Wraps a pugixml document parsed from a catalogue's bytes and answers reads and edits on its
 * items. Items are addressed either by 1-based index over every item under //Wendrake/plugin or by
 * pid, through XPath queries with a bound $pid variable. Index reads go through a lazily built
 * Containers cache of item nodes, and every structural edit clears it through Changed so the next
 * read rebuilds it. Edits that add or remove items act only on the first plugin container.
 * Serialize hands the tree and the recorded mark flag to WriteCatalog, and Save replaces the file
 * with that text.
 */
#include "addons/CatalogDocument.h"

#include <string>

#include <pugixml.hpp>

#include "addons/CatalogWriter.h"
#include "platform/AtomicFile.h"

namespace wendrake {
namespace {

// Declaration, comments, doctype and processing instructions are kept so that a
// save writes them back.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration | pugi::parse_comments | pugi::parse_doctype | pugi::parse_pi;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A pid is handed to the queries as an XPath variable, never pasted into the
// expression, so a pid holding a quote is only a value that matches nothing.
constexpr const char* kPidAttributeQuery = "//item[@pid=$pid]/@pid";
// Matches the first item of the pid whether or not it has a ver; RemoveItem uses it.
constexpr const char* kItemOfPidQuery = "//item[@pid=$pid]";
// The item whose `ver` kVersionOfPidQuery finds.
constexpr const char* kVersionedItemOfPidQuery = "//item[@pid=$pid][@ver]";
// Selects ver attributes only, so an item of the pid without ver is skipped and the first one
// carrying ver is found; VersionOf and SetVersionOf read and write through it.
constexpr const char* kVersionOfPidQuery = "//item[@pid=$pid]/@ver";
// Only the first plugin container: every append, removal and replacement of items goes there.
constexpr const char* kContainerQuery = "//Wendrake/plugin[1]";
// Items of every plugin container together, so Items and RemoveItemsAt count across all
// containers.
constexpr const char* kItemsQuery = "//Wendrake/plugin/item";
constexpr const char* kContainersQuery = "//Wendrake/plugin";

// An XML file cannot hold a NUL, and the query variables end at one.
bool HoldsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace

// The constructor is private, so a document only comes out of Parse or Load with a single root
// element.
CatalogDocument::CatalogDocument() : document_(std::make_unique<pugi::xml_document>()) {}
// Defined here, where pugi::xml_document is a complete type, because unique_ptr needs it to
// move-assign and destroy the document.
CatalogDocument::CatalogDocument(CatalogDocument&&) noexcept = default;
CatalogDocument& CatalogDocument::operator=(CatalogDocument&&) noexcept = default;
CatalogDocument::~CatalogDocument() = default;

// An unreadable file gives nothing before any parsing; otherwise the result is exactly Parse's.
std::optional<CatalogDocument> CatalogDocument::Load(const std::filesystem::path& file) {
  const std::optional<std::string> bytes = ReadWholeFile(file);
  if (!bytes) return std::nullopt;
  return Parse(*bytes);
}

std::optional<CatalogDocument> CatalogDocument::Parse(std::string_view bytes) {
  CatalogDocument catalog;
  // Only recorded; the same bytes go to load_buffer, and Serialize passes this flag to
  // WriteCatalog so a save keeps the mark or leaves it out as the input did.
  catalog.byteOrderMark_ = bytes.starts_with(kByteOrderMark);
  // Bytes are taken as they are: no transcoding, whatever the declaration says.
  const pugi::xml_parse_result result = catalog.document_->load_buffer(bytes.data(), bytes.size(), kParseOptions, pugi::encoding_utf8);
  // Any parse error gives nothing; a partly parsed document is never returned.
  if (!result) return std::nullopt;
  // The parser lets a second top-level element through; a file must have one root.
  int roots = 0;
  // Only element nodes are counted, so the kept declaration, comments, doctype and processing
  // instructions around the root do not; a comment plus one root gives roots == 1.
  for (const pugi::xml_node& node : catalog.document_->children()) roots += node.type() == pugi::node_element ? 1 : 0;
  if (roots != 1) return std::nullopt;
  return catalog;
}

namespace {

// The first node of the result in document order, evaluated with the root element
// as context node.
pugi::xpath_node FirstNode(const pugi::xml_document& document, const char* expression, pugi::xpath_variable_set* variables = nullptr) {
  const pugi::xpath_query query(expression, variables);
  if (query.return_type() != pugi::xpath_type_node_set) return {};
  // A query whose result is not a node set becomes an empty xpath_node before evaluate_node_set is
  // reached; expressions starting with // search the whole document whatever the context node.
  return query.evaluate_node_set(pugi::xpath_node(document.document_element())).first();
}

pugi::xml_attribute FirstAttribute(const pugi::xml_document& document, const char* expression, pugi::xpath_variable_set* variables = nullptr) {
  // An empty match gives a null attribute, which callers test as a bool.
  return FirstNode(document, expression, variables).attribute();
}

pugi::xml_node FirstElement(const pugi::xml_document& document, const char* expression, pugi::xpath_variable_set* variables = nullptr) {
  const pugi::xml_node node = FirstNode(document, expression, variables).node();
  // A match that is not an element, such as an attribute from a query ending in /@pid, becomes a
  // null node.
  return node.type() == pugi::node_element ? node : pugi::xml_node();
}

std::optional<pugi::xpath_variable_set> PidVariable(std::string_view pid) {
  // A NUL would cut the variable's value short, so such a pid is refused before any query.
  if (HoldsNul(pid)) return std::nullopt;
  pugi::xpath_variable_set variables;
  // Copied to a std::string for a NUL-terminated value, since a string_view need not end in one.
  variables.set("pid", std::string(pid).c_str());
  return variables;
}

}  // namespace

struct CatalogDocument::Containers {
  std::vector<std::vector<pugi::xml_node>> items;  // per container, in document order
  int count = 0;

  // "//Wendrake/plugin/item[i]": the i-th item of the first container that has one.
  pugi::xml_node At(int index) const {
    // Returns the index-th item of the first container large enough, as XPath's per-parent
    // position does: with containers of 2 and 5 items, At(3) is the third item of the second
    // container and At(6) is null; an index below 1 is null too.
    for (const auto& container : items)
      if (index >= 1 && static_cast<size_t>(index) <= container.size()) return container[static_cast<size_t>(index) - 1];
    return {};
  }
};

const CatalogDocument::Containers& CatalogDocument::Items_() const {
  if (!containers_) {
    auto found = std::make_shared<Containers>();
    // Containers come in document order, and count sums the items of all of them.
    for (const pugi::xpath_node& container : document_->select_nodes(kContainersQuery)) {
      auto& items = found->items.emplace_back();
      for (const pugi::xml_node& item : container.node().children("item")) items.push_back(item);
      found->count += static_cast<int>(items.size());
    }
    // Stored only once complete; the member is mutable because const readers fill it.
    containers_ = std::move(found);
  }
  return *containers_;
}

// Dropping the cache rather than patching it keeps it right after any edit; the next indexed read
// pays for one full rescan.
void CatalogDocument::Changed() { containers_.reset(); }

namespace {

std::optional<std::string> AttributeOf(const pugi::xml_node& item, const char* name) {
  const pugi::xml_attribute attribute = item.attribute(name);
  // A null item from At has no attribute either, so a missing index and a missing attribute both
  // give nothing.
  if (!attribute) return std::nullopt;
  return std::string(attribute.value());
}

}  // namespace

int CatalogDocument::ItemCount() const { return Items_().count; }

std::optional<std::string> CatalogDocument::ItemPid(int index) const { return AttributeOf(Items_().At(index), "pid"); }
std::optional<std::string> CatalogDocument::ItemVersion(int index) const { return AttributeOf(Items_().At(index), "ver"); }
std::optional<std::string> CatalogDocument::ItemFolderName(int index) const { return AttributeOf(Items_().At(index), "PlugName"); }

std::vector<CatalogItem> CatalogDocument::Items() const {
  std::vector<CatalogItem> items;
  auto attribute = [](const pugi::xml_node& node, const char* name) -> std::optional<std::string> {
    const pugi::xml_attribute found = node.attribute(name);
    if (!found) return std::nullopt;
    return std::string(found.value());
  };
  // Read afresh through select_nodes rather than from the cache, in document order.
  for (const pugi::xpath_node& item : document_->select_nodes(kItemsQuery))
    items.push_back({attribute(item.node(), "pid"), attribute(item.node(), "ver"), attribute(item.node(), "PlugName")});
  return items;
}

void CatalogDocument::RemoveItemsAt(const std::vector<int>& indices) {
  const pugi::xpath_node_set items = document_->select_nodes(kItemsQuery);
  pugi::xml_node container = FirstElement(*document_, kContainerQuery);
  // Indices refer to the list taken before any removal, so one removal does not shift the others.
  // An index out of range is skipped, and remove_child leaves an item outside the first container
  // in place.
  for (const int index : indices)
    if (index >= 1 && static_cast<size_t>(index) <= items.size() && container) container.remove_child(items[static_cast<size_t>(index) - 1].node());
  // Called whether or not anything was removed.
  Changed();
}

bool CatalogDocument::HasPid(std::string_view pid) const {
  auto variables = PidVariable(pid);
  // A pid with a NUL matches nothing; otherwise any found attribute means some item carries the
  // pid.
  return variables && FirstAttribute(*document_, kPidAttributeQuery, &*variables);
}

std::optional<std::string> CatalogDocument::VersionOf(std::string_view pid) const {
  auto variables = PidVariable(pid);
  if (!variables) return std::nullopt;
  const pugi::xml_attribute version = FirstAttribute(*document_, kVersionOfPidQuery, &*variables);
  if (!version) return std::nullopt;
  return std::string(version.value());
}

bool CatalogDocument::SetVersionOf(std::string_view pid, std::string_view version) {
  auto variables = PidVariable(pid);
  if (!variables || HoldsNul(version)) return false;
  pugi::xml_attribute attribute = FirstAttribute(*document_, kVersionOfPidQuery, &*variables);
  // set_value with a length writes exactly these bytes; false means no item of the pid has a ver,
  // or the write failed.
  return attribute && attribute.set_value(version.data(), version.size());
}

std::optional<std::string> CatalogDocument::VersionedAttributeOf(std::string_view pid, std::string_view name) const {
  auto variables = PidVariable(pid);
  if (!variables) return std::nullopt;
  // A pid with no versioned item gives a null node, whose attribute is null, so that case gives
  // nothing too.
  const pugi::xml_node item = FirstElement(*document_, kVersionedItemOfPidQuery, &*variables);
  const pugi::xml_attribute attribute = item.attribute(std::string(name).c_str());
  if (!attribute) return std::nullopt;
  return std::string(attribute.value());
}

bool CatalogDocument::SetVersionedAttributeOf(std::string_view pid, std::string_view name, const std::optional<std::string>& value) {
  auto variables = PidVariable(pid);
  if (!variables || HoldsNul(name) || (value && HoldsNul(*value))) return false;
  pugi::xml_node item = FirstElement(*document_, kVersionedItemOfPidQuery, &*variables);
  if (!item) return false;
  const std::string key(name);
  pugi::xml_attribute attribute = item.attribute(key.c_str());
  // Removing an attribute that is not there counts as done; only a failed removal gives false.
  if (!value) return !attribute || item.remove_attribute(attribute);
  // A new attribute goes after the item's existing ones; an existing one keeps its place and only
  // its value changes.
  if (!attribute) attribute = item.append_attribute(key.c_str());
  return attribute.set_value(value->data(), value->size());
}

bool CatalogDocument::RemoveItem(std::string_view pid) {
  auto variables = PidVariable(pid);
  if (!variables) return false;
  const pugi::xml_node item = FirstElement(*document_, kItemOfPidQuery, &*variables);
  pugi::xml_node container = FirstElement(*document_, kContainerQuery);
  // Only a child of the container is removed, as the container is what changes.
  const bool removed = item && container && container.remove_child(item);
  // The cache is dropped only when something was actually removed.
  if (removed) Changed();
  return removed;
}

bool CatalogDocument::AppendItem(std::string_view pid, std::string_view version, std::string_view folderName) {
  if (HoldsNul(pid) || HoldsNul(version) || HoldsNul(folderName)) return false;
  pugi::xml_node container = FirstElement(*document_, kContainerQuery);
  if (!container) return false;
  pugi::xml_node item = container.append_child("item");
  // The item is already in the tree here, so the cache is dropped before its attributes are
  // written.
  Changed();
  // Attributes are appended in the order pid, ver, PlugName; && stops at the first that fails.
  return item && item.append_attribute("pid").set_value(pid.data(), pid.size()) &&
         item.append_attribute("ver").set_value(version.data(), version.size()) &&
         item.append_attribute("PlugName").set_value(folderName.data(), folderName.size());
}

std::optional<std::vector<ItemAttributes>> CatalogDocument::ContainerItems() const {
  const pugi::xml_node container = FirstElement(*document_, kContainerQuery);
  if (!container) return std::nullopt;
  std::vector<ItemAttributes> items;
  for (const pugi::xml_node& item : container.children("item")) {
    ItemAttributes& attributes = items.emplace_back();
    // Names and values are copied in document order, so passing this result to
    // ReplaceContainerItems rebuilds the same items.
    for (const pugi::xml_attribute& attribute : item.attributes()) attributes.emplace_back(attribute.name(), attribute.value());
  }
  return items;
}

bool CatalogDocument::ReplaceContainerItems(const std::vector<ItemAttributes>& items) {
  pugi::xml_node container = FirstElement(*document_, kContainerQuery);
  if (!container) return false;
  // Every name and value is checked before anything is removed, so a NUL leaves the container
  // untouched and gives false.
  for (const auto& item : items)
    for (const auto& [name, value] : item)
      if (HoldsNul(name) || HoldsNul(value)) return false;
  while (const pugi::xml_node item = container.child("item")) container.remove_child(item);
  for (const auto& attributes : items) {
    pugi::xml_node item = container.append_child("item");
    for (const auto& [name, value] : attributes) item.append_attribute(name.c_str()).set_value(value.c_str());
  }
  Changed();
  return true;
}

// WriteCatalog decides the layout; the flag carries the input's mark over to the output.
std::string CatalogDocument::Serialize() const { return WriteCatalog(*document_, byteOrderMark_); }

// ReplaceFileContent's result is returned as it is.
bool CatalogDocument::Save(const std::filesystem::path& file) const { return ReplaceFileContent(file, Serialize()); }

}  // namespace wendrake
