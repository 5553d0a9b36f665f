#include "theme/Fonts.h"

#include <QFontDatabase>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFonts, "pellora.fonts")

namespace {
struct Families {
  QString montserrat;
  QString jost;
};

QString add(const QString &resource, const char *fallback) {
  const int id = QFontDatabase::addApplicationFont(resource);
  const QStringList families = QFontDatabase::applicationFontFamilies(id);
  if (id < 0 || families.isEmpty()) {
    qCWarning(lcFonts) << "could not load" << resource << "- using the system's" << fallback;
    return QString::fromLatin1(fallback);
  }
  return families.first();
}

const Families &families() {
  static const Families f = [] {
    Families r;
    r.montserrat = add(":/assets/fonts/montserrat-latin-400-normal.woff2", "Montserrat");
    // Both weights come under the family name of the 400 file ("Montserrat Thin" for
    // these woff2 files); the weight picks the file.
    add(":/assets/fonts/montserrat-latin-700-normal.woff2", "Montserrat");
    r.jost = add(":/assets/fonts/jost-latin-700-normal.woff2", "Jost");
    return r;
  }();
  return f;
}
}  // namespace

namespace Fonts {
QString montserrat() { return families().montserrat; }
QString jost() { return families().jost; }
}  // namespace Fonts
