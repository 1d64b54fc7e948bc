#include "packages/websocketServer/websocketServer_panel.h"

#include "packages/kit/AddressListPanel.h"
#include "packages/websocketServer/websocketServer.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <algorithm>

namespace lattiscope {

namespace {

// Programs and this machine's pages always connect; pages from elsewhere only once listed
// here, separated by spaces or commas ("null" for pages opened from disk).
AddressListPanel::Cell originsCell(WebSocketServerPackage& package,
                                   const WebSocketServerPackage::Server& server) {
    const QString listed =
        QStringList(server.alsoAllowed.begin(), server.alsoAllowed.end()).join(", ");
    return {listed, [&package, listed, port = server.port](QWidget* panel) -> QWidget* {
                auto* field = new QLineEdit(listed);
                field->setAccessibleName(QString("Also allowed web pages on port %1").arg(port));
                field->setPlaceholderText("https://overlay.example");
                QObject::connect(
                    field, &QLineEdit::editingFinished, panel, [&package, field, port] {
                        static const QRegularExpression kSeparators("[,\\s]+");
                        QStringList origins = field->text().split(kSeparators, Qt::SkipEmptyParts);
                        package.allowOrigins(port, {origins.begin(), origins.end()});
                    });
                return field;
            }};
}

// Under each server: the address its clients use while it runs (it listens on this
// computer only), and whether it lets in pages whose origin is "null". "null" is what pages
// opened from disk send, and also what any site's sandboxed frames and data: pages send: a
// server that lists it lets all of those in, which the user should know.
AddressListPanel::Cell serverNote(const WebSocketServerPackage::Server& server) {
    QStringList notes;
    if (server.error.isEmpty())
        notes << QString("Clients on this computer (an OBS browser source, a page, a program) "
                         "connect to ws://localhost:%1")
                     .arg(server.port);
    bool listsNull =
        std::any_of(server.alsoAllowed.begin(), server.alsoAllowed.end(),
                    [](const QString& o) { return o.compare("null", Qt::CaseInsensitive) == 0; });
    if (listsNull)
        notes << QString("Port %1 lets in pages whose origin is \"null\": pages opened from "
                         "disk, but also any web site's sandboxed frames.")
                     .arg(server.port);
    if (notes.isEmpty()) return {};
    const QString note = notes.join("\n");
    return {note, [note](QWidget*) -> QWidget* {
                auto* label = new QLabel(note);
                label->setWordWrap(true);
                label->setTextInteractionFlags(Qt::TextSelectableByMouse);
                return label;
            }};
}

AddressListPanel::Listing listing(WebSocketServerPackage& package) {
    AddressListPanel::Listing listed;
    for (const auto& server : package.websockets()) {
        // A server whose port could not be opened says so instead of counting clients.
        QString clients = server.error.isEmpty()
                              ? QString("%1 Connections").arg(server.connections.size())
                              : server.error;
        listed.rows.push_back(
            {{{QString::number(server.port)}, {clients}, originsCell(package, server)},
             removal(QString("the server on port %1").arg(server.port),
                     [&package, port = server.port] { package.stopServer(port); }),
             serverNote(server)});
    }
    return listed;
}

} // namespace

void registerWebSocketServerPanel(editor::PanelRegistry& panels) {
    panels.add<WebSocketServerPackage>(
        [](WebSocketServerPackage& servers, QWidget* parent) -> QWidget* {
            QSpinBox* port = portField(1890);
            return new AddressListPanel(
                {"Port", "Clients", "Also allowed web pages", ""},
                {port, "Start Server", [&servers, port] { servers.startServer(port->value()); }},
                servers.changed(), [&servers] { return listing(servers); }, parent);
        });
}

} // namespace lattiscope
