/*
 * Runs a real gnome-keyring-daemon on a private session bus, with its folders in a temporary
 * place, so tests can store and read secrets without touching the user's keyring. The constructor
 * prepares the folders, starts the bus, opens a watching connection and then starts the daemon.
 * That connection shows whether the daemon owns the service name and carries the lock and unlock
 * calls. Problems are not thrown: methods return false and several leave a reason in failure_.
 * Code under test reaches this service after use_in_this_process(), while lookup() reads secrets
 * through a separate tool.
 */
#include "support/secret_service.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <optional>

namespace lumiro::testing::secret_service_detail {

// A secret as the Secret Service carries it over the bus: (oayays).
struct Secret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString content_type;
};

// The order of the fields is the wire format: object path, two byte arrays, string. Reading below
// must follow the same order, and a change to either alone breaks the exchange.
QDBusArgument& operator<<(QDBusArgument& argument, const Secret& secret) {
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.content_type;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Secret& secret) {
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.content_type;
    argument.endStructure();
    return argument;
}

}  // namespace lumiro::testing::secret_service_detail

// Has to stand outside the namespaces, as it specialises a Qt template; QVariant::fromValue needs
// it to carry a Secret.
Q_DECLARE_METATYPE(lumiro::testing::secret_service_detail::Secret)

namespace lumiro::testing {

namespace {

const QString kProgram = QStringLiteral("gnome-keyring-daemon");
const QString kName = QStringLiteral("org.freedesktop.secrets");
const QString kPath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
// Opens the login keyring; only the throwaway keyring of the test knows it.
const QByteArray kUnlockPassword = QByteArrayLiteral("lumiro-test-keyring");
// The displays a prompt could appear on.
const char* const kDisplayVariables[] = {"DISPLAY", "WAYLAND_DISPLAY"};

}  // namespace

bool SecretService::installed() {
    return !QStandardPaths::findExecutable(kProgram).isEmpty();
}

// Shared by the daemon and the lookup tool, so both see the same folders and the same bus. It
// starts from the test's own environment, since PATH and the like are still needed, and overrides
// what would lead to the user's data. Without the display variables no password prompt can open on
// the desktop.
QProcessEnvironment SecretService::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home_.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home_.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.filePath(QStringLiteral("run")));
    for (const char* name : kDisplayVariables) env.remove(QLatin1String(name));
    // bus_ is still null if the constructor gave up before creating it.
    if (bus_) env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_->address());
    return env;
}

SecretService::SecretService() {
    if (!home_.isValid()) {
        failure_ = QStringLiteral("no temporary folder");
        return;
    }
    for (const char* sub : {"home", "data", "config", "cache", "run"}) QDir(home_.path()).mkpath(sub);
    // A runtime folder must be accessible to its owner alone, as the XDG base directory rules
    // demand.
    QFile::setPermissions(home_.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // The bus starts no service on demand (its only service folder is
    // empty): org.freedesktop.secrets is the daemon started below or no one.
    bus_ = std::make_unique<PrivateSessionBus>();
    if (!bus_->started()) {
        failure_ = QStringLiteral("the private session bus did not start");
        return;
    }
    // Opened before start(), which polls this connection to see the daemon arrive.
    watch_ = bus_->connect(QStringLiteral("lumiro-secret-service"));
    start();
}

SecretService::~SecretService() {
    stop();
}

bool SecretService::owns_name() const {
    // The connection test comes first because interface() returns null on a connection that is not
    // open.
    return watch_.isConnected() && watch_.interface()->isServiceRegistered(kName);
}

// Both parts are needed: a live process may not have taken the name yet, and the name may linger
// briefly after the process has gone.
bool SecretService::running() const {
    return bus_ && daemon_.state() == QProcess::Running && owns_name();
}

bool SecretService::start() {
    if (!bus_ || !bus_->started()) return false;
    // A second call launches no second daemon; it only reports whether the present one is serving.
    if (daemon_.state() != QProcess::NotRunning) return running();
    daemon_.setProcessEnvironment(environment());
    daemon_.setProgram(kProgram);
    // In the foreground the daemon remains the child that daemon_ watches and stops.
    daemon_.setArguments(
        {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"), QStringLiteral("--unlock")});
    daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon_.start();
    if (!daemon_.waitForStarted(5000)) {
        failure_ = QStringLiteral("gnome-keyring-daemon did not start: ") + daemon_.errorString();
        return false;
    }
    // --unlock reads the keyring's password up to the end of its input.
    daemon_.write(kUnlockPassword);
    daemon_.waitForBytesWritten(5000);
    // Closing the pipe marks the end of the password; until then the daemon would go on waiting
    // for input.
    daemon_.closeWriteChannel();
    // A started process is not yet a usable service, so the name is polled every 50 ms for up to
    // 15 seconds.
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired() && daemon_.state() == QProcess::Running) {
        if (owns_name()) return true;
        QThread::msleep(50);
    }
    failure_ = QStringLiteral("gnome-keyring-daemon did not take ") + kName + QStringLiteral(" on the bus");
    return false;
}

// Also waits up to five seconds for the name to be released. Otherwise a start() right afterwards
// could see the old registration and report success before the new daemon is ready.
void SecretService::stop() {
    if (daemon_.state() == QProcess::NotRunning) return;
    daemon_.terminate();
    if (!daemon_.waitForFinished(5000)) {
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    // The bus lets go of the name a moment after the daemon is gone.
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired() && owns_name()) QThread::msleep(20);
}

// Call this before the process first uses the session bus: Qt opens that connection once and keeps
// it, so a later change of the variable has no effect on it. The earlier value is not restored.
void SecretService::use_in_this_process() const {
    if (bus_) qputenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().toLocal8Bit());
}

bool SecretService::lock() {
    if (!running()) return false;
    QDBusMessage alias =
        QDBusMessage::createMethodCall(kName, kPath, kServiceInterface, QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    const QDBusReply<QDBusObjectPath> collection = watch_.call(alias);
    // The service answers with the path "/" when no collection carries the alias.
    if (!collection.isValid() || collection.value().path() == QLatin1String("/")) return false;
    QDBusMessage lock =
        QDBusMessage::createMethodCall(kName, kPath, kServiceInterface, QStringLiteral("Lock"));
    // Lock takes an array of object paths, so even a single collection is sent as a list.
    lock << QVariant::fromValue(QList<QDBusObjectPath>{collection.value()});
    const QDBusMessage answer = watch_.call(lock);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return false;
    // The collections locked at once; a prompt instead would mean no one locked it.
    const auto locked = qdbus_cast<QList<QDBusObjectPath>>(answer.arguments().constFirst());
    // Success requires the collection to be in the returned list; a reply alone is not enough.
    return locked.contains(collection.value());
}

// Reverses lock() without a prompt. It opens a session, wraps the password in a Secret bound to
// that session and passes it with the collection's path. The path is fixed to the login keyring,
// whereas lock() follows the default alias, so the two match only while that alias points to the
// login keyring.
bool SecretService::unlock() {
    using secret_service_detail::Secret;
    if (!running()) return false;
    const QDBusObjectPath collection(QStringLiteral("/org/freedesktop/secrets/collection/login"));
    // The master password goes over a session of the test's own connection,
    // in the plain: the bus is private to the test.
    QDBusMessage open =
        QDBusMessage::createMethodCall(kName, kPath, kServiceInterface, QStringLiteral("OpenSession"));
    open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage opened = watch_.call(open);
    // The reply holds the algorithm's output and then the session's path, hence two arguments and
    // index 1 below.
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() != 2) return false;
    // D-Bus can marshal the struct only after this registration, so it precedes the call that
    // sends one. Repeating it on later calls does no harm.
    qDBusRegisterMetaType<Secret>();
    const Secret master{.session = qdbus_cast<QDBusObjectPath>(opened.arguments().at(1)),
                        .parameters = {},
                        .value = kUnlockPassword,
                        .content_type = QStringLiteral("text/plain")};
    // GNOME Keyring's own way to open a keyring with its password, without a prompt.
    QDBusMessage unlock = QDBusMessage::createMethodCall(
        kName, kPath, QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
        QStringLiteral("UnlockWithMasterPassword"));
    unlock << QVariant::fromValue(collection) << QVariant::fromValue(master);
    const QDBusMessage answer = watch_.call(unlock);
    if (answer.type() != QDBusMessage::ReplyMessage) {
        // Keeps the daemon's own message; the earlier returns leave failure_ as it was.
        failure_ = answer.errorMessage();
        return false;
    }
    return true;
}

// Attributes are names and values in turn, handed to secret-tool as separate arguments, so spaces
// need no quoting. A tool that cannot start, runs over ten seconds, crashes or exits with another
// code than 0 gives no value.
std::optional<QString> SecretService::lookup(const QStringList& attributes) const {
    QProcess tool;
    tool.setProcessEnvironment(environment());
    tool.start(QStringLiteral("secret-tool"), QStringList{QStringLiteral("lookup")} + attributes);
    if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    // The output is returned untrimmed, so white space that belongs to the secret is kept.
    return QString::fromUtf8(tool.readAllStandardOutput());
}

}  // namespace lumiro::testing
