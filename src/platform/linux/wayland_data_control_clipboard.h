#pragma once

#include "platform/linux/single_item_clipboard.h"

#include <QHash>
#include <QObject>

#include <functional>
#include <memory>

struct wl_interface;
struct wl_proxy;
class WaylandClient;

// The Wayland clipboard through the compositor's clipboard-manager protocol
// (ext_data_control_v1, or zwlr_data_control_v1 on wlroots), which lets a client without a
// focused window read and set the selection. The change count follows every new selection:
// our own writes count once, at clearing. Main thread.
class WaylandDataControlClipboard final : public QObject, public SingleItemClipboard {
    Q_OBJECT

public:
    // Absent when the compositor offers neither protocol.
    static std::unique_ptr<WaylandDataControlClipboard> create(WaylandClient &client);
    ~WaylandDataControlClipboard() override;

    qint64 changeCount() const override { return m_changeCount; }
    qint64 clearContents() override;
    bool setString(const QString &text) override;
    QList<QStringList> itemTypes() const override;
    std::optional<QByteArray> data(qsizetype item, const QString &type) const override;
    bool writeItems(const QList<QList<QPair<QString, QByteArray>>> &items) override;

    // The protocol in use, "ext_data_control_manager_v1" or "zwlr_data_control_manager_v1".
    QString protocolName() const;

    struct Interfaces {
        const wl_interface *manager;
        const wl_interface *device;
        const wl_interface *source;
        const wl_interface *offer;
    };

private:
    WaylandDataControlClipboard(WaylandClient &client, const Interfaces &interfaces);

    bool setSelection(const Item *contents);
    void dropOwnSource();

    static void onDataOffer(void *data, wl_proxy *device, wl_proxy *offer);
    static void onSelection(void *data, wl_proxy *device, wl_proxy *offer);
    static void onFinished(void *data, wl_proxy *device);
    static void onPrimarySelection(void *data, wl_proxy *device, wl_proxy *offer);
    static void onOfferType(void *data, wl_proxy *offer, const char *type);
    static void onSend(void *data, wl_proxy *source, const char *type, int32_t fd);
    static void onCancelled(void *data, wl_proxy *source);

    WaylandClient &m_client;
    Interfaces m_interfaces;
    wl_proxy *m_manager = nullptr;
    wl_proxy *m_device = nullptr;

    QHash<wl_proxy *, QStringList> m_offerTypes; // offers announced, with their types
    wl_proxy *m_selection = nullptr; // the current selection's offer, or null

    wl_proxy *m_ownSource = nullptr; // our source while it is (or is about to be) the selection
    Item m_ownContents;
    bool m_ownWrite = false;
    qint64 m_changeCount = 0;
};
