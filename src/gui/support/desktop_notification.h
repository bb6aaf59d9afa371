// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Desktop notifications through the freedesktop notification service on the
// session bus (org.freedesktop.Notifications): a long job that ends while
// none of the program's windows is active tells the user so, as desktop
// programs do. Without a session bus or a notification service nothing is
// shown and nothing waits.

#include <QElapsedTimer>
#include <QString>
#include <exception>

namespace tessary::settings {
class Message_Catalogue;
}  // namespace tessary::settings

namespace tessary::gui {

// Sends one notification without waiting for the service's answer; false
// when there is no session bus.
bool Send_Desktop_Notification(const QString& summary, const QString& body);

// One long job: made when it starts, Finish() when it has ended.
class Job_Notice {
 public:
  explicit Job_Notice(QString title);
  // Notifies (title, `body`) when the job took at least Minimum_Ms() and no
  // window of the program is active now (the user looks elsewhere); true
  // when a notification was sent. Called when the job ends, while its
  // progress window is still up.
  bool Finish(const QString& body);
  // Finish with the outcome of a worker's job: done, cancelled (a Cancelled
  // error or the flag) or failed with what it threw.
  bool Finish(std::exception_ptr error, bool cancelled);

  // How long a job must take to be notified (10 s; tests shorten it).
  static qint64 Minimum_Ms();
  static void Set_Minimum_Ms(qint64 ms);
  // Where the notices' own words come from (the language file's "[Job_Notice]"
  // section); set once at start-up, for the program's whole run. Without
  // it the built-in English serves.
  static void Use_Texts(const settings::Message_Catalogue* texts);
  // The text `key` of "[Job_Notice]", else `english`.
  static QString Text(const char* key, const char* english);

 private:
  QString title_;
  QElapsedTimer clock_;
  bool finished_ = false;
};

}  // namespace tessary::gui
