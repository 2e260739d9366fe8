#pragma once
// The build identifier: the "BuildID" user default when it holds a string;
// otherwise the main bundle's "BuildID" information value, which is then
// stored under that default. So a process keeps answering the first build
// identifier it ever stored. Main thread or any thread (user defaults are
// thread-safe).

#include <QString>
#include <QVariant>

class LUNBuildID {
public:
    static QString value();
    static QVariant infoDictionaryValue();
};
