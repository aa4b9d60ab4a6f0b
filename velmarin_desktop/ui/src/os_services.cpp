/*
 * Implements the file dialogs with QFileDialog and the notifications with D-Bus calls. A dialog is
 * set up, opened without blocking, and answers through its `finished` signal. A notification is
 * sent as an asynchronous call whose reply gives the number the desktop chose; `numbers_` keeps it
 * under the caller's id, both to replace that notification later and to trace a click back to the
 * id. All of it relies on a running event loop.
 */
#include "velmarin_desktop/ui/src/os_services.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QVariantMap>
#include <map>

#include "platform/base/src/log.h"
#include "platform/codec/src/utf8.h"

namespace velmarin::os {

namespace {

constexpr std::string_view kLogTarget = "velmarin::os";

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// The path's bytes as the file system has them, as text.
std::string path_text(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    return codec::to_utf8_lossy(std::string_view(bytes.constData(), bytes.size()));
}

class QtDialogs : public DialogService {
public:
    explicit QtDialogs(QWidget* window) : window_(window) {}

    void save(const std::string& directory, const std::string& proposed_name,
              DialogDone done) override {
        auto* dialog = make();
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        // AnyFile accepts a name that does not exist yet, which a save needs.
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setDirectory(QString::fromStdString(directory));
        dialog->selectFile(QString::fromStdString(proposed_name));
        finish(dialog, std::move(done));
    }

    void open(const std::string& prompt, DialogDone done) override {
        auto* dialog = make();
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(prompt));
        finish(dialog, std::move(done));
    }

private:
    QFileDialog* make() {
        auto* dialog = new QFileDialog(window_.data());
        // The dialog deletes itself after it closes, so the callers of `make` must not keep or
        // delete the pointer.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        return dialog;
    }

    static void finish(QFileDialog* dialog, DialogDone done) {
        auto shared = std::make_shared<DialogDone>(std::move(done));
        // Exactly one answer: whichever of accepted and finished comes first.
        auto answered = std::make_shared<bool>(false);
        QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, shared, answered](int) {
            if (*answered) return;
            *answered = true;
            // An accepted dialog gives its first file; a rejected one, or one accepted with no
            // file, counts as Cancel. `answer::Error` is not produced here.
            const QStringList files = dialog->selectedFiles();
            if (dialog->result() == QDialog::Accepted && !files.isEmpty()) {
                (*shared)(answer::Path{path_text(files.front())});
            } else {
                (*shared)(answer::Cancel{});
            }
        });
        // Returns at once, so `done` and the flag live on in the shared pointers that the lambda
        // holds.
        dialog->open();
    }

    // Becomes null when the window is destroyed, so a later dialog is made without a parent
    // instead of with a dangling one.
    QPointer<QWidget> window_;
};

class DesktopNotifier : public QObject, public Notifier {
    Q_OBJECT

public:
    explicit DesktopNotifier(std::function<void(const std::string&)> activated)
        : activated_(std::move(activated)) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            // The signal is connected by its slot's text signature, so `action_invoked` must stay
            // a slot with exactly these parameter types.
            bus.connect(kService, kPath, kInterface, "ActionInvoked", this,
                        SLOT(action_invoked(uint, QString)));
        }
    }

    void show(const std::string& id, const std::string& title, const std::string& body) override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || !bus.interface() ||
            !bus.interface()->isServiceRegistered(kService).value()) {
            VM_DEBUG("no notification service, dropping the notification {}", id);
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
        const auto known = numbers_.find(id);
        // 0 asks for a new notification; a known number asks the service to replace that one. If
        // "sync" was answered with 7, the next "sync" sends 7.
        const uint replaces = known == numbers_.end() ? 0 : known->second;
        // The order and types of these arguments are the signature of Notify, so `replaces` must
        // stay a `uint`. The "default" action is the one `action_invoked` waits for, and -1 leaves
        // the display time to the service.
        call << QStringLiteral("Velmarin") << replaces << QString() << QString::fromStdString(title)
             << QString::fromStdString(body) << QStringList{QStringLiteral("default"), QString()}
             << QVariantMap() << -1;
        // The watcher is a child of this object, and the connection uses this object as its
        // context, so no reply reaches a destroyed notifier.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                         [this, id](QDBusPendingCallWatcher* w) {
                             QDBusPendingReply<uint> reply = *w;
                             if (reply.isError()) {
                                 VM_DEBUG("the notification {} was not shown: {}", id,
                                          reply.error().message().toStdString());
                             } else {
                                 // Stored only on success: after an error the id keeps its earlier
                                 // number, if it had one.
                                 numbers_[id] = reply.value();
                             }
                             w->deleteLater();
                         });
    }

public Q_SLOTS:
    void action_invoked(uint number, const QString& action) {
        if (action != QLatin1String("default")) return;
        // The map is keyed by id, so a number is found by a linear search. A number that is not in
        // it is ignored.
        for (const auto& [id, n] : numbers_) {
            if (n == number) {
                activated_(id);
                return;
            }
        }
    }

private:
    std::function<void(const std::string&)> activated_;
    std::map<std::string, uint> numbers_;
};

}  // namespace

std::unique_ptr<DialogService> qt_dialogs(QWidget* window) {
    return std::make_unique<QtDialogs>(window);
}

std::unique_ptr<Notifier> desktop_notifier(std::function<void(const std::string&)> activated) {
    return std::make_unique<DesktopNotifier>(std::move(activated));
}

}  // namespace velmarin::os

#include "os_services.moc"
