/*
 * Starts the server, then points two environment variables at it; listening comes first because
 * the port in the address is known only afterwards.
 */
#include "local_app_endpoints.h"

#include "support/local_http_server.h"

bool LocalAppEndpoints::serveFrom(LocalHttpServer &server)
{
    if (!server.listen())
        return false;
    server.setHandler([](const HttpRequest &) { return HttpResponse::text("not here", 404); });
    const QString web = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    qputenv("VANTELO_UPDATE_FEED", (web + QStringLiteral("/updates/linux.json")).toUtf8());
    qputenv("VANTELO_MODEL_BASE_URL", (web + QStringLiteral("/models")).toUtf8());
    return true;
}
