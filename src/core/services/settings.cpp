/*
 * Holds the deployment settings as one table of texts, filled from the compiled defaults and then
 * overlaid with the entries of an INI file. An entry of the file is taken only when its key is
 * already in the table and fits() accepts its text, so the defaults also decide which keys a file
 * may set. The defaults themselves do not pass through fits(). The getters read the finished
 * table.
 */
#include "core/services/settings.h"

#include "core/services/app_info.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

namespace tendaro {

namespace {

bool isHttpsAddress(const QString& value)
{
    const QUrl url(value, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty()
        && url.userInfo().isEmpty();
}

// Whether a value may stand for the key. Addresses must be https: the update
// manifest and the installer are downloaded and opened from them.
bool fits(const QString& key, const QString& value)
{
    // The first branch that matches the key decides. A key that needs spaces, or a narrower form
    // than the last pattern, needs its own branch above it.
    if (key.startsWith(QLatin1String("web/")) || key == QLatin1String("hosted/endpoint")
        || key == QLatin1String("hosted/functionsUrl") || key == QLatin1String("support/whatsAppWebUrl")) {
        return isHttpsAddress(value);
    }
    if (key == QLatin1String("support/whatsAppNumber")) {
        // load() trims the text beforehand, which matters because $ also matches before a final
        // line break.
        static const QRegularExpression digits(QStringLiteral("^255[0-9]{9}$"));
        return digits.match(value).hasMatch();
    }
    if (key.startsWith(QLatin1String("about/"))) {
        // A line of text on a screen.
        static const QRegularExpression line(QStringLiteral("^[^\\x00-\\x1F\\x7F]{1,80}$"));
        return line.match(value).hasMatch();
    }
    if (key == QLatin1String("embedded/phoneCodes") || key == QLatin1String("embedded/tillLink")) {
        return value == QLatin1String("on") || value == QLatin1String("off");
    }
    if (key == QLatin1String("hosted/functionsRegion")) {
        // Part of the functions' host name.
        static const QRegularExpression region(QStringLiteral("^[a-z]+(-[a-z]+)+[0-9]+$"));
        // europe-west1 fits; europe1 lacks the hyphenated word and Europe-west1 has a capital.
        return region.match(value).hasMatch();
    }
    if (key == QLatin1String("hosted/tlsRootsFile") || key == QLatin1String("remoteEmbedded/linkFile")) {
        // A path: one line, spaces allowed (Windows folders have them).
        static const QRegularExpression path(QStringLiteral("^[^\\x00-\\x1F\\x7F]{1,1000}$"));
        return path.match(value).hasMatch();
    }
    if (key == QLatin1String("cloud/backend")) {
        return value == QLatin1String("embedded") || value == QLatin1String("hosted")
            || value == QLatin1String("remote-embedded");
    }
    // Identifiers and names: one printable line.
    static const QRegularExpression plain(QStringLiteral("^[\\x21-\\x7E]{1,200}$"));
    return plain.match(value).hasMatch();
}

} // namespace

Settings Settings::defaults()
{
    Settings s;
    for (const app_info::SettingDefault& d : app_info::settingDefaults()) {
        s.values_.insert(QString::fromLatin1(d.key), QString::fromUtf8(d.value));
    }
    return s;
}

Settings Settings::load(const QString& iniPath)
{
    Settings s = defaults();
    // Having no file is a normal case, so it returns before anything is logged.
    if (!QFileInfo::exists(iniPath)) {
        return s;
    }
    QSettings ini(iniPath, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) {
        qDebug().noquote() << "Settings: cannot read" << iniPath << "- using the built-in values";
        return s;
    }
    const QStringList keys = ini.allKeys();
    for (const QString& key : keys) {
        // The message senders read their own sections (sender_setup.h).
        if (key.startsWith(QLatin1String("mail/")) || key.startsWith(QLatin1String("sms/"))) {
            continue;
        }
        if (!s.values_.contains(key)) {
            qDebug().noquote() << "Settings: unknown key" << key << "ignored";
            continue;
        }
        const QVariant raw = ini.value(key);
        // A value with commas reads as a list; no setting is one.
        const QString value = raw.typeId() == QMetaType::QString ? raw.toString().trimmed() : QString();
        // A list has become empty text by now, which no branch of fits() accepts, so the default
        // stays. A text with a comma has to stand in double quotes in the file to be read as one
        // string.
        if (!fits(key, value)) {
            qDebug().noquote() << "Settings: invalid value for" << key << "ignored";
            continue;
        }
        s.values_.insert(key, value);
    }
    return s;
}

QString Settings::filePathIn(const QString& appFolder)
{
    return QDir(appFolder).filePath(QStringLiteral("settings.ini"));
}

QString Settings::text(const QString& key) const
{
    return values_.value(key);
}

cloud::CloudOptions Settings::cloudOptions() const
{
    cloud::CloudOptions o;
    o.apiKey = text(QStringLiteral("cloud/apiKey"));
    o.appId = text(QStringLiteral("cloud/appId"));
    o.messagingSenderId = text(QStringLiteral("cloud/messagingSenderId"));
    o.projectId = text(QStringLiteral("cloud/projectId"));
    o.authDomain = text(QStringLiteral("cloud/authDomain"));
    o.storageBucket = text(QStringLiteral("cloud/storageBucket"));
    o.measurementId = text(QStringLiteral("cloud/measurementId"));
    return o;
}

QString phoneDisplay(const QString& digits)
{
    // 255712345678 gives +255 712 345 678, cut at positions 3, 6 and 9. Length and prefix are
    // tested, not that the rest are digits.
    if (digits.size() == 12 && digits.startsWith(QLatin1String("255"))) {
        return QStringLiteral("+255 %1 %2 %3").arg(digits.mid(3, 3), digits.mid(6, 3), digits.mid(9, 3));
    }
    return QLatin1Char('+') + digits;
}

} // namespace tendaro
