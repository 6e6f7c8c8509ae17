/*
 * An application object that keeps an exception thrown by an event handler from leaving the event
 * loop: notify() wraps the delivery of each event it is given, writes what it catches to the
 * journal and carries on. The helpers above it only build the text and accept null.
 */
#include "shell/Application.h"

#include <QIcon>
#include <crumbix/CustomException.h>
#include <crumbix/log/Journal.h>
#include <exception>
#include <typeinfo>

namespace {

void logError(const QString& message)
{
    crumbix::log::Journal::Instance().Log(message.toStdString(), std::string(), std::string(), std::string(),
                                          crumbix::log::Level::Error, 0);
}

QString receiverName(QObject* receiver)
{
    return receiver != nullptr ? receiver->objectName() : QString();
}

// For classes with virtual functions typeid yields the object's actual type, not T. The spelling
// of the name depends on the compiler.
template <typename T>
QString typeName(const T* object)
{
    return object != nullptr ? QString::fromLatin1(typeid(*object).name()) : QString();
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    setWindowIcon(QIcon(QStringLiteral(":/icon/lumeyard.svg")));
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const crumbix::CustomModuleException& error) {
        logError(QStringLiteral("An error occured: %1").arg(QString::fromStdString(error.Text())));
    } catch (const std::exception& error) {
        logError(QStringLiteral("An error occured: Error %1 sending event %2 to object %3 (%4)")
                     .arg(QString::fromLocal8Bit(error.what()))
                     .arg(typeName(event))
                     .arg(receiverName(receiver))
                     .arg(typeName(receiver)));
    } catch (...) {
        logError(QStringLiteral("An error occured: Error <unknown> sending event %1 to object %2 (%3)")
                     .arg(typeName(event))
                     .arg(receiverName(receiver))
                     .arg(typeName(receiver)));
    }
    // Reached only after an exception; reports the event as not handled.
    return false;
}
