// Which language the program speaks, decided at start.
#pragma once

#include <QList>
#include <QLocale>
#include <optional>

// The languages the program speaks, in the order they are tried: English, Chinese, German.
QList<QLocale> supportedLocales();

// The language chosen in the settings (preference "locale") when there is one. Otherwise the
// device's locale, country included, when its language is supported; otherwise English. In the
// latter two cases the language code used is recorded in "currentLocale". An absent device locale
// matches nothing.
QLocale resolveAppLocale(const std::optional<QLocale> &deviceLocale,
                         const QList<QLocale> &supported = supportedLocales());

// The system's locale; absent when the system names none (the "C" locale).
std::optional<QLocale> systemLocale();
