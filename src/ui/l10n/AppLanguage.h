// Decides the interface language once at start (stored choice, else the system's when
// supported, else English) and hands it to the catalogue and to the toolkit's controls.
// Needs the preference box open; runs before the views are built.
#pragma once

#include <QLocale>

namespace AppLanguage {
QLocale apply();
}
