#pragma once
// Predicates: comparisons of a key path with a constant, and AND / OR
// compounds of predicates. The same type carries the files finder's editor
// language (file_name, file_size, …) and the metadata query language
// (kMDItemFSName, kMDItemFSSize, …); only the keys differ.
//
// Text form (parsed by fromFormat, printed by predicateFormat):
//   key OP[options] value          OP: == != < > <= >= BEGINSWITH CONTAINS
//                                       ENDSWITH LIKE MATCHES IN
//                                  options: c (ignore case), d (ignore
//                                  diacritics), e.g. ==[cd]
//   value: "text" (with \" \\ \n \t escapes; 'text' is read too), a number,
//          or a date as CAST(<seconds since 2001-01-01 UTC>, "NSDate")
//   a AND b, a OR b (also && and ||); AND binds tighter than OR; parentheses
//   group. A chain of one operator reads as one compound; a compound inside
//   a compound is printed in parentheses.
//
// A Predicate is a value; copies are independent. Parsing never throws: a
// text that does not parse gives an invalid predicate and an error value.

#include "Platform/Foundation/Error.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

namespace tw {

class Predicate {
public:
    enum class Type { Invalid, Comparison, And, Or };
    enum class Operator {
        Equal,
        NotEqual,
        Less,
        Greater,
        LessOrEqual,
        GreaterOrEqual,
        BeginsWith,
        Contains,
        EndsWith,
        Like,
        Matches,
        In,
    };
    enum Option { CaseInsensitive = 1, DiacriticInsensitive = 2 };

    Predicate() = default;

    // value: QString, an integer or double, or a QDateTime.
    static Predicate comparison(const QString &keyPath, Operator op, const QVariant &value, int options = 0);
    static Predicate andPredicate(const QList<Predicate> &subpredicates);
    static Predicate orPredicate(const QList<Predicate> &subpredicates);

    static Predicate fromFormat(const QString &text, Error *error = nullptr);
    QString predicateFormat() const;

    bool isValid() const { return m_type != Type::Invalid; }
    Type type() const { return m_type; }
    bool isCompound() const { return m_type == Type::And || m_type == Type::Or; }

    // Comparisons.
    QString keyPath() const { return m_keyPath; }
    void setKeyPath(const QString &keyPath) { m_keyPath = keyPath; }
    Operator op() const { return m_op; }
    void setOp(Operator op) { m_op = op; }
    int options() const { return m_options; }
    QVariant value() const { return m_value; }

    // Compounds.
    const QList<Predicate> &subpredicates() const { return m_subpredicates; }
    QList<Predicate> &subpredicates() { return m_subpredicates; }

    // Whether an object passes, given its attribute values by key (an
    // invalid QVariant for an attribute it lacks, which passes no
    // comparison). A list attribute passes when one of its entries does
    // ("kMDItemContentTypeTree == "public.movie"" on a type tree). Strings
    // compare canonically decomposed, with [c] ignoring case and [d]
    // ignoring diacritics; LIKE takes * and ? wildcards, MATCHES a regular
    // expression over the whole text, IN on a string means "contains".
    // Numbers compare as numbers, dates as dates.
    bool evaluate(const std::function<QVariant(const QString &key)> &valueForKey) const;

    // Every comparison, in text order.
    void forEachComparison(const std::function<void(const Predicate &)> &visit) const;

    // The operator's text ("==", "BEGINSWITH") and the options' ("[cd]", or
    // empty).
    static QString operatorText(Operator op);
    static QString optionsText(int options);

    bool operator==(const Predicate &other) const;
    bool operator!=(const Predicate &other) const { return !(*this == other); }

private:
    Type m_type = Type::Invalid;
    QString m_keyPath;
    Operator m_op = Operator::Equal;
    int m_options = 0;
    QVariant m_value;
    QList<Predicate> m_subpredicates;
};

// Seconds since 2001-01-01 00:00 UTC, the reference date of CAST(…, "NSDate").
double timeIntervalSinceReferenceDate(const QDateTime &date);
QDateTime dateWithTimeIntervalSinceReferenceDate(double seconds);

} // namespace tw
