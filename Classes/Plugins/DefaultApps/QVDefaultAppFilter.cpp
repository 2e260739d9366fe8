/*
 * Turns the two masks and the search text into a list of closures, which passes() runs on a row in
 * order, stopping at the first that fails. An inactive condition adds no closure, so an empty list
 * lets every row through. The closures hold their mask or folded text by value and may outlive the
 * call that made them. They ask the object for its type and default application at each test, so
 * the same list can answer differently once a default has changed.
 */
#include "Classes/Plugins/DefaultApps/QVDefaultAppFilter.h"

#include "Classes/Plugins/LoginItems/QVLoginItemsFilter.h"
#include "Platform/LaunchServices/UniformTypes.h"

#include <QHash>

namespace QVDefaultAppFilter {
namespace {

// The index is the bit number; entry 0 only fills the place of bit 0, which is not tested. Mask 4
// has bit 2 set and so asks for public.movie.
const QString kTypes[] = {QString(), QStringLiteral("public.image"), QStringLiteral("public.movie"),
                          QStringLiteral("public.text")};
const QString kKinds[] = {QString(), QStringLiteral("defaultAppFromAppStore"), QStringLiteral("defaultAppFromApple"),
                          QStringLiteral("extensionWithoutDefaultApp")};

// A mask of 1 still counts as filtering, and since no bit from 1 to 3 is set, no row passes it.
bool isFiltering(quint64 mask)
{
    return mask != 0 && mask != kAllOnes;
}

} // namespace

bool answersYes(const QVDefaultAppObject &object, const QString &selector)
{
    static const QHash<QString, bool (QVDefaultAppObject::*)() const> table = {
        {QStringLiteral("defaultAppFromAppStore"), &QVDefaultAppObject::defaultAppFromAppStore},
        {QStringLiteral("defaultAppFromApple"), &QVDefaultAppObject::defaultAppFromApple},
        {QStringLiteral("extensionWithoutDefaultApp"), &QVDefaultAppObject::extensionWithoutDefaultApp},
    };
    const auto test = table.value(selector, nullptr);
    return test && (object.*test)();
}

QList<Predicate> predicates(quint64 typeMask, quint64 kindMask, const QString &searchText)
{
    QList<Predicate> list;
    if (isFiltering(typeMask)) {
        list.append([typeMask](const QVDefaultAppObject &object) {
            const QString type = object.utiType();
            for (int bit = 1; bit <= 3; ++bit)
                if ((typeMask & (quint64(1) << bit)) && tw::UniformTypes::conformsTo(type, kTypes[bit]))
                    return true;
            return false;
        });
    }
    if (isFiltering(kindMask)) {
        list.append([kindMask](const QVDefaultAppObject &object) {
            for (int bit = 1; bit <= 3; ++bit)
                if ((kindMask & (quint64(1) << bit)) && answersYes(object, kKinds[bit]))
                    return true;
            return false;
        });
    }
    if (!searchText.isEmpty()) {
        // Folded once here, not again for each row.
        const QString needle = QVLoginItemsFilter::folded(searchText);
        list.append([needle](const QVDefaultAppObject &object) {
            return QVLoginItemsFilter::folded(object.defaultAppName()).contains(needle)
                || QVLoginItemsFilter::folded(object.extension()).contains(needle);
        });
    }
    return list;
}

bool passes(const QList<Predicate> &predicates, const QVDefaultAppObject &object)
{
    for (const Predicate &predicate : predicates)
        if (!predicate(object))
            return false;
    return true;
}

} // namespace QVDefaultAppFilter
