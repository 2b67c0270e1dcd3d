#include "progress_display.h"

#include "platform/processes.h"
#include "ui/progress_window.h"
#include "ui/visual_styles.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>

namespace {

// A client that connects and sends nothing does not keep its connection.
constexpr int kClientTimeoutMs = 2000;
// How often the display looks whether its socket is still there.
constexpr int kSocketCheckMs = 500;

// Beside the socket; the system's temporary folder when the socket has a bare name.
QString lockPath(const QString &serverName)
{
    const QString path = serverName + QStringLiteral(".lock");
    return QDir::isAbsolutePath(path) ? path : QDir(QDir::tempPath()).filePath(path);
}

QString argumentValue(const QStringList &arguments, const QString &key)
{
    for (const QString &argument : arguments) {
        if (argument.startsWith(key, Qt::CaseInsensitive))
            return argument.mid(key.size());
    }
    return {};
}

} // namespace

ProgressDisplay::StartOptions ProgressDisplay::parseArguments(const QStringList &arguments)
{
    StartOptions options;
    options.caption = argumentValue(arguments, QStringLiteral("CAPTION="));
    options.style = argumentValue(arguments, QStringLiteral("STYLE="));
    options.status = argumentValue(arguments, QStringLiteral("STATUS="));
    options.clientWindow = argumentValue(arguments, QStringLiteral("CLIENTHWND=")).toLongLong();
    options.clientProcess = argumentValue(arguments, QStringLiteral("CLIENTPID=")).toLongLong();
    options.noActivate
            = argumentValue(arguments, QStringLiteral("NOACTIVATE=")) == QLatin1String("1");
    return options;
}

ProgressDisplay::ProgressDisplay(const QString &windowClass,
                                 const StartOptions &options,
                                 QObject *parent)
    : QObject(parent)
    , m_windowClass(windowClass)
    , m_server(new QLocalServer(this))
    , m_socketCheck(new QTimer(this))
    , m_window(new TfrmProgress())
    , m_clientWindow(options.clientWindow)
    , m_startedFor(options.clientProcess)
{
    m_socketCheck->setInterval(kSocketCheckMs);
    connect(m_socketCheck, &QTimer::timeout, this, &ProgressDisplay::keepSocket);
    m_window->setObjectName(windowClass);
    if (options.noActivate)
        m_window->setAttribute(Qt::WA_ShowWithoutActivating);
    m_window->setWindowFlag(Qt::WindowDoesNotAcceptFocus, options.noActivate);
    applyStyle(options.style);
    m_window->setTexts(options.caption, options.status);
    connect(m_server, &QLocalServer::newConnection, this, &ProgressDisplay::accept);
}

ProgressDisplay::~ProgressDisplay()
{
    delete m_window;
}

bool ProgressDisplay::listen()
{
    m_lock = std::make_unique<QLockFile>(lockPath(ProgressApp::ServerName(m_windowClass)));
    // Held until this display ends; a lock of a display that died is taken over.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0))
        return false;
    if (!listenOnSocket())
        return false;
    m_socketCheck->start();
    // The client that started it does not wait for it to listen: it shows for that client at
    // once, before any message is read, so a hide sent as soon as it listens comes after.
    if (m_startedFor > 0)
        handle({ProgressApp::kActivate, m_startedFor, {}});
    return true;
}

bool ProgressDisplay::listenOnSocket()
{
    const QString name = ProgressApp::ServerName(m_windowClass);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (m_server->listen(name))
        return true;
    // A socket left behind by a display that died is taken over; one that answers belongs to a
    // display of an older build, which knows no lock.
    if (ProgressApp::WindowExists(m_windowClass, 500))
        return false;
    QLocalServer::removeServer(name);
    return m_server->listen(name);
}

// A socket removed under the running display would have the suite's programs start another one;
// the display makes its socket anew instead.
void ProgressDisplay::keepSocket()
{
    if (QFileInfo::exists(m_server->fullServerName()))
        return;
    m_server->close();
    listenOnSocket();
}

void ProgressDisplay::endWith(qint64 processId)
{
    if (processId <= 0)
        return;
    m_owner = platform::watchProcess(processId);
    // Not quit(): that asks the window to close first, and it refuses.
    connect(m_owner.get(), &platform::ProcessWatch::ended, qApp, [] { QCoreApplication::exit(0); });
}

void ProgressDisplay::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kClientTimeoutMs, socket, [socket] { socket->abort(); });
        if (socket->canReadLine())
            read(socket);
    }
}

void ProgressDisplay::read(QLocalSocket *socket)
{
    while (socket->canReadLine()) {
        const std::optional<ProgressApp::Message> message = ProgressApp::Decode(socket->readLine());
        if (!message) {
            socket->write("ERROR\n");
            continue;
        }
        ++m_messages;
        const QString answer = handle(*message);
        QByteArray line = "OK";
        if (!answer.isEmpty())
            line += ' ' + ProgressApp::EscapeText(answer);
        socket->write(line + '\n');
        socket->flush();
        // Not quit(): that asks the window to close first, and it refuses while shown.
        if (message->name == ProgressApp::kQuit)
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    }
}

QString ProgressDisplay::handle(const ProgressApp::Message &message)
{
    using namespace ProgressApp;
    if (message.name == kSetStyle) {
        applyStyle(message.text);
    } else if (message.name == kSetCaption) {
        m_window->setWindowTitle(message.text);
    } else if (message.name == kSetStatus) {
        m_window->Label1->setText(message.text);
    } else if (message.name == kSetMasterWindow) {
        m_clientWindow = message.wParam;
    } else if (message.name == kActivate) {
        ++m_activations[message.wParam];
        showWindow();
    } else if (message.name == kInactivate) {
        if (m_activations.value(message.wParam) > 1)
            --m_activations[message.wParam];
        else
            m_activations.remove(message.wParam);
        if (m_activations.isEmpty())
            hideWindow();
    } else if (message.name == kHideNow) {
        m_activations.remove(message.wParam);
        hideWindow();
    } else if (message.name == kState) {
        return stateText();
    }
    return {};
}

void ProgressDisplay::applyStyle(const QString &name)
{
    if (!name.isEmpty() && name != VisualStyles::activeName())
        VisualStyles::switchTo(name);
}

void ProgressDisplay::showWindow()
{
    m_window->startAnimation();
    m_window->show();
}

void ProgressDisplay::hideWindow()
{
    m_window->stopAnimation();
    m_window->hide();
}

QString ProgressDisplay::stateText() const
{
    int activations = 0;
    for (const int count : m_activations)
        activations += count;
    return QStringList{QStringLiteral("visible=%1").arg(m_window->isVisible() ? 1 : 0),
                       QStringLiteral("activations=%1").arg(activations),
                       QStringLiteral("messages=%1").arg(m_messages),
                       QStringLiteral("client=%1").arg(m_clientWindow),
                       QStringLiteral("pid=%1").arg(QCoreApplication::applicationPid()),
                       QStringLiteral("style=") + VisualStyles::activeName(),
                       QStringLiteral("caption=") + m_window->windowTitle(),
                       QStringLiteral("status=") + m_window->Label1->text()}
            .join(QLatin1Char('\n'));
}
