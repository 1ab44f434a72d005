/*
 * Turns report text into a UTF-8 file with the platform's line endings and runs the save dialogue
 * around it. The export asks for a path first, then composes and writes, and reports the outcome.
 */
#include "gui/diagnostics/report_file.h"

#include <QByteArray>
#include <QSaveFile>

#include "gui/common/prompts.h"

namespace lumiro::report {

std::optional<QString> write_text_file(const QString& path, const QString& text) {
    QString platform_text = text;
    // The text must come with bare "\n": on Windows an existing "\r\n" would turn into "\r\r\n".
    if (QLatin1String(kLineEnd) != QLatin1String("\n")) platform_text.replace(u'\n', QLatin1String(kLineEnd));
    const QByteArray bytes = platform_text.toUtf8();

    // Written to a temporary file beside the target and renamed at commit, so
    // a failure half-way leaves no partial report under the chosen name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        // Read before cancelling, which records an error of its own.
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit()) return file.errorString();
    return std::nullopt;
}

void export_report(Prompts& prompts, const QString& proposed_name, const std::function<QString()>& compose) {
    const auto path = prompts.save_file({QStringLiteral("Export Report"),
                                         QStringLiteral("Text files (*.txt);;All files (*)"),
                                         QStringLiteral(".txt"), proposed_name, QString()});
    if (!path) return;
    // Composing after the path is chosen spares the work on a cancel.
    if (const auto failure = write_text_file(*path, compose())) {
        prompts.error(QStringLiteral("Greška"), QStringLiteral("Greška pri čuvanju izveštaja:\n") + *failure);
        return;
    }
    prompts.info(QStringLiteral("Uspeh"), QStringLiteral("Izveštaj sačuvan u ") + *path);
}

}  // namespace lumiro::report
