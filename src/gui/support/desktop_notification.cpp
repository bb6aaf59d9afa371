// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/support/desktop_notification.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QStringList>
#include <QVariantMap>
#include <atomic>

#include "core/base/error.h"
#include "core/settings/messages.h"

namespace tessary::gui {
namespace {

// Sends notifications over the session bus and decides whether the end of a job deserves one. A
// notice's clock runs from its construction; the exception overload of Finish turns the outcome
// into a text and hands it to the text overload, which applies the once-only, duration and
// active-window tests before sending. The minimum time and the source of texts are shared by all
// notices and kept in atomics, so one thread can set them while another reads.
std::atomic<qint64> g_minimum_ms{10'000};
std::atomic<const settings::Message_Catalogue*> g_texts{nullptr};

}  // namespace

bool Send_Desktop_Notification(const QString& summary, const QString& body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  QVariantMap hints;
  // The service finds the program's name and icon by its desktop entry.
  hints.insert(QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName());
  // Notify takes its arguments by position and type: the unsigned 0 replaces no earlier
  // notification, the empty list offers no actions, and -1 leaves the display time to the service.
  call << QStringLiteral("Tessary") << 0u << QStringLiteral("tessary") << summary << body
       << QStringList() << hints << -1;
  // Sent without waiting: a slow service never holds up the window.
  return bus.send(call);
}

Job_Notice::Job_Notice(QString title) : title_(std::move(title)) {
  clock_.start();
}

bool Job_Notice::Finish(const QString& body) {
  if (finished_) return false;
  // Set before the tests below, so a notice held back as too short or because a window was active
  // is spent too; a later Finish returns false.
  finished_ = true;
  if (clock_.elapsed() < Minimum_Ms()) return false;
  // The user is looking at the program: its window says it is done.
  if (QApplication::activeWindow() != nullptr) return false;
  return Send_Desktop_Notification(title_, body);
}

bool Job_Notice::Finish(std::exception_ptr error, bool cancelled) {
  QString failure;
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const Error& e) {
      if (e.kind() == Error::Kind::Cancelled) cancelled = true; else failure = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
      failure = QString::fromUtf8(e.what());
    } catch (...) {
      // Any non-empty text marks a failure, so an exception of unknown type is not reported as
      // done.
      failure = QStringLiteral("?");
    }
  }
  // A failure outranks the cancelled flag: a cancelled job that threw "disk full" is reported as
  // "Failed: disk full".
  if (!failure.isEmpty()) return Finish(Text("Failed", "Failed: %1").arg(failure));
  return Finish(cancelled ? Text("Cancelled", "Cancelled") : Text("Done", "Done"));
}

qint64 Job_Notice::Minimum_Ms() {
  return g_minimum_ms.load();
}

void Job_Notice::Set_Minimum_Ms(qint64 ms) {
  g_minimum_ms.store(ms);
}

void Job_Notice::Use_Texts(const settings::Message_Catalogue* texts) {
  // Only the pointer is kept, so the catalogue must outlive every later call of Text.
  g_texts.store(texts);
}

QString Job_Notice::Text(const char* key, const char* english) {
  const settings::Message_Catalogue* texts = g_texts.load();
  return QString::fromStdString(texts != nullptr ? texts->Section_Text("Job_Notice", key, english)
                                                 : std::string(english));
}

}  // namespace tessary::gui
