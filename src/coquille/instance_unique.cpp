/*
 * Makes the program single-instance through the session bus. A launch connects, publishes an
 * object and requests the name; if another process holds it, the launch calls that process's
 * object instead, which runs the callback stored there. The connection and the callback are shared
 * by the functions below, so revendiquer_instance must come before the release and the retake,
 * which do nothing without a connection.
 */
#include "coquille/instance_unique.h"

#include <cstdio>
#include <memory>

#include "lib/glib.h"
#include "lib/plantage.h"

namespace qel::coquille {

namespace {

// GDBus checks incoming calls against this description, so its argument types must match the
// "(ass)" tuple sent by a later launch.
constexpr const char* INTROSPECTION =
    "<node><interface name='org.SingleInstance.DBus'>"
    "<method name='ExecuteCallback'><arg name='argv' type='as' direction='in'/>"
    "<arg name='cwd' type='s' direction='in'/></method>"
    "</interface></node>";

// D-Bus RequestName answers.
constexpr guint32 PROPRIETAIRE = 1, DEJA_PROPRIETAIRE = 4;

GDBusConnection* bus = nullptr;
std::function<void()>* rappel = nullptr;

// D-Bus strings must be valid UTF-8, while arguments and paths may hold arbitrary bytes; invalid
// ones become replacement characters.
std::string utf8(const std::string& s) {
  TexteG valide(g_utf8_make_valid(s.c_str(), static_cast<gssize>(s.size())));
  return valide.get();
}

// NameHasOwner is not enough: the name must be ours or somebody else's, decided by the bus in one step.
std::optional<guint32> demander_nom() {
  ErreurG erreur;
  VariantG r(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                         "RequestName", g_variant_new("(su)", NOM_BUS_INSTANCE, 4u /* DO_NOT_QUEUE */),
                                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
                                         erreur.adresse()));
  // Nothing means the request itself failed; a name held by another process is a normal answer, 3.
  if (!r) {
    std::fprintf(stderr, "qel-desktop : nom %s non obtenu : %s\n", NOM_BUS_INSTANCE, erreur.message());
    return std::nullopt;
  }
  guint32 issue = 0;
  g_variant_get(r.get(), "(u)", &issue);
  return issue;
}

void appel_methode(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* methode, GVariant*,
                   GDBusMethodInvocation* invocation, gpointer) {
  sans_exception([&] {
    // The callback runs before the reply, so the calling launch stays blocked while it works. The
    // arguments and folder received are not used.
    if (g_strcmp0(methode, "ExecuteCallback") == 0 && rappel && *rappel) (*rappel)();
    g_dbus_method_invocation_return_value(invocation, nullptr);
  });
}

}  // namespace

GDBusConnection* bus_session() { return bus; }

IssueInstance revendiquer_instance(const std::vector<std::string>& arguments, const std::string& dossier,
                                   std::function<void()> sur_relance) {
  ErreurG erreur;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, erreur.adresse());
  if (!bus) return IssueInstance::sans_bus;
  // GIO's shared session connection ends the process by default when the bus closes; the window
  // must outlive it.
  g_dbus_connection_set_exit_on_close(bus, FALSE);

  rappel = new std::function<void()>(std::move(sur_relance));
  static GDBusNodeInfo* noeud = g_dbus_node_info_new_for_xml(INTROSPECTION, nullptr);
  static const GDBusInterfaceVTable vtable = {appel_methode, nullptr, nullptr, {}};
  // Registered before the name is requested, so that the first call finds the object.
  guint id = g_dbus_connection_register_object(bus, CHEMIN_BUS_INSTANCE, noeud->interfaces[0], &vtable, nullptr,
                                               nullptr, erreur.adresse());
  // From here on sans_bus can be returned with a live connection, which bus_session() still gives.
  if (!id) {
    std::fprintf(stderr, "qel-desktop : objet %s non publié : %s\n", CHEMIN_BUS_INSTANCE, erreur.message());
    return IssueInstance::sans_bus;
  }

  auto issue = demander_nom();
  if (!issue) return IssueInstance::sans_bus;
  if (*issue == PROPRIETAIRE || *issue == DEJA_PROPRIETAIRE) return IssueInstance::premiere;

  GVariantBuilder liste;
  g_variant_builder_init(&liste, G_VARIANT_TYPE("as"));
  for (const auto& a : arguments) g_variant_builder_add(&liste, "s", utf8(a).c_str());
  // Without auto-start, the bus does not launch a service if the owner has just left. The builder
  // is consumed by g_variant_new and needs no clearing.
  VariantG r(g_dbus_connection_call_sync(bus, NOM_BUS_INSTANCE, CHEMIN_BUS_INSTANCE, INTERFACE_INSTANCE,
                                         "ExecuteCallback", g_variant_new("(ass)", &liste, utf8(dossier).c_str()),
                                         nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, erreur.adresse()));
  return IssueInstance::deja_lancee;
}

// Waits up to 5 seconds for the answer. Only the name is given up: the object stays registered, so
// taking the name back needs just a new request.
void liberer_instance() {
  if (!bus) return;
  VariantG r(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                         "ReleaseName", g_variant_new("(s)", NOM_BUS_INSTANCE), G_VARIANT_TYPE("(u)"),
                                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

void reprendre_instance() {
  if (bus) demander_nom();
}

}  // namespace qel::coquille
