#pragma once
// Complete browser addresses made from the web-address formats of
// KZPPathController. An empty format gives an empty (unusable) address, so
// the command that asked opens nothing. Class operations; main thread.

#include <QUrl>

class OPXServerGateway {
public:
    static QUrl helpURL();         // filled with the server language code
    static QUrl postInstallURL();  // filled with the server language code
    // Filled with: product code, build identifier, release version, language,
    // platform UUID (or ""), release version, build version, last Quick
    // Cleanup result.
    static QUrl feedbackURL();
    static QUrl answersURL();
    static QUrl shredderBlogURL();
};
