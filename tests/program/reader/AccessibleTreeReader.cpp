// Prints the accessible tree of one running program as a screen reader gets it
// over AT-SPI: a line per object, depth first, with
//   depth TAB role TAB name TAB description TAB text TAB states TAB attributes
// where tabs, newlines and backslashes in a field are escaped as \t, \n and \\,
// the text is the object's own text (an embedded child stands as U+FFFC), the
// states are comma separated, and the attributes are name=value entries, each
// escaped on its own, then joined by newlines. A separate process, because a program that answers
// the accessibility bus cannot also ask it for its own tree.
//
// Usage: accessible_tree ACCESSIBILITY-BUS-ADDRESS PID
// Exit status: 0 printed, 2 no application of that process on the bus, 1 misuse.
#include <atspi/atspi.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

G_DEFINE_AUTOPTR_CLEANUP_FUNC(AtspiAccessible, g_object_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC(AtspiStateSet, g_object_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC(AtspiText, g_object_unref)

namespace {

// A busy web process on a loaded machine answers slowly; the default 800 ms is
// too short for that, and a program that never answers still ends the read.
constexpr int kCallTimeoutMs = 10000;
// Deeper than any page: a tree that loops must not read forever.
constexpr int kMaxDepth = 100;

std::string Escaped(const char* text) {
  std::string out;
  for (const char* c = text ? text : ""; *c; ++c) {
    if (*c == '\\')
      out += "\\\\";
    else if (*c == '\t')
      out += "\\t";
    else if (*c == '\n')
      out += "\\n";
    else
      out += *c;
  }
  return out;
}

std::string Text(AtspiAccessible* object) {
  g_autoptr(AtspiText) text = atspi_accessible_get_text_iface(object);
  if (!text) return "";
  const gint count = atspi_text_get_character_count(text, nullptr);
  if (count <= 0) return "";
  g_autofree gchar* content = atspi_text_get_text(text, 0, count, nullptr);
  return content ? content : "";
}

std::string States(AtspiAccessible* object) {
  g_autoptr(AtspiStateSet) set = atspi_accessible_get_state_set(object);
  if (!set) return "";
  GArray* states = atspi_state_set_get_states(set);
  GEnumClass* names = static_cast<GEnumClass*>(g_type_class_ref(atspi_state_type_get_type()));
  std::string out;
  for (guint i = 0; i < states->len; ++i) {
    const GEnumValue* value = g_enum_get_value(names, g_array_index(states, AtspiStateType, i));
    if (!value) continue;
    if (!out.empty()) out += ',';
    out += value->value_nick;
  }
  g_type_class_unref(names);
  g_array_free(states, TRUE);
  return out;
}

std::string Attributes(AtspiAccessible* object) {
  GHashTable* attributes = atspi_accessible_get_attributes(object, nullptr);
  if (!attributes) return "";
  std::string out;
  GHashTableIter entries;
  gpointer name, value;
  g_hash_table_iter_init(&entries, attributes);
  while (g_hash_table_iter_next(&entries, &name, &value)) {
    if (!out.empty()) out += '\n';
    out += Escaped((std::string(static_cast<const char*>(name)) + "=" + static_cast<const char*>(value)).c_str());
  }
  g_hash_table_unref(attributes);
  return out;
}

void Print(AtspiAccessible* object, int depth) {
  g_autofree gchar* role = atspi_accessible_get_role_name(object, nullptr);
  g_autofree gchar* name = atspi_accessible_get_name(object, nullptr);
  g_autofree gchar* description = atspi_accessible_get_description(object, nullptr);
  std::printf("%d\t%s\t%s\t%s\t%s\t%s\t%s\n", depth, Escaped(role).c_str(), Escaped(name).c_str(), Escaped(description).c_str(),
              Escaped(Text(object).c_str()).c_str(), States(object).c_str(), Escaped(Attributes(object).c_str()).c_str());
  if (depth >= kMaxDepth) return;
  const gint children = atspi_accessible_get_child_count(object, nullptr);
  for (gint i = 0; i < children; ++i) {
    g_autoptr(AtspiAccessible) child = atspi_accessible_get_child_at_index(object, i, nullptr);
    if (child) Print(child, depth + 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ACCESSIBILITY-BUS-ADDRESS PID\n", argv[0]);
    return 1;
  }
  char* end = nullptr;
  const long pid = std::strtol(argv[2], &end, 10);
  if (*end || pid <= 0) {
    std::fprintf(stderr, "not a process id: %s\n", argv[2]);
    return 1;
  }
  // libatspi takes the bus from here before the desktop's session bus or display.
  g_setenv("AT_SPI_BUS_ADDRESS", argv[1], TRUE);
  if (atspi_init() != 0) {
    std::fprintf(stderr, "cannot reach the accessibility bus %s\n", argv[1]);
    return 1;
  }
  atspi_set_timeout(kCallTimeoutMs, kCallTimeoutMs);
  int found = 0;
  g_autoptr(AtspiAccessible) desktop = atspi_get_desktop(0);
  const gint applications = atspi_accessible_get_child_count(desktop, nullptr);
  for (gint i = 0; i < applications; ++i) {
    g_autoptr(AtspiAccessible) application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (!application || atspi_accessible_get_process_id(application, nullptr) != static_cast<guint>(pid)) continue;
    Print(application, 0);
    ++found;
  }
  std::fflush(stdout);
  atspi_exit();
  return found ? 0 : 2;
}
