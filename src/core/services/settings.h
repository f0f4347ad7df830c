#pragma once
// The deployment settings: the cloud project, which cloud backend runs, the
// maker's web addresses and the support number. Compiled defaults live in
// app_info.cpp; an installation may override any of them in one INI file,
// "settings.ini" in the per-user application folder:
//
//   [web]
//   updateManifestUrl=https://updates.example.co.tz/manifest.json
//
// A value that does not fit its key (an address that is not https, a number
// that is not 255 and nine digits, ...) is ignored with a log line and the
// default stays, so a damaged file never stops the app.

#include "cloud/cloud_api.h"

#include <QHash>
#include <QString>

namespace tendaro {

// "255" and nine digits as "+255" and three groups of three digits; any other
// text as "+" and the text.
QString phoneDisplay(const QString& digits);

class Settings
{
public:
    // The compiled defaults alone.
    static Settings defaults();
    // The defaults with the file's valid overrides; a missing or unreadable
    // file gives the defaults.
    static Settings load(const QString& iniPath);
    // The INI file's place in the given per-user application folder.
    static QString filePathIn(const QString& appFolder);

    // Any known key ("group/name"); empty for an unknown one.
    QString text(const QString& key) const;

    cloud::CloudOptions cloudOptions() const;
    // "embedded", "hosted" or "remote-embedded".
    QString cloudBackend() const { return text(QStringLiteral("cloud/backend")); }
    QString hostedEndpoint() const { return text(QStringLiteral("hosted/endpoint")); }
    QString hostedFunctionsRegion() const { return text(QStringLiteral("hosted/functionsRegion")); }
    // tendaro-server's functions address (https); empty for the platform's.
    QString hostedFunctionsUrl() const { return text(QStringLiteral("hosted/functionsUrl")); }
    // A PEM file of TLS roots; empty for the system's.
    QString hostedTlsRootsFile() const { return text(QStringLiteral("hosted/tlsRootsFile")); }
    QString siteUrl() const { return text(QStringLiteral("web/siteUrl")); }
    QString updateManifestUrl() const { return text(QStringLiteral("web/updateManifestUrl")); }
    QString privacyPageUrl() const { return text(QStringLiteral("web/privacyPageUrl")); }
    QString installerUrl() const { return text(QStringLiteral("web/installerUrl")); }
    // Digits only: "255" and the nine national digits.
    QString supportWhatsAppNumber() const { return text(QStringLiteral("support/whatsAppNumber")); }
    // The support number as people read it: "+255 712 345 678".
    QString supportNumberDisplay() const { return phoneDisplay(supportWhatsAppNumber()); }
    QString whatsAppWebUrl() const { return text(QStringLiteral("support/whatsAppWebUrl")); }
    QString makerName() const { return text(QStringLiteral("about/makerName")); }
    QString tagline() const { return text(QStringLiteral("about/tagline")); }
    // The first till's link file, for the "remote-embedded" backend.
    QString remoteEmbeddedLinkFile() const { return text(QStringLiteral("remoteEmbedded/linkFile")); }
    // Whether the embedded backend serves a second till process on this machine.
    bool tillLinkEnabled() const { return text(QStringLiteral("embedded/tillLink")) == QLatin1String("on"); }
    // Whether the embedded backend sends one-time codes for phone numbers.
    bool phoneCodesEnabled() const
    {
        return text(QStringLiteral("embedded/phoneCodes")) == QLatin1String("on");
    }

private:
    QHash<QString, QString> values_;
};

} // namespace tendaro
