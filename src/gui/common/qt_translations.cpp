#include "gui/common/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <iostream>
#include <optional>

#include "core/base/logger.h"
#include "gui/common/date_picker.h"

namespace lumiro {
namespace {

// Found again by this name, so nothing global has to remember them.
constexpr auto kTranslatorName = "lumiro_qt_translations";

struct Catalogue {
    QString file;
    QString folder;
};

// Qt ships no Serbian; ours is compiled from translations/qtbase_sr.ts into
// the program.
std::optional<Catalogue> catalogue_for(const std::string& code, const QString& qt_catalogues) {
    const QString qt_folder =
        qt_catalogues.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : qt_catalogues;
    if (code == "sr") return Catalogue{QStringLiteral("qtbase_sr"), QStringLiteral(":/lumiro/translations")};
    if (code == "de") return Catalogue{QStringLiteral("qtbase_de"), qt_folder};
    if (code == "es") return Catalogue{QStringLiteral("qtbase_es"), qt_folder};
    if (code == "zh") return Catalogue{QStringLiteral("qtbase_zh_CN"), qt_folder};
    return std::nullopt;
}

// A start must never fail over a log line; standard error is the last resort.
void log_warning(const std::string& message) noexcept {
    try {
        get_logger()->warning(message);
    } catch (...) {
        std::cerr << message << std::endl;
    }
}

}  // namespace

bool install_qt_translations(const std::string& code, const QString& qt_catalogues) {
    remove_qt_translations();
    // Dates, numbers, and month and day names wherever Qt's widgets write them.
    QLocale::setDefault(locale_for_language(code));
    if (code == "en") return true;  // Qt's own language: nothing to load

    const std::optional<Catalogue> catalogue = catalogue_for(code, qt_catalogues);
    if (!catalogue) {
        log_warning("No Qt texts for the language '" + code + "'; Qt's dialogs stay in English");
        return false;
    }
    auto* translator = new QTranslator(QCoreApplication::instance());
    translator->setObjectName(QLatin1String(kTranslatorName));
    if (!translator->load(catalogue->file, catalogue->folder)) {
        delete translator;
        log_warning("Qt texts for '" + code + "' not found (" + catalogue->file.toStdString() + ".qm in " +
                    catalogue->folder.toStdString() + "); Qt's dialogs stay in English");
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

void remove_qt_translations() {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return;
    for (QTranslator* translator : application->findChildren<QTranslator*>(QLatin1String(kTranslatorName),
                                                                           Qt::FindDirectChildrenOnly)) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    QLocale::setDefault(QLocale::system());
}

}  // namespace lumiro
