// pellora-cli's twin for tests inside the road network: the same program, pointed by its
// environment at the simulator's services, the namespace's helper and a credential entry of
// the test's own. The shipped program reads none of this.
#include <QByteArray>
#include <QString>

#include "build_settings.h"
#include "cli/cli_main.h"
#include "controls/api_services.h"
#include "helpers/pref.h"
#include "tunnel_plugin/tunnel_plugin.h"

namespace {
QString env(const char *name) { return QString::fromUtf8(qgetenv(name)); }

void configure() {
  ApiEndpoints endpoints;
  endpoints.apiBaseUrl = env("PELLORA_TWIN_API");
  endpoints.ipLookupUrl = env("PELLORA_TWIN_LOOKUP");
  endpoints.extraCaFile = env("PELLORA_TWIN_CA");
  ApiEndpoints::setProgramDefaults(endpoints);
  TunnelPlugin::registerWith(env("PELLORA_TWIN_SOCKET"),
                             QString::fromLatin1(BuildSettings::kPluginId));
  Pref::setCredentialService(env("PELLORA_TWIN_CREDENTIALS"));
}
}  // namespace

int main(int argc, char *argv[]) { return CliMain::main(argc, argv, configure); }
