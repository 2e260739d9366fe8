#pragma once
// What the browser preview shows of an item, read through the item's own
// path(), size() and setSize(): any shared item type with those three can be
// previewed without the preview knowing the type. The item itself is kept
// (object()) so the preview can hand back what it shows. Copies share the
// item. Main thread, as the preview.

#include <QString>

#include <functional>
#include <memory>

class QVBrowserPreviewItem {
public:
    QVBrowserPreviewItem(std::nullptr_t = nullptr) {}

    template <class Item>
    QVBrowserPreviewItem(const std::shared_ptr<Item> &item) : m_object(item)
    {
        if (!item)
            return;
        m_path = [item] { return item->path(); };
        m_size = [item] { return quint64(item->size()); };
        m_setSize = [item](quint64 size) { item->setSize(size); };
    }

    explicit operator bool() const { return bool(m_object); }
    // The item as it was given; null for none.
    const std::shared_ptr<void> &object() const { return m_object; }

    QString path() const { return m_path ? m_path() : QString(); }
    quint64 size() const { return m_size ? m_size() : 0; }
    void setSize(quint64 size) const
    {
        if (m_setSize)
            m_setSize(size);
    }

private:
    std::shared_ptr<void> m_object;
    std::function<QString()> m_path;
    std::function<quint64()> m_size;
    std::function<void(quint64)> m_setSize;
};
