#include "gui/frame/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

namespace lumiro {
namespace {

const QByteArray kRaise = QByteArrayLiteral("raise\n");
const QByteArray kRaised = QByteArrayLiteral("raised\n");
// A local peer answers at once; one that does not is as good as none.
constexpr int kAnswerMs = 2000;

}  // namespace

QString SingleInstance::server_name(const QString& database_file) {
    const QFileInfo file(database_file);
    // The file may not exist yet; its folder does, and names it as well.
    QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    if (folder.isEmpty()) folder = file.absolutePath();
    const QByteArray path = (folder + QLatin1Char('/') + file.fileName()).toUtf8();
    const QByteArray hash = QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(24);
    return QStringLiteral("lumiro-") + QString::fromLatin1(hash);
}

SingleInstance::SingleInstance(const QString& database_file, QObject* parent)
    : QObject(parent), name_(server_name(database_file)) {}

bool SingleInstance::handed_to_running() {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(kAnswerMs)) return false;
    socket.write(kRaise);
    if (!socket.waitForBytesWritten(kAnswerMs)) return false;
    // The answer shows the program is alive, not a socket left from a crash.
    while (socket.bytesAvailable() < kRaised.size()) {
        if (!socket.waitForReadyRead(kAnswerMs)) return false;
    }
    return socket.read(kRaised.size()) == kRaised;
}

bool SingleInstance::listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::serve);
    if (server_->listen(name_)) return true;
    // Nobody answered on the name (handed_to_running came first): what is
    // there was left by a program that ended without closing it.
    QLocalServer::removeServer(name_);
    return server_->listen(name_);
}

void SingleInstance::serve() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        QPointer<QLocalSocket> peer = socket;
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that says nothing, or too much, is let go.
        QTimer::singleShot(kAnswerMs, socket, [peer] {
            if (peer) peer->abort();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, peer] {
            if (!peer || peer->bytesAvailable() < kRaise.size()) return;
            const QByteArray said = peer->read(kRaise.size());
            if (said != kRaise) {
                peer->abort();
                return;
            }
            peer->write(kRaised);
            peer->flush();
            peer->disconnectFromServer();
            emit raise_requested();
        });
    }
}

}  // namespace lumiro
