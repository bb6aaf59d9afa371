// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/support/qt_translations.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>
#include <optional>

#include "gui/support/qt_text.h"

namespace tessary::gui {
namespace {

// The locale whose language is named `name`, in English or in itself.
std::optional<QLocale> Locale_Named(const QString& name) {
  if (name.isEmpty()) return std::nullopt;
  for (int l = QLocale::AnyLanguage + 1; l <= QLocale::LastLanguage; ++l) {
    const auto language = static_cast<QLocale::Language>(l);
    if (QLocale::languageToString(language).compare(name, Qt::CaseInsensitive) == 0) return QLocale(language);
    const QLocale locale(language);
    if (locale.language() == language && locale.nativeLanguageName().compare(name, Qt::CaseInsensitive) == 0)
      return locale;
  }
  return std::nullopt;
}

std::unique_ptr<QTranslator>& Installed() {
  static std::unique_ptr<QTranslator> translator;
  return translator;
}

}  // namespace

bool Apply_Qt_Translations(const std::string& language_file, const std::string& language_name) {
  std::unique_ptr<QTranslator>& installed = Installed();
  if (installed) {
    QCoreApplication::removeTranslator(installed.get());
    installed.reset();
  }
  // The language's own name first: a settings file may name a language file
  // that is missing, and then the program speaks its built-in English.
  std::optional<QLocale> locale = Locale_Named(To_Q(language_name));
  if (!locale) locale = Locale_Named(QFileInfo(To_Q(language_file)).completeBaseName());
  // English is Qt's own language.
  if (!locale || locale->language() == QLocale::English) return false;
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(*locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return false;
  }
  QCoreApplication::installTranslator(translator.get());
  installed = std::move(translator);
  return true;
}

}  // namespace tessary::gui
