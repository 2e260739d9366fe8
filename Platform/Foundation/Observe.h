#pragma once
// Observation of a property that has a getter and a change signal: the block
// runs at once with the current value, then after every change to a
// different value (repeated signals with an equal value are dropped), in the
// order blocks were registered, until the owner or the object goes.
//
//     tw::observe(tool, &Tool::isScanning, &Tool::scanningChanged, this,
//                 [this](bool scanning) { updateButtons(scanning); });
//
// The block runs on the owner's thread; the getter is read there too, so the
// property should belong to that thread. Answers the connection, which the
// caller may disconnect to stop observing.

#include <QObject>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace tw {

template <typename Object, typename Getter, typename Signal, typename Block>
QMetaObject::Connection observe(Object *object, Getter getter, Signal signal, const QObject *owner, Block block)
{
    using Value = std::decay_t<std::invoke_result_t<Getter, Object *>>;
    auto last = std::make_shared<Value>(std::invoke(getter, object));
    block(std::as_const(*last));
    return QObject::connect(object, signal, owner,
                            [object, getter, last, block = std::move(block)]() mutable {
        Value now = std::invoke(getter, object);
        if (now == *last)
            return;
        *last = now;
        block(std::as_const(now));
    });
}

} // namespace tw
