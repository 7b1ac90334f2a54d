/*
 * Flattens the add-ons found on disk into one list of UTF-16 texts, six per folder in a fixed
 * order.
 */
#include "addons/AddOnMethods.h"

#include "addons/AddOnsOnDisk.h"
#include "core/Text.h"

namespace wendrake {
namespace {

std::u16string TextOrEmpty(const std::optional<std::string>& text) { return text ? ToUtf16(*text) : u""; }

}  // namespace

std::vector<std::u16string> GetAddOnsOnDisk(const PageHost& view) {
  std::vector<std::u16string> fields;
  for (const AddOnOnDisk& addOn : ListAddOnsOnDisk(view.Install())) {
    // With no catalogue item this is an empty CatalogItem, whose unset pid and version give empty
    // texts.
    const CatalogItem item = addOn.item.value_or(CatalogItem{});
    fields.insert(fields.end(), {ToUtf16(addOn.folderName), addOn.on ? u"1" : u"0", TextOrEmpty(addOn.title), TextOrEmpty(addOn.version),
                                 TextOrEmpty(item.pid), TextOrEmpty(item.version)});
  }
  return fields;
}

}  // namespace wendrake
