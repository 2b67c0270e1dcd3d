#include "progress_display.h"

#include "suite/widgets/progress_window.h"
#include "suite/widgets/visual_styles.h"

#include <QApplication>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

namespace {

// A client that connects and sends nothing does not keep its connection.
constexpr int kClientTimeoutMs = 2000;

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
    , m_window(new TfrmProgress())
    , m_clientWindow(options.clientWindow)
{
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
    const QString name = ProgressApp::ServerName(m_windowClass);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (m_server->listen(name))
        return true;
    // A socket left behind by a display that died: take it over unless one still answers.
    if (ProgressApp::WindowExists(m_windowClass, 500))
        return false;
    QLocalServer::removeServer(name);
    return m_server->listen(name);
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
        if (message->name == ProgressApp::kQuit)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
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
                       QStringLiteral("style=") + VisualStyles::activeName(),
                       QStringLiteral("caption=") + m_window->windowTitle(),
                       QStringLiteral("status=") + m_window->Label1->text()}
            .join(QLatin1Char('\n'));
}
