#include "core/services/app_info.h"

namespace tendaro::app_info {

const QList<SettingDefault>& settingDefaults()
{
    static const QList<SettingDefault> defaults{
        // The cloud project.
        {"cloud/apiKey", "AIzaSyD4tNdr0PlcHldr-Tendaro7kQ2mX9vB3w"},
        {"cloud/appId", "1:482913570264:web:5c7d0e1f2a3b4c5d6e7f80"},
        {"cloud/messagingSenderId", "482913570264"},
        {"cloud/projectId", "tendaro-app"},
        {"cloud/authDomain", "tendaro-app.firebaseapp.com"},
        {"cloud/storageBucket", "tendaro-app.appspot.com"},
        {"cloud/measurementId", "G-TDR0S7K2QX"},
        // Which backend stands behind the cloud interface: "embedded" runs it
        // inside the app; "hosted" talks to the service at hosted/endpoint;
        // "remote-embedded" uses another till's embedded backend on this
        // machine, through the link file remoteEmbedded/linkFile names.
        {"cloud/backend", "embedded"},
        {"remoteEmbedded/linkFile", ""},
        {"hosted/endpoint", "https://firestore.googleapis.com"},
        // Where the project's callable functions run.
        {"hosted/functionsRegion", "us-central1"},
        // Where tendaro-server serves the functions (https://host/<project>/<region>);
        // empty: the project's functions on the hosting platform, in functionsRegion.
        {"hosted/functionsUrl", ""},
        // A PEM file of the TLS roots the hosted service is checked against;
        // empty: the system's.
        {"hosted/tlsRootsFile", ""},
        // The maker's web host.
        {"web/siteUrl", "https://tendaro.co.tz"},
        {"web/updateManifestUrl", "https://tendaro.co.tz/app-update.json"},
        {"web/privacyPageUrl", "https://tendaro.co.tz/privacy"},
        {"web/installerUrl", "https://tendaro.co.tz/download/Tendaro-Setup.exe"},
        // Support over WhatsApp: the number as digits with the country code.
        {"support/whatsAppNumber", "255700000000"},
        {"support/whatsAppWebUrl", "https://wa.me"},
        // Who makes the app and what it promises, on the update page and in
        // the More menu.
        {"about/makerName", "Tendaro Technologies"},
        {"about/tagline", "Mauzo, stock na madeni sehemu moja"},
        // The embedded backend's server: one-time SMS codes for phone numbers,
        // "on" or "off" (registration then goes on without a code).
        {"embedded/phoneCodes", "off"},
        // "on": the embedded backend also serves a second till process on this
        // machine (127.0.0.1 only, with a secret in "cloud/till-link.json").
        {"embedded/tillLink", "off"},
    };
    return defaults;
}

} // namespace tendaro::app_info
